// The limits on a message, held before GMime builds a tree of it.
//
// GMime makes an object for every part and a record for every header
// field it meets, whatever their number: a few megabytes of empty parts or
// of header lines cost it gigabytes and minutes.  So the raw bytes are
// looked at first, line by line, and the parser is given only what fits:
//
// - Parts.  Every line that reads as a boundary of any multipart declared
//   so far counts as a part (GMime's own boundaries are among those, so
//   this count is never below the number of parts it would make).  The
//   message is cut before the line that would start part max_parts + 1,
//   and before a part that would lie deeper than max_depth.
// - Header fields.  Lines are header lines from the start of every header
//   block (the message's, a part's after its boundary line, an attached
//   message's) to the empty line that ends it, which covers every line
//   GMime reads as a header.  A field longer than max_header_field_bytes
//   is cut to that length.  Once max_header_fields fields or
//   max_header_bytes bytes have been taken, the message's own header block
//   keeps only the first of each field the screening reads (From, Subject,
//   To, Content-Type, ...); a later block ends the message where it
//   begins.
//
// What remains parses within the limits: a hostile message is read as its
// first well-formed stretch, and its headers still say who sent it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/mime_message.h"

namespace qb::mime {

/// What the parser is given of a message.
struct ShapedMessage {
  /// The message's first `length` bytes, when nothing had to be rewritten.
  std::size_t length = 0;
  /// The bytes to parse instead, when header fields were cut or dropped.
  std::optional<std::string> rewritten;
  /// What was left out ("more than 1000 parts", ...); empty when nothing.
  std::string shortened;

  /// The bytes to parse, given the message they were made from.
  std::string_view Bytes(std::string_view message) const {
    return rewritten ? std::string_view(*rewritten) : message.substr(0, length);
  }
};

/// Looks at `message` (at most limits.max_message_bytes of it are taken)
/// and says what of it the parser may be given.
ShapedMessage ShapeMessage(std::string_view message, const MimeLimits& limits);

}  // namespace qb::mime
