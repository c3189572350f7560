// One Maildir folder on disk (the Inbox at a store's root, or a Maildir++
// subfolder such as ".Sent" or ".Trash"): listing its messages, finding a
// message again after it moved, and moving messages between folders.
//
// A message is known by its unique name: the file name before ":2,".  The
// name stays when an MUA changes the flags or moves the file from new/ to
// cur/, so the unique name, not the path, is what identifies a message.
// Listing reads directory entries only; it never opens a message.
//
// Nothing here is GMime; message content is read by the callers.  A file
// system failure has the kind its error gives (KindOfSystemError): a
// missing file or folder is kNotFound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/text_files.h"
#include "platform/unique_fd.h"

namespace qb::maildir {

/// The unique part of a Maildir file name: everything before ":2,".
std::string_view UniqueName(std::string_view file_name);

/// The flags of a file name (the letters after ":2,"); empty without info.
std::string_view Flags(std::string_view file_name);

/// The identifier of a message: its unique name as upper-case hex text.
std::string IdentifierOf(std::string_view unique_name);

/// Where one message file lies in its folder.  A listing holds one of
/// these a message, so it keeps one string: the unique name is a prefix of
/// the file name.
class Entry {
 public:
  Entry() = default;
  /// `sub` is "new" or "cur", static text.
  Entry(std::string file_name, std::string_view sub)
      : file_name_(std::move(file_name)), sub_(sub), unique_size_(UniqueName(file_name_).size()) {}

  /// The name in its subfolder, flags included.
  const std::string& file_name() const { return file_name_; }
  /// "new" or "cur".
  std::string_view sub() const { return sub_; }
  /// The unique name.
  std::string_view unique() const { return std::string_view(file_name_).substr(0, unique_size_); }

  /// Unread: in new/, or in cur/ without the S (seen) flag.
  bool unread() const;

  /// The listing found other files of the same unique name (new/ and cur/).
  bool other_copies = false;
  /// The listing saw a regular file under the name (where the file system
  /// tells the kind in its listings); Folder::Read trusts it.
  bool regular = false;

 private:
  std::string file_name_;
  std::string_view sub_;
  std::size_t unique_size_ = 0;
};

enum class Which { kAll, kUnread };

class Folder;

/// A folder's messages as a listing found them, in order.  The names are
/// kept together in one text, 8 bytes a message beside the name;
/// an Entry is made only when asked for.  Copies share the names.
class Listing {
 public:
  Listing() = default;

  std::size_t size() const { return picked_ ? picked_->size() : (names_ ? names_->places.size() : 0); }
  bool empty() const { return size() == 0; }

  /// Entry i, made now.
  Entry operator[](std::size_t i) const;
  /// Entry i's unique name, without making the entry.
  std::string_view unique(std::size_t i) const;

