/*
 * GetAddr does the main work: from the first "@" it scans back and forward to a delimiter, then
 * strips junk off both ends of the piece between. GetConfirmAddr narrows the text to what follows
 * its tag and hands it on to GetAddr. The list functions split at ";", and IsOwnAddress builds on
 * SplitAddrList. IsPlainAddress stands apart: it extracts nothing and only accepts or refuses a
 * whole text.
 */
#include "lists/address.h"

#include "platform/text.h"

namespace qb {
namespace {

// Only blanks are trimmed (TrimBlanks' default): tabs and line breaks are
// junk, removed one at a time.

// Characters that end the backward scan from the "@".
bool IsStartDelimiter(char c) {
  switch (c) {
    case ' ':
    case ':':
    case ';':
    case '(':
    case '<':
    case '\\':
    case '/':
    case ',':
    case '\'':
      return true;
    default:
      return false;
  }
}

// Characters that end the forward scan; the delimiter stays in the candidate.
bool IsEndDelimiter(char c) {
  switch (c) {
    case ' ':
    case '\'':
    case ';':
    case ',':
    case '>':
    case ')':
      return true;
    default:
      return false;
  }
}

// Covers codes 0 to 13, so tab, LF and CR. Without the cast, a UTF-8 byte would be negative where
// char is signed and count as a control character.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 14; }

bool IsTrailingJunk(char c) { return IsControl(c) || c == '\'' || c == ']' || c == '>' || c == ')'; }

bool IsLeadingJunk(char c) { return IsControl(c) || c == '\'' || c == '[' || c == '<' || c == '('; }

// Candidates of this length or shorter are never addresses.
constexpr std::size_t kMinimumLength = 5;

}  // namespace

std::string GetAddr(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return {};

  std::size_t start = 0;
  for (std::size_t i = at; i > 0; --i) {
    if (IsStartDelimiter(text[i - 1])) {
      start = i;
      break;
    }
  }
  std::size_t end = text.size();  // one past the candidate's last character
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (IsEndDelimiter(text[i])) {
      end = i + 1;
      break;
    }
  }

  std::string_view candidate = text.substr(start, end - start);
  // A dot must follow the "@": "bob@host" gives an empty result.
  if (candidate.substr(at - start + 1).find('.') == std::string_view::npos) return {};

  candidate = TrimBlanks(candidate);
  if (candidate.size() <= kMinimumLength) return {};
  while (candidate.size() > kMinimumLength && IsTrailingJunk(candidate.back())) {
    candidate = TrimBlanks(candidate.substr(0, candidate.size() - 1));
  }
  while (candidate.size() > kMinimumLength && IsLeadingJunk(candidate.front())) {
    candidate = TrimBlanks(candidate.substr(1));
  }
  if (candidate.find('@') == std::string_view::npos) return {};
  return std::string(candidate);
}

// Cuts the text after the "@" before calling GetAddr, whose forward scan does not stop at a line
// break: the next line's first word would join the address.
std::string GetConfirmAddr(std::string_view text) {
  const auto tag = text.find("-=CONFIRM");
  if (tag == std::string_view::npos) return {};
  const std::string_view rest = text.substr(tag);
  const auto at = rest.find('@');
  if (at == std::string_view::npos) return {};
  const std::string_view head = rest.substr(0, at);
  std::string_view tail = rest.substr(at);
  // The line ends here; mail kept on Linux ends its lines in LF alone, and
  // the CR of a CR LF is trailing junk that GetAddr removes.
  auto cut = tail.find('\n');
  if (cut == std::string_view::npos) cut = tail.find(' ');
  tail = tail.substr(0, cut);
  std::string joined(head);
  joined += tail;
  return GetAddr(joined);
}

std::string GetDomain(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos) return {};
  return std::string(address.substr(at + 1));
}

std::string FirstAddr(std::string_view list) { return std::string(list.substr(0, list.find(';'))); }

std::vector<std::string> SplitAddrList(std::string_view list) {
  while (!list.empty() && list.back() == ';') list.remove_suffix(1);
  while (!list.empty() && list.front() == ';') list.remove_prefix(1);
  std::vector<std::string> entries;
  if (list.find(';') == std::string_view::npos) return entries;
  for (;;) {
    const auto semicolon = list.find(';');
    entries.push_back(LowerCase(TrimBlanks(list.substr(0, semicolon))));
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return entries;
}

bool IsOwnAddress(std::string_view own, std::string_view address) {
  // SplitAddrList returns nothing for a text without ";", so a single address is compared here.
  if (own.find(';') == std::string_view::npos) return EqualsIgnoringCase(address, own);
  for (const std::string& one : SplitAddrList(own)) {
    if (EqualsIgnoringCase(address, one)) return true;
  }
  return false;
}

bool IsPlainAddress(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes above 0x7F pass, so a UTF-8 address is accepted; no dot is asked for in the domain
    // either.
    if (u <= ' ' || u == 0x7F) return false;
    switch (c) {
      case ';':
      case ',':
      case '/':
      case '*':
      case '<':
      case '>':
      case '"':
      case '(':
      case ')':
      case '[':
      case ']':
      case '\\':
      case ':':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace qb
