// GMime helpers shared by the message reads (mime_message.cpp) and the
// class and report reads (mime_reports.cpp).  Every pointer passed in or
// handed out here is borrowed from the message tree; none is owned.
#pragma once

#include <gmime/gmime.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/gmime_support.h"
#include "platform/linux/mime_message.h"

namespace qb {

struct MimeMessage::Impl {
  gmime::GPtr<GMimeMessage> message;
  MimeLimits limits;
  std::string shortened;
};

namespace mime {

/// The parser options of every parse here: lenient, and addresses without
/// a domain (address-book names) allowed.  Owned by this module.
GMimeParserOptions* ParserOptions();

/// Parses bytes into a message, as much of them as the limits allow
/// (mime_shape.h); null when GMime makes none of them.  `shortened`, when
/// given, receives what was left out.
gmime::GPtr<GMimeMessage> ParseBytes(std::string_view bytes, const MimeLimits& limits,
                                     std::string* shortened = nullptr);

/// Whether a part is marked as an attachment.
bool IsAttachment(GMimeObject* part);

/// Whether the part's type is type/subtype (case-insensitive).
bool IsType(GMimeObject* part, const char* type, const char* subtype);

/// A parameter of the part's Content-Type, lower-cased; empty when absent.
std::string LowerParameter(GMimeObject* part, const char* name);

enum class IntoMessages { kNo, kInline };

/// Visits `root` and the parts below it depth-first in document order,
/// at most limits.max_parts of them and limits.max_depth levels deep.
/// Embedded messages are entered only when asked and not attachments.
/// The visitor returns true to stop the walk.
void ForEachPart(GMimeObject* root, const MimeLimits& limits, IntoMessages into,
                 const std::function<bool(GMimeObject*)>& visit);

/// The content of a leaf part with its transfer encoding undone, at most
/// `max` bytes of it.
std::string DecodedContent(GMimeObject* part, std::size_t max);

/// One header block: its fields in order, names as written.
struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

/// The value of the first field of that name (case-insensitive); empty
/// when absent.
std::string FieldValue(const Fields& fields, std::string_view name);

/// Splits text into blocks at blank lines and each block into header
/// fields (continuation lines joined), at most `max_blocks` blocks.
std::vector<Fields> HeaderBlocks(std::string_view text, std::size_t max_blocks);

}  // namespace mime
}  // namespace qb
