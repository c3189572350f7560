/*
 * Reads a Content-Type value in two stages: a single left-to-right scan that gives up at its first
 * doubt, then GMime on the same untouched value. An answer from the scan is final, so it must
 * refuse whatever GMime might read differently. Both paths fill the same struct with strings of
 * its own, so the result outlives the input.
 */
#include "platform/linux/content_type.h"

#include <gmime/gmime.h>

#include <array>

#include "platform/linux/gmime_support.h"
#include "platform/linux/mime_parts.h"
#include "platform/linux/plain_scan.h"
#include "platform/text.h"

namespace qb::mime {
namespace {

// RFC 2045's token characters, as an object the scanner's steps inline.
constexpr auto TokenChar = [](char c) { return IsTokenChar(c); };

constexpr std::size_t kMostParameters = 8;

// Copies the text, which belongs to `type` and goes when that is released; a parameter that is
// absent gives nullopt, not an empty string.
std::optional<std::string> Parameter(GMimeContentType* type, const char* name) {
  const char* value = g_mime_content_type_get_parameter(type, name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// Read from left to right; nothing at the first step off the plain shape.
std::optional<ContentType> ReadPlainContentType(std::string_view value) {
  PlainScan in(value);
  ContentType read;
  std::string_view type;
  std::string_view subtype;
  in.SkipSpace();
  if (!in.Run(TokenChar, type) || !in.Take('/') || !in.Run(TokenChar, subtype)) return std::nullopt;
  // Few parameters come in a value; more than kMostParameters go to GMime.
  std::array<std::string_view, kMostParameters> names;
  std::size_t named = 0;
  for (;;) {
    in.SkipSpace();
    if (in.AtEnd()) break;
    std::string_view name;
    std::string_view value_text;
    if (!in.Take(';')) return std::nullopt;
    in.SkipSpace();
    if (!in.Run(TokenChar, name)) return std::nullopt;
    in.SkipSpace();
    if (!in.Take('=')) return std::nullopt;
    in.SkipSpace();
    if (!(in.Quoted(value_text) || in.Run(TokenChar, value_text))) return std::nullopt;
    // Parameters that GMime decodes or merges are left to it.
    if (name.find('*') != std::string_view::npos || value_text.find("=?") != std::string_view::npos) {
      return std::nullopt;
    }
    // Letter case is ignored, so "charset=a; Charset=b" counts as a repeat and GMime decides which
    // one holds.
    for (std::size_t i = 0; i < named; ++i) {
      if (EqualsIgnoringCase(names[i], name)) return std::nullopt;
    }
    // Checked before the store: with eight names kept, a ninth would be written past the array.
    if (named == names.size()) return std::nullopt;
    names[named++] = name;
    // The value keeps its letter case, since boundaries are compared exactly; only type and
    // subtype are lowered.
    if (EqualsIgnoringCase(name, "boundary")) read.boundary = std::string(value_text);
    if (EqualsIgnoringCase(name, "charset")) read.charset = std::string(value_text);
  }
  read.type = LowerCase(type);
  read.subtype = LowerCase(subtype);
  return read;
}

// An empty type, as a failed parse leaves, matches no named type, even with a subtype of "*".
bool ContentType::Is(std::string_view of_type, std::string_view of_subtype) const {
  return EqualsIgnoringCase(type, of_type) && (of_subtype == "*" || EqualsIgnoringCase(subtype, of_subtype));
}

ContentType ReadContentTypeByGMime(std::string_view value) {
  // The copy supplies the terminating NUL that the C call needs; without a NUL in `value`, find
  // gives npos and substr takes it all.
  const std::string text(value.substr(0, value.find('\0')));
  auto parsed = gmime::Adopt(g_mime_content_type_parse(ParserOptions(), text.c_str()));
  if (!parsed) return {};
  ContentType read;
  const char* type = g_mime_content_type_get_media_type(parsed.get());
  const char* subtype = g_mime_content_type_get_media_subtype(parsed.get());
  read.type = LowerCase(type ? type : "");
  read.subtype = LowerCase(subtype ? subtype : "");
  read.boundary = Parameter(parsed.get(), "boundary");
  read.charset = Parameter(parsed.get(), "charset");
  return read;
}

ContentType ReadContentType(std::string_view value) {
  if (auto plain = ReadPlainContentType(value)) return *std::move(plain);
  return ReadContentTypeByGMime(value);
}

}  // namespace qb::mime
