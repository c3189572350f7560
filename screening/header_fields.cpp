#include "screening/header_fields.h"

#include <algorithm>

#include "platform/text.h"

namespace qb::screening {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The name before the colon of a field's first line; empty when the line
// is no field (no colon, or a byte in the name that no field name holds).
// Blanks between the name and the colon are allowed, as the obsolete
// syntax of RFC 5322 has them.
std::string_view FieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  if (name.empty()) return {};
  for (const char c : name) {
    if (c <= ' ' || c >= 127) return {};
  }
  return name;
}

}  // namespace

std::vector<RawHeaderField> SplitHeaderFields(std::string_view block, const HeaderLimits& limits) {
  block = block.substr(0, std::min(block.size(), limits.max_block_bytes));
  std::vector<RawHeaderField> fields;
  fields.reserve(32);
  // The field being read: where its value begins, and whether one is open.
  std::size_t value_begin = 0;
  bool open = false;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find('\n', pos);
    end = end == std::string_view::npos ? block.size() : end + 1;
    std::string_view line = block.substr(pos, end - pos);
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (bare.empty()) break;  // the empty line after the header
    if (IsBlank(bare.front())) {
      // A continuation: it belongs to the open field, if any.
      if (open) fields.back().raw_value = block.substr(value_begin, end - value_begin);
    } else if (fields.size() < limits.max_fields) {
      const std::string_view name = FieldName(bare);
      open = !name.empty();
      if (open) {
        value_begin = pos + bare.find(':') + 1;
        fields.push_back({name, block.substr(value_begin, end - value_begin)});
      }
    } else {
      break;
    }
    pos = end;
  }
  return fields;
}

std::string UnfoldedValue(const RawHeaderField& field, const HeaderLimits& limits) {
  std::string value;
  value.reserve(std::min(field.raw_value.size(), limits.max_value_bytes));
  for (const char c : field.raw_value) {
    if (c == '\r' || c == '\n') continue;
    if (value.size() == limits.max_value_bytes) break;
    value += c;
  }
  const std::string_view trimmed = TrimBlanks(value, " \t");
  return std::string(trimmed);
}

bool NameIs(const RawHeaderField& field, std::string_view wanted) {
  return EqualsIgnoringCase(field.name, wanted);
}

std::string LoggableText(std::string_view text, std::size_t max) {
  std::string out;
  const bool cut = text.size() > max;
  for (const char c : text.substr(0, std::min(text.size(), max))) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  out = ValidUtf8(out);
  if (cut) out += "...";
  return out;
}

}  // namespace qb::screening
