#include "platform/linux/content_type.h"

#include <gmime/gmime.h>

#include <cstring>
#include <array>

#include "platform/linux/gmime_support.h"
#include "platform/linux/mime_parts.h"
#include "platform/text.h"

namespace qb::mime {
namespace {

// RFC 2045's token characters: printable ASCII but blanks and tspecials.
bool TokenChar(char c) {
  return c > 0x20 && c < 0x7f && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

constexpr std::size_t kMostParameters = 8;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the plain shape from left to right; every step fails on anything
// else.
class PlainReader {
 public:
  explicit PlainReader(std::string_view value) : in_(value) {}

  std::optional<ContentType> Read() {
    ContentType read;
    std::string_view type;
    std::string_view subtype;
    SkipSpace();
    if (!Token(type) || !Take('/') || !Token(subtype)) return std::nullopt;
    // Few parameters come in a value; more than kMostParameters go to
    // GMime.
    std::array<std::string_view, kMostParameters> names;
    std::size_t named = 0;
    for (;;) {
      SkipSpace();
      if (at_ == in_.size()) break;
      std::string_view name;
      std::string_view value;
      if (!Take(';')) return std::nullopt;
      SkipSpace();
      if (!Token(name)) return std::nullopt;
      SkipSpace();
      if (!Take('=')) return std::nullopt;
      SkipSpace();
      if (!(Quoted(value) || Token(value))) return std::nullopt;
      // Parameters that GMime decodes or merges are left to it.
      if (name.find('*') != std::string_view::npos || value.find("=?") != std::string_view::npos) {
        return std::nullopt;
      }
      for (std::size_t i = 0; i < named; ++i) {
        if (EqualsIgnoringCase(names[i], name)) return std::nullopt;
      }
      if (named == names.size()) return std::nullopt;
      names[named++] = name;
      if (EqualsIgnoringCase(name, "boundary")) read.boundary = std::string(value);
      if (EqualsIgnoringCase(name, "charset")) read.charset = std::string(value);
    }
    read.type = LowerCase(type);
    read.subtype = LowerCase(subtype);
    return read;
  }

 private:
  void SkipSpace() {
    while (at_ < in_.size() && Space(in_[at_])) ++at_;
  }
  bool Take(char c) {
    if (at_ == in_.size() || in_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Token(std::string_view& out) {
    const std::size_t begin = at_;
    while (at_ < in_.size() && TokenChar(in_[at_])) ++at_;
    out = in_.substr(begin, at_ - begin);
    return at_ > begin;
  }
  // A quoted string of printable ASCII, neither empty nor escaped.
  bool Quoted(std::string_view& out) {
    if (!Take('"')) return false;
    const std::size_t begin = at_;
    while (at_ < in_.size() && in_[at_] != '"') {
      const char c = in_[at_];
      if (c == '\\' || c < 0x20 || c > 0x7e) return false;
      ++at_;
    }
    if (at_ == in_.size() || at_ == begin) return false;
    out = in_.substr(begin, at_ - begin);
    ++at_;
    return true;
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

std::optional<std::string> Parameter(GMimeContentType* type, const char* name) {
  const char* value = g_mime_content_type_get_parameter(type, name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

bool ContentType::Is(std::string_view of_type, std::string_view of_subtype) const {
  return (of_type == "*" || EqualsIgnoringCase(type, of_type)) &&
         (of_subtype == "*" || EqualsIgnoringCase(subtype, of_subtype));
}

std::optional<ContentType> ReadPlainContentType(std::string_view value) {
  return PlainReader(value).Read();
}

ContentType ReadContentTypeByGMime(std::string_view value) {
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
