// What an IMAP server says, as data: the framing of its byte stream into
// responses (lines with the literals "{n}" they announce), and the parse
// of one response into a tag, a status with its response code, or
// untagged data as a tree of atoms, strings and lists (RFC 9051 / 3501).
//
// Plain C++, no I/O: the connection feeds what it received, the framer
// hands back whole responses.  A server is outside input: every size is
// bounded (ImapLimits), and a stream that breaks a bound or the syntax
// is a failure that names what was wrong; no byte sequence crashes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The bounds on what a server may send.
struct ImapLimits {
  /// Bytes of one response outside its literals (a SEARCH answer over a
  /// large mailbox is one long line: 16 MiB is some two million UIDs).
  std::size_t max_line_bytes = 16u << 20;
  /// Bytes of one literal: a message fetched whole is at most 32 MiB.
  std::size_t max_literal_bytes = (32u << 20) + (64u << 10);
  /// Literals in one response.
  std::size_t max_literals = 100000;
  /// Atoms, strings and lists in one response, all levels counted.
  std::size_t max_items = 4u << 20;
  /// Lists inside lists.
  int max_depth = 16;
};

/// One item of untagged data.
struct ImapItem {
  enum class Type {
    kAtom,    ///< an atom or number, as sent: "FETCH", "42", "\\Seen", "BODY[HEADER]"
    kString,  ///< a quoted string (unescaped) or a literal
    kNil,     ///< NIL
    kList,    ///< a parenthesised list
  };
  Type type = Type::kAtom;
  std::string text;             ///< atom or string; empty for NIL and lists
  std::vector<ImapItem> items;  ///< a list's items

  bool IsAtom(std::string_view upper_case) const;
  /// The number of an atom of digits that fits 32 bits; nothing otherwise.
  std::optional<std::uint32_t> Number() const;
};

/// One response of the server.
struct ImapResponse {
  enum class Kind {
    kTagged,        ///< "tag OK|NO|BAD ..." ending a command
    kUntagged,      ///< "* ..."
    kContinuation,  ///< "+ ...": the server waits for more from us
  };
  Kind kind = Kind::kUntagged;
  /// The tag of a tagged response.
  std::string tag;
  /// OK, NO, BAD, BYE or PREAUTH (upper case) for a status response;
  /// empty for untagged data.
  std::string status;
  /// A status response's code without its brackets ("UIDVALIDITY 7",
  /// "TRYCREATE"); empty when none.
  std::string code;
  /// A status response's human-readable text; a continuation's text.
  std::string text;
  /// Untagged data: the number before the name ("* 5 EXISTS"), if any.
  std::optional<std::uint32_t> number;
  /// Untagged data: its name in upper case ("EXISTS", "FETCH", "SEARCH",
  /// "LIST", "CAPABILITY").
  std::string name;
  /// Untagged data: what follows the name.
  std::vector<ImapItem> items;

  bool IsStatus(std::string_view upper_case) const { return status == upper_case; }
  /// The code's first word in upper case ("UIDVALIDITY"); empty when none.
  std::string CodeName() const;
  /// The code's argument ("7" of "UIDVALIDITY 7"); empty when none.
  std::string CodeArgument() const;
};

/// Parses one whole response: its text with the literals' bytes in
/// place, as the framer hands it over (without the final CR LF).
Result<ImapResponse> ParseImapResponse(std::string_view raw, const ImapLimits& limits = {});

/// Splits a byte stream into responses.
class ImapFramer {
 public:
  explicit ImapFramer(ImapLimits limits = {}) : limits_(limits) {}

  /// Appends bytes as received.
  void Feed(std::string_view bytes);
  /// The next whole response, parsed; nothing while one is incomplete.
  /// A failure once the stream broke a bound or the syntax: the
  /// connection cannot be trusted to be in step after that, and every
  /// later call gives the same failure.
  Result<std::optional<ImapResponse>> Next();
  /// Bytes received and not yet handed out.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  /// Finds where the response that begins at start_ ends; false while it
  /// is incomplete.  Sets failure_ when it breaks a bound.
  bool FindEnd(std::size_t& end, std::size_t& next);

  ImapLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;  ///< where the next response begins
  /// How far the response in hand was scanned: resumes there.
  std::size_t scanned_ = 0;
  /// Where its line part after the last literal begins.
  std::size_t part_start_ = 0;
  std::size_t line_bytes_ = 0;
  std::size_t literals_ = 0;
  std::optional<Failure> failure_;
};

/// The items of a FETCH response's list by name ("UID", "FLAGS",
/// "BODY[HEADER]", "BODY[]<0>"): the value after each name, or null.
const ImapItem* FetchAttribute(const ImapResponse& fetch, std::string_view upper_case_name);

/// Text as an IMAP quoted string ("a \"b\"" with \ and " escaped); a
/// text with CR, LF or NUL cannot be quoted and gives nothing.
std::optional<std::string> ImapQuoted(std::string_view text);

}  // namespace qb
