/*
 * Turns typed recipient text into checked addresses and a server setting into a host and port,
 * failing with a description at the first piece it cannot accept. Typed recipients are split
 * outside quotes and each piece goes through ParseAddressList, while a single recipient is checked
 * directly; both ways end at IsPlainAddrSpec. The recipient parsers refuse line breaks in the
 * untrimmed text, so a break at either end fails too. Input quoted in a failure passes through
 * HeaderText first, which puts it on one line. No state is kept between calls.
 */
#include "platform/linux/smtp_addresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/text.h"

namespace qb {
namespace {

bool IsAtext(char c) {
  // isalnum follows the locale and may accept bytes from 0x80 up, so the range is tested as well.
  if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) return true;
  // strchr also finds the terminating NUL of its string, hence the separate test for '\0'.
  return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != '\0';
}

// Accepts runs of allowed characters joined by single dots. Empty text, a dot at either end and
// "a..b" fail, so callers may rely on every run holding a character.
bool IsDotAtom(std::string_view text, bool (*allowed)(char)) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = '\0';
  for (const char c : text) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!allowed(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

bool IsDomainChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && (std::isalnum(u) || c == '-');
}

// Labels of letters, digits and inner hyphens, joined by single dots.
bool IsHostName(std::string_view text) {
  if (!IsDotAtom(text, IsDomainChar)) return false;
  // IsDotAtom has ruled out empty labels, so text[start] and text[end - 1] are in range. For
  // "a.bc" the labels are [0,1) and [2,4); start then becomes 5, past the size, and the loop ends.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('.', start), text.size());
    if (text[start] == '-' || text[end - 1] == '-' || end - start > 63) return false;
    start = end + 1;
  }
  return true;
}

// Needs at least one character between the brackets. The content is checked by character only, not
// read as an IP address.
bool IsDomainLiteral(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != '[' && c != ']' && c != '\\';
  });
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IsPlainAddrSpec(std::string_view address) {
  if (address.size() > 254) return false;
  const auto at = address.rfind('@');
  // The index of "@" is also the length of the local part, so this limits it to 1 to 64 bytes.
  // With the last "@" taken, an earlier one falls into the local part, where IsAtext refuses it.
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (!IsDotAtom(local, IsAtext)) return false;
  return IsDomainLiteral(domain) || IsHostName(domain);
}

// Without an "@", npos + 1 wraps to 0 and the whole text is returned.
std::string DomainOf(std::string_view address) { return std::string(address.substr(address.rfind('@') + 1)); }

std::string HeaderText(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto u = static_cast<unsigned char>(in[i]);
    if (u == '\r' || u == '\n') {
      std::size_t end = i;
      while (end < in.size() && (in[end] == '\r' || in[end] == '\n')) ++end;
      // A break followed by a blank is dropped, as that blank already separates the words; any
      // other run of breaks becomes one space. Both "a\r\n b" and "a\r\nb" give "a b".
      const bool folded = end < in.size() && (in[end] == ' ' || in[end] == '\t');
      if (!folded) out += ' ';
      // The loop's own increment then lands on the first character after the breaks.
      i = end - 1;
    } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
      out += ' ';
    } else {
      out += in[i];
    }
  }
  return ValidUtf8(out);
}

Result<AddressList> ParseAddressList(std::string_view text, std::string_view what) {
  if (HasLineBreak(text)) return Fail(std::string(what) + " holds a line break");
  AddressList list;
  std::string_view inner = TrimBlanks(text, kWhiteSpace);
  const auto open = inner.find('<');
  if (open != std::string_view::npos && inner.back() == '>') {
    std::string_view name = TrimBlanks(inner.substr(0, open), kWhiteSpace);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    list.display_name = HeaderText(name);
    inner = inner.substr(open + 1, inner.size() - open - 2);
  }
  while (!inner.empty()) {
    const auto end = inner.find_first_of(";,");
    std::string_view piece = TrimBlanks(inner.substr(0, end), kWhiteSpace);
    inner = end == std::string_view::npos ? std::string_view() : inner.substr(end + 1);
    if (piece.empty()) continue;
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>')
      piece = piece.substr(1, piece.size() - 2);
    if (!IsPlainAddrSpec(piece)) {
      return Fail(std::string(what) + " \"" + HeaderText(piece) + "\" is not a valid e-mail address");
    }
    list.addresses.emplace_back(piece);
  }
  return list;
}

