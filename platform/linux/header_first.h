// Header-first reading of a message: its header block split into fields,
// and for the common shapes the text of its first plain-text part, found
// without building GMime's tree.
//
// Most screened mail asks only for a few header fields and whether it has
// a body.  Building the whole tree for that costs far more than the
// reading itself, so a message is first looked at here.  Only bytes of a
// plain shape are taken (Read() gives nothing for the rest, and the whole
// parse answers as before):
//
// - the header block: lines of printable ASCII or tabs, each a field
//   ("Name:" with no blank before the colon) or the folding of one, LF or
//   CR LF line ends, ended by an empty line;
// - the body, when the message is text/plain, or multipart/alternative or
//   multipart/mixed whose first part is text/plain: that part is taken
//   when it is not an attachment, its transfer encoding is none (7bit,
//   8bit, binary), its charset none, us-ascii or utf-8 matching its
//   bytes, and every line that begins with the boundary is one exactly.
//
// The field values are the raw values GMime keeps (after the colon, with
// their folding and line end), so that its own decoders give the same
// answers from them.  Every view points into the bytes given to Read(),
// which must outlive the reading.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace qb::mime {

class HeaderFirst {
 public:
  struct Field {
    std::string_view name;
    std::string_view raw;
  };

  /// The reading of `bytes`; nothing when they are not of the plain shape.
  static std::optional<HeaderFirst> Read(std::string_view bytes);

  /// The raw values of the fields of that name (letter case ignored), top
  /// first.
  std::vector<std::string_view> RawValues(std::string_view name) const;
  /// The raw value of the first, or the last, field of that name; nothing
  /// when there is none.
  std::optional<std::string_view> FirstRaw(std::string_view name) const;
  std::optional<std::string_view> LastRaw(std::string_view name) const;
  /// Every field, top first.
  const std::vector<Field>& Fields() const { return fields_; }

  /// The undecoded bytes of the first plain-text part (the text GMime
  /// gives before its cut at a NUL); nothing when the shape leaves that to
  /// the whole parse.  They are valid UTF-8 without a NUL byte.
  const std::optional<std::string_view>& PlainContent() const { return plain_; }

  /// Whether the message is certainly of the ordinary class: neither a
  /// report, a calendar item, a contact nor S/MIME at its top, and no part
  /// of it names a calendar type.
  bool OrdinaryClass() const { return ordinary_; }

 private:
  std::vector<Field> fields_;
  std::optional<std::string_view> plain_;
  bool ordinary_ = false;

  friend struct HeaderFirstReader;
};

}  // namespace qb::mime
