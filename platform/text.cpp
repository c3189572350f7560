#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace qb {
namespace {

char FoldAscii(char c, char first, char last, int shift) {
  return c >= first && c <= last ? static_cast<char>(c + shift) : c;
}

constexpr int kCaseShift = 'a' - 'A';

// The length of the well-formed UTF-8 sequence that `text` begins with; 0
// when it begins with a byte that starts none, or with NUL.
std::size_t SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range of the second byte; the lead byte narrows it where the
  // sequence would otherwise be overlong, a surrogate or above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < low || byte > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = FoldAscii(c, 'A', 'Z', kCaseShift);
  return lower;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = FoldAscii(c, 'a', 'z', -kCaseShift);
  return upper;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldAscii(x, 'A', 'Z', kCaseShift) == FoldAscii(y, 'A', 'Z', kCaseShift);
  });
}

std::string ValidUtf8(std::string_view text, std::size_t max) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  // Most text is ASCII without NUL, and taken whole.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c != 0 && (c & 0x80) == 0; });
  if (ascii && text.size() <= max) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), max));
  while (!text.empty() && out.size() < max) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) {
      out += kReplacement;
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  if (out.size() > max) {
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

bool IsAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

bool IsTokenChar(char c) {
  // A table: readers of header values ask this of every character.
  static constexpr auto kTable = [] {
    std::array<bool, 256> table{};
    for (int u = 0x21; u < 0x7f; ++u) {
      table[u] = std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(u)) == std::string_view::npos;
    }
    return table;
  }();
  return kTable[static_cast<unsigned char>(c)];
}

}  // namespace qb
