// Content-Type values as the quick looks at a message read them (the
// limits' shaping in mime_shape.h, the header-first reading in
// header_first.h).  Both look at every message, before and often instead
// of GMime's tree, so a value is read without GMime when it has the plain
// shape most mail uses, and by GMime (g_mime_content_type_parse) when not:
//
//   type "/" subtype *( ";" attribute "=" ( token | quoted-string ) )
//
// with RFC 2045 tokens, blanks and line ends around the ";" and "=" and at
// either end, and quoted strings of printable ASCII without backslashes.
// A value with anything else (comments, RFC 2231 or RFC 2047 parameters,
// a parameter named twice, more than eight parameters, bytes outside
// ASCII, an empty quoted string)
// goes to GMime.  For the plain shape both readings answer alike (the
// fuzz target "mime" checks it on every value it meets).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::mime {

/// What the quick looks ask of a Content-Type value.
struct ContentType {
  std::string type;     ///< lower case
  std::string subtype;  ///< lower case
  std::optional<std::string> boundary;
  std::optional<std::string> charset;

  /// As g_mime_content_type_is_type: letter case ignored; a subtype of
  /// "*" matches any (a type of "*" is not asked for here).
  bool Is(std::string_view of_type, std::string_view of_subtype) const;

  bool operator==(const ContentType&) const = default;
};

/// GMime's reading of `value` (up to a NUL in it, as GMime takes it), read
/// without GMime when the value has the plain shape.
ContentType ReadContentType(std::string_view value);

/// The reading of a value of the plain shape; nothing for any other.
std::optional<ContentType> ReadPlainContentType(std::string_view value);

/// GMime's own reading.
ContentType ReadContentTypeByGMime(std::string_view value);

}  // namespace qb::mime