  class Iterator {
   public:
    Iterator(const Listing& listing, std::size_t i) : listing_(&listing), i_(i) {}
    Entry operator*() const { return (*listing_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    const Listing* listing_;
    std::size_t i_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

 private:
  friend class Folder;
  struct Names {
    struct Place {
      std::uint32_t at;  // where the file name starts in `text`
      std::uint8_t size;
      std::uint8_t unique_size;
      bool in_new : 1;
      bool other_copies : 1;
      bool regular : 1;
    };
    std::string text;
    std::vector<Place> places;

    std::string_view file_name(const Place& place) const {
      return std::string_view(text).substr(place.at, place.size);
    }
    std::string_view unique(const Place& place) const {
      return file_name(place).substr(0, place.unique_size);
    }
    bool unread(const Place& place) const;
  };

  const Names::Place& place(std::size_t i) const { return names_->places[picked_ ? (*picked_)[i] : i]; }

  std::shared_ptr<const Names> names_;
  // The places of the entries listed, when not all of them are.
  std::shared_ptr<const std::vector<std::uint32_t>> picked_;
};

/// One Maildir folder.
class Folder {
 public:
  explicit Folder(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string PathOf(const Entry& entry) const;

  /// The first `max` bytes of the file of `entry` (ReadFilePrefix, links
  /// refused), opened by name within its subfolder: the folder is looked
  /// up once, not at every message.  Failures name the file's path; a
  /// missing file is kNotFound.
  Result<std::string> Read(const Entry& entry, std::size_t max) const;

  /// A failure naming the path unless it holds cur/, new/ and tmp/
  /// (kNotFound).
  Status Check() const;

  /// The messages, one entry per unique name, sorted by unique name (which
  /// begins with the delivery time).  A unique name found in both new/ and
  /// cur/ (a move an MUA left half done) is listed once, as its cur/ copy,
  /// which holds the newer flags.  Hidden files and folders are skipped;
  /// anything else is listed, links and FIFOs included (the reads of a
  /// message refuse them with the reason).  A listing is kept while cur/
  /// and new/ keep the stamps they had when it was made, so listing an
  /// unchanged folder again costs two stats and copies nothing.  A folder
  /// whose names come to more than 4 GiB is not listed (kPermanent).
  Result<Listing> List(Which which) const;

  /// Lists the folder as List does, handing nothing out: a check that it
  /// can be read, whose listing the next List takes while the folder is
  /// unchanged.
  Status Survey() const;

  /// Every file of one unique name, cur/ copy first; empty when none is
  /// left.  Scans the folder: used only when a message is not where it was.
  Result<std::vector<Entry>> Find(std::string_view unique) const;

  /// Creates the folder as a Maildir++ subfolder (cur/ new/ tmp/ and the
  /// "maildirfolder" marker, all private) when it does not exist yet.  A
  /// file where one of the folders must go is kPermanent.
  Status CreateIfMissing() const;

  /// Adds `message` as a delivery does: written into tmp/ under a new
  /// unique name, then moved into cur/ with the flags given ("S" for a
  /// message read already).  The folder is created when missing.  The
  /// entry the message became.
  Result<Entry> Add(std::string_view message, std::string_view flags) const;

  /// Moves every file of the message into `target` (same subfolder, same
  /// name, so its read state is kept; a name taken in the target gets a
  /// suffix); `target` is created when missing.  A second link to the
  /// same file is only unlinked.  Fails
  /// when no file of the message is left here (kNotFound), and when its
  /// files kept moving away while they were looked for (kTemporary).
  Status MoveTo(std::string_view unique, const Folder& target) const;

  /// The same for the message a listing gave as `entry`: while its one
  /// file is still where the listing saw it, that file is moved without
  /// scanning the folder; otherwise as MoveTo(entry.unique(), target).
  Status MoveTo(const Entry& entry, const Folder& target) const;

  /// Moves the message a listing gave as `entry` into `target` as unread:
  /// from new/ into new/, from cur/ into cur/ without the S flag (its
  /// other flags kept).  Found again by its unique name when it moved
  /// meanwhile; the same failures as MoveTo.
  Status MoveUnreadTo(const Entry& entry, const Folder& target) const;

 private:
  std::string path_;
  // The last listing of every message, made while cur/ and new/ had these
  // stamps and had not changed for long enough that a change since shows
  // in them.
  struct KeptListing {
    files::FileStamp cur;
    files::FileStamp fresh;
    std::shared_ptr<const Listing::Names> names;
  };
  mutable std::optional<KeptListing> kept_;
  // new/ and cur/ as Read opened them, with their paths; a file missing in
  // one has it opened afresh, in case the subfolder was replaced.
  struct OpenSubfolder {
    UniqueFd fd;
    std::string path;
  };
  mutable std::array<OpenSubfolder, 2> open_;

  // The listing: the kept one while cur/ and new/ keep their stamps, else
  // made afresh and kept when it can be.
  Result<std::shared_ptr<const Listing::Names>> Current() const;

  // Lets go of this folder's and `target`'s kept listings when a message
  // moves between them: the next listings are made afresh anyway, and a
  // run that moves thousands of messages holds no stale copy meanwhile.
  void Forget(const Folder& target) const;
};

}  // namespace qb::maildir
