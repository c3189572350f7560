// Contacts kept as vCards in a vdir (a folder of .vcf files, one contact
// each, as khard and vdirsyncer keep them), read by a small bounded parser
// of our own: folded lines, property groups, parameters (TYPE=pref,
// PREF=1, quoted values) and text escapes.
//
// A vCard with KIND:group (or Apple's X-ADDRESSBOOKSERVER-KIND:group) is a
// distribution list; any other is a contact.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb {

struct VCard {
  std::string path;  ///< the file it came from
  std::string fn;
  std::vector<std::string> nicknames;
  bool is_group = false;
  std::vector<std::string> emails;  ///< in the order of the card
  std::size_t preferred_email = 0;  ///< index into emails
  std::string note;

  /// "IPM.DistList" for a group, otherwise "IPM.Contact".
  std::string MessageClass() const;
  /// The first EMAIL; empty when the card has none.
  std::string FirstEmail() const;
  /// "SMTP:" + the preferred (else first) EMAIL, then "smtp:" + each other.
  std::vector<std::string> ProxyAddresses() const;
  /// Whether FN or one of the nicknames equals `name` (blanks around
  /// either side do not count).
  bool IsNamed(std::string_view name) const;
};

/// The vCards in a text (a .vcf file may hold several), at most 10,000.
std::vector<VCard> ParseVCards(std::string_view text);

/// The contacts of a vdir.
class ContactBook {
 public:
  /// .vcf files larger than this are read only this far.
  static constexpr std::size_t kMaxFileBytes = 4u << 20;
  /// At most this many files are read.
  static constexpr std::size_t kMaxFiles = 100000;

  explicit ContactBook(std::string folder) : folder_(std::move(folder)) {}
  const std::string& folder() const { return folder_; }

  /// Every card of the .vcf files in the folder and its direct subfolders
  /// (one per collection, as vdirsyncer makes them), sorted by path.  A
  /// failure when the folder is missing; an unreadable file is skipped.
  Result<std::vector<VCard>> All() const;

  /// The first contact (not a group) named `name`; none when no card is,
  /// or when there is no contacts folder (a user without contacts).
  Result<std::optional<VCard>> FindByName(std::string_view name) const;

 private:
  std::string folder_;
};

}  // namespace qb
