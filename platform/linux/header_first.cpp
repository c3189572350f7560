#include "platform/linux/header_first.h"

#include <cstring>
#include <string>

#include "platform/linux/content_type.h"
#include "platform/linux/mime_parts.h"
#include "platform/text.h"

namespace qb::mime {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool Printable(char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }
bool Blank(char c) { return c == ' ' || c == '\t'; }

// The line that begins at `at`, without its line end; `next` is where the
// following one begins.  Nothing at the end of the bytes or when the line
// has no line end.
std::optional<std::string_view> LineAt(std::string_view bytes, std::size_t at, std::size_t& next) {
  const auto newline = bytes.find('\n', at);
  if (newline == kNone) return std::nullopt;
  next = newline + 1;
  std::string_view line = bytes.substr(at, newline - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Whether `text` holds the word (lower-case letters) in any letter case.
// Candidates are found by their first letter, a fast memchr each case.
bool ContainsIgnoringCase(std::string_view text, std::string_view lower_word) {
  if (lower_word.empty() || text.size() < lower_word.size()) return false;
  const char* const end = text.data() + text.size() - lower_word.size() + 1;
  for (const char first : {lower_word[0], static_cast<char>(lower_word[0] & ~0x20)}) {
    for (const char* at = text.data(); at < end; ++at) {
      at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
      if (!at) break;
      std::size_t n = 1;
      while (n < lower_word.size() && (at[n] | 0x20) == lower_word[n]) ++n;
      if (n == lower_word.size()) return true;
    }
  }
  return false;
}

}  // namespace

struct HeaderFirstReader {
  using Field = HeaderFirst::Field;

  // Splits the header block that begins at `at` into `fields`; gives where
  // the body begins (after the empty line), or nothing when the block is
  // not of the plain shape.
  static std::optional<std::size_t> Block(std::string_view bytes, std::size_t at,
                                          std::vector<Field>& fields) {
    std::size_t next = 0;
    while (auto line = LineAt(bytes, at, next)) {
      if (line->empty()) return next;
      for (const char c : *line) {
        if (!Printable(c)) return std::nullopt;
      }
      if (Blank(line->front())) {
        // A folded line continues the field before it; a blank one is
        // read differently by parsers, so it is left to GMime.
        if (fields.empty() || line->find_first_not_of(" \t") == kNone) return std::nullopt;
        Field& last = fields.back();
        last.raw = std::string_view(last.raw.data(),
                                    static_cast<std::size_t>(bytes.data() + next - last.raw.data()));
      } else {
        const auto colon = line->find(':');
        if (colon == kNone || colon == 0) return std::nullopt;
        const std::string_view name = line->substr(0, colon);
        if (name.find_first_of(" \t") != kNone) return std::nullopt;
        fields.push_back({name, bytes.substr(at + colon + 1, next - (at + colon + 1))});
      }
      at = next;
    }
    return std::nullopt;
  }

  // The one field of that name; nothing when there is none, and `many`
  // set when there are several.
  static std::optional<std::string_view> Only(const std::vector<Field>& fields, std::string_view name,
                                              bool& many) {
    std::optional<std::string_view> found;
    for (const Field& f : fields) {
      if (!EqualsIgnoringCase(f.name, name)) continue;
      if (found) many = true;
      found = f.raw;
    }
    return found;
  }

  // The content type a header block declares: `fallback` when it has no
  // Content-Type field; nothing when it has several.
  static std::optional<ContentType> TypeOf(const std::vector<Field>& fields, std::string_view fallback) {
    bool many = false;
    const auto raw = Only(fields, "Content-Type", many);
    if (many) return std::nullopt;
    return ReadContentType(raw ? *raw : fallback);
  }

  // Whether the part of these fields, content and type (TypeOf the
  // fields) is a text/plain part whose text is its content as it stands.
  static bool PlainTextAsIs(const std::vector<Field>& fields, std::string_view content,
                            const std::optional<ContentType>& type) {
    if (!type || !type->Is("text", "plain")) return false;
    bool many = false;
    if (const auto disposition = Only(fields, "Content-Disposition", many)) {
      const std::string text(*disposition);
      auto parsed = gmime::Adopt(g_mime_content_disposition_parse(ParserOptions(), text.c_str()));
      if (!parsed || g_mime_content_disposition_is_attachment(parsed.get())) return false;
    }
    if (const auto encoding = Only(fields, "Content-Transfer-Encoding", many)) {
      const std::string value = LowerCase(TrimBlanks(*encoding, kWhiteSpace));
      if (value != "7bit" && value != "8bit" && value != "binary") return false;
    }
    if (many) return false;
    const std::string name =
        type->charset ? LowerCase(TrimBlanks(*type->charset, kWhiteSpace)) : std::string();
    if (std::memchr(content.data(), '\0', content.size()) != nullptr) return false;
    const bool ascii = IsAscii(content);
    if (name == "utf-8") {
      return ascii || g_utf8_validate(content.data(), static_cast<gssize>(content.size()), nullptr);
    }
    // Without a charset (or with us-ascii) only ASCII is certain to pass
    // through unchanged.
    return (name.empty() || name == "us-ascii") && ascii;
  }

  // The content of the first part of a multipart whose body begins at
  // `at`, when that part is plain text read as it stands.
  static std::optional<std::string_view> FirstPart(std::string_view bytes, std::size_t at,
                                                   const std::string& boundary) {
    const std::string open = "--" + boundary;
    const std::string close = open + "--";
    std::size_t next = 0;
    // The preamble, up to the first boundary.
    for (;;) {
      const auto line = LineAt(bytes, at, next);
      if (!line) return std::nullopt;
      at = next;
      if (*line == open) break;
      if (StartsWith(*line, open)) return std::nullopt;
    }
    std::vector<Field> fields;
    const auto content_begin = Block(bytes, at, fields);
    if (!content_begin) return std::nullopt;
    for (const Field& f : fields) {
      if (StartsWith(f.name, open)) return std::nullopt;
    }
    // The content runs to the next boundary.  The line end before that
    // belongs to the boundary: GMime takes as many bytes for it as the
    // boundary line's own line end has (CR LF two, LF one), whatever they
    // are.
    std::size_t boundary_line_end = 0;
    for (at = *content_begin;;) {
      const auto line = LineAt(bytes, at, next);
      if (!line) return std::nullopt;
      if (StartsWith(*line, open)) {
        if (*line != open && *line != close) return std::nullopt;
        boundary_line_end = next - at - line->size();
        break;
      }
      at = next;
    }
    const std::size_t end = at - std::min(boundary_line_end, at - *content_begin);
    const std::string_view content = bytes.substr(*content_begin, end - *content_begin);
    if (!PlainTextAsIs(fields, content, TypeOf(fields, "text/plain"))) return std::nullopt;
    return content;
  }
};

std::optional<HeaderFirst> HeaderFirst::Read(std::string_view bytes) {
  HeaderFirst read;
  read.fields_.reserve(32);  // most mail has fewer fields: one allocation
  const auto body = HeaderFirstReader::Block(bytes, 0, read.fields_);
  if (!body || read.fields_.empty()) return std::nullopt;

  const auto type = HeaderFirstReader::TypeOf(read.fields_, "text/plain");
  if (!type) return read;
  if (type->Is("text", "plain")) {
    read.ordinary_ = true;
    const std::string_view content = bytes.substr(*body);
    if (HeaderFirstReader::PlainTextAsIs(read.fields_, content, type)) read.plain_ = content;
  } else if (type->Is("multipart", "alternative") || type->Is("multipart", "mixed")) {
    // A calendar part is named by its type; without the word anywhere
    // there is none.
    read.ordinary_ = !ContainsIgnoringCase(bytes, "calendar");
    if (type->boundary && !type->boundary->empty()) {
      read.plain_ = HeaderFirstReader::FirstPart(bytes, *body, *type->boundary);
    }
  }
  return read;
}

std::vector<std::string_view> HeaderFirst::RawValues(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Field& f : fields_) {
    if (EqualsIgnoringCase(f.name, name)) values.push_back(f.raw);
  }
  return values;
}

std::optional<std::string_view> HeaderFirst::FirstRaw(std::string_view name) const {
  for (const Field& f : fields_) {
    if (EqualsIgnoringCase(f.name, name)) return f.raw;
  }
  return std::nullopt;
}

std::optional<std::string_view> HeaderFirst::LastRaw(std::string_view name) const {
  for (auto f = fields_.rbegin(); f != fields_.rend(); ++f) {
    if (EqualsIgnoringCase(f->name, name)) return f->raw;
  }
  return std::nullopt;
}

}  // namespace qb::mime
