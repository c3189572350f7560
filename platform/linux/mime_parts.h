// GMime helpers shared by the message reads (mime_message.cpp) and the
// class and report reads (mime_reports.cpp).  Every pointer passed in or
// handed out here is borrowed from the message tree; none is owned.
#pragma once

#include <gmime/gmime.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/gmime_support.h"
#include "platform/linux/header_first.h"
#include "platform/linux/mime_message.h"

namespace qb {

struct MimeMessage::Impl {
  MimeLimits limits;
  std::string shortened;
  /// What the parser is given of the message (mime_shape.h), kept for
  /// the header-first reading and the tree built later; empty when the
  /// tree was built at once.
  std::string bytes;
  /// The header-first reading of `bytes`, which holds its plain text,
  /// while it answers for the message: a message of another shape, or one
  /// that was changed, is read from its tree alone.
  std::optional<mime::HeaderFirst> head;
  /// GMime's tree of the message, built when first needed.
  gmime::GPtr<GMimeMessage> message;

  /// The tree, built now if it was not yet.  GMime builds one of any bytes
  /// a header-first reading takes.
  GMimeMessage* Tree();

  /// The mailboxes of every address field of that type and name, in
  /// order, groups opened, at most `max`: read header-first while that
  /// reading can answer as the tree would, else from the tree.
  std::vector<MailboxText> AddressMailboxes(GMimeAddressType type, std::string_view name, int max);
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

/// Parses bytes already shaped to the limits (mime_shape.h).
gmime::GPtr<GMimeMessage> ParseShaped(std::string_view shaped);

/// A header field's decoded value from its raw value, as GMime gives it
/// for a field of a parsed message (unfolded, RFC 2047 words decoded):
/// ReadPlainValue's reading where it has one, else GMime's.
std::string DecodedValue(std::string_view raw);
/// The decoded value of a raw value of the plain shape, read without
/// GMime: printable ASCII, blanks and line ends, and no "=?" (so no
/// encoded word).  GMime's decoding of such a value is its unfolding
/// alone: blanks and line ends trimmed at both ends, line ends dropped.
/// Nothing for any other value.
std::optional<std::string> ReadPlainValue(std::string_view raw);
/// GMime's unfolding and decoding of a raw value.
std::string DecodedValueByGMime(std::string_view raw);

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