Result<std::vector<AddressList>> ParseTypedRecipients(std::string_view text) {
  if (HasLineBreak(text)) return Fail("The recipients hold a line break");
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (!quoted && (text[i] == ',' || text[i] == ';'))) {
      pieces.push_back(TrimBlanks(text.substr(start, i - start), kWhiteSpace));
      start = i + 1;
    }
  }
  std::vector<AddressList> recipients;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    auto one = ParseAddressList(piece, "The recipient");
    if (!one) return one.failure();
    recipients.push_back(std::move(one.value()));
  }
  return recipients;
}

Result<std::string> ParseSingleRecipient(std::string_view text) {
  if (HasLineBreak(text)) return Fail("The recipient address holds a line break");
  const std::string_view to = TrimBlanks(text, kWhiteSpace);
  if (!IsPlainAddrSpec(to))
    return Fail("The recipient \"" + HeaderText(to) + "\" is not a single valid e-mail address");
  return std::string(to);
}

// Text made only of line breaks does not count as blank.
bool IsBlank(std::string_view text) { return !HasLineBreak(text) && TrimBlanks(text, kWhiteSpace).empty(); }

Result<SmtpEndpoint> ParseSmtpServer(std::string_view server, int default_port) {
  const std::string shown = HeaderText(server);
  if (server.empty()) return Fail("No SMTP server is set");
  SmtpEndpoint endpoint;
  std::string_view port_text;
  bool has_port = false;
  // An IPv6 address holds colons itself, so only what follows "]" can be a port. "[::1]:587" gives
  // host "[::1]", brackets kept, and port 587.
  if (server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string_view::npos)
      return Fail("The SMTP server \"" + shown + "\" lacks its closing \"]\"");
    const std::string_view address = server.substr(1, close - 1);
    const bool ok = !address.empty() && std::all_of(address.begin(), address.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    if (!ok) return Fail("The SMTP server \"" + shown + "\" is not a valid IPv6 address");
    endpoint.host = std::string(server.substr(0, close + 1));
    const std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail("The SMTP server \"" + shown + "\" is not a host name");
      has_port = true;
      port_text = rest.substr(1);
    }
  } else {
    const auto colon = server.find(':');
    const std::string_view host = server.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = server.substr(colon + 1);
    }
    // Host names here may hold underscores, unlike mail domains. The host ends at the first colon,
    // so an unbracketed "::1" has an empty host and fails.
    const bool ok =
        !host.empty() && host.front() != '-' && host.front() != '.' &&
        std::all_of(host.begin(), host.end(), [](char c) { return IsDomainChar(c) || c == '.' || c == '_'; });
    if (!ok) return Fail("The SMTP server \"" + shown + "\" is not a host name or host:port");
    endpoint.host = std::string(host);
  }
  // has_port tells "host:" from "host": the first fails for its empty port, the second takes the
  // default.
  if (has_port) {
    const bool digits =
        !port_text.empty() && port_text.size() <= 5 &&
        std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return Fail("The SMTP server \"" + shown + "\" has no valid port after \":\"");
    endpoint.port = std::stoi(std::string(port_text));
  } else {
    endpoint.port = default_port;
  }
  if (endpoint.port < 1 || endpoint.port > 65535) {
    return Fail("The SMTP port " + std::to_string(endpoint.port) + " is not between 1 and 65535");
  }
  return endpoint;
}

// Compares text and looks up no names, so another name that resolves to this machine gives false.
// The bracketed form is the one ParseSmtpServer returns.
bool IsLoopbackHost(std::string_view host) {
  const std::string name = LowerCase(host);
  if (name == "localhost" || name == "[::1]" || name == "::1") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

}  // namespace qb
