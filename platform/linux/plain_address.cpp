#include "platform/linux/plain_address.h"

#include <array>
#include <string_view>

#include "platform/linux/plain_scan.h"
#include "platform/text.h"

namespace qb::mime {
namespace {

constexpr bool Alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322's atext, as a table: every character of a sender field is
// asked.
constexpr auto kAtext = [] {
  std::array<bool, 256> table{};
  for (int u = 1; u < 0x80; ++u) {
    const char c = static_cast<char>(u);
    table[u] = Alphanumeric(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
  }
  return table;
}();

// The character classes as objects, which the scanner's steps inline.
constexpr auto Atext = [](char c) { return kAtext[static_cast<unsigned char>(c)]; };
constexpr auto LabelChar = [](char c) { return Alphanumeric(c) || c == '-'; };

// Characters of `allowed` in dot-separated runs, none empty.
template <typename Allowed>
bool DotRuns(PlainScan& in, Allowed allowed) {
  std::string_view run;
  while (in.Run(allowed, run)) {
    if (!in.Take('.')) return true;
  }
  return false;
}

bool AddrSpec(PlainScan& in, std::string& out) {
  const std::size_t begin = in.Position();
  if (!DotRuns(in, Atext) || !in.Take('@') || !DotRuns(in, LabelChar)) return false;
  const std::string_view address = in.Since(begin);
  // Labels in punycode are shown decoded by GMime.
  for (auto dot = address.find('@'); dot != std::string_view::npos; dot = address.find('.', dot + 1)) {
    if (EqualsIgnoringCase(address.substr(dot + 1, 4), "xn--")) return false;
  }
  out = address;
  return true;
}

// Atoms one blank apart; none gives an empty name.
std::string_view Atoms(PlainScan& in) {
  const std::size_t begin = in.Position();
  std::string_view atom;
  while (in.Run(Atext, atom)) {
    if (!in.Ahead(0, ' ') || !in.AheadIs(1, Atext)) break;
    in.Take(' ');
  }
  return in.Since(begin);
}

}  // namespace

// Read from left to right; nothing at the first step off the plain shape.
std::optional<MailboxText> ReadPlainMailbox(std::string_view value) {
  PlainScan in(value);
  MailboxText read;
  in.SkipSpace();
  const std::size_t start = in.Position();
  if (AddrSpec(in, read.address)) {
    in.SkipSpace();
    if (in.AtEnd()) return read;
  }
  in.Rewind(start);
  read.address.clear();
  std::string_view name;
  if (!in.Quoted(name)) name = Atoms(in);
  in.SkipSpace();
  if (!in.Take('<') || !AddrSpec(in, read.address) || !in.Take('>')) return std::nullopt;
  in.SkipSpace();
  // Encoded words are decoded by GMime.
  if (!in.AtEnd() || name.find("=?") != std::string_view::npos) return std::nullopt;
  read.name = name;
  return read;
}

}  // namespace qb::mime
