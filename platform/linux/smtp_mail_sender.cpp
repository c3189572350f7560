#include "platform/linux/smtp_mail_sender.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/linux/curl_support.h"
#include "platform/linux/gmime_support.h"
#include "platform/linux/system.h"

namespace qb {
namespace {

using gmime::Adopt;
using gmime::GPtr;

// ------------------------------------------------------------------ curl

struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// Appends to a curl string list, keeping ownership in the handle.
bool AppendTo(CurlList& list, const std::string& text) {
  curl_slist* longer = curl_slist_append(list.get(), text.c_str());
  if (!longer) return false;
  (void)list.release();  // curl_slist_append extended the same list
  list.reset(longer);
  return true;
}

// Server text goes into log lines: one line, printable, bounded.
constexpr std::size_t kMaxReplyText = 400;

void AppendPrintable(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (out.size() >= kMaxReplyText) return;
    const auto u = static_cast<unsigned char>(c);
    if (u == '\r' || u == '\n') continue;
    out += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
}

// What one exchange keeps while curl talks: the message left to send and
// the server's last error reply (4xx/5xx), which curl's own text omits.
struct Exchange {
  std::string_view data;
  std::chrono::steady_clock::time_point deadline;
  std::string error_reply;
  bool reply_starts = true;
};

// curl's own overall time-out does not cover the wait for the server's
// answer to the message data; this progress hook, called at least once a
// second, does.
int StopAtDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return std::chrono::steady_clock::now() > static_cast<Exchange*>(user)->deadline ? 1 : 0;
}

std::size_t ReadData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = std::min(size * count, exchange->data.size());
  std::memcpy(buffer, exchange->data.data(), n);
  exchange->data.remove_prefix(n);
  return n;
}

int WatchReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    exchange->reply_starts = true;
  } else if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5')) {
    if (exchange->reply_starts) {
      exchange->error_reply.clear();
    } else {
      exchange->error_reply += ' ';
    }
    exchange->reply_starts = false;
    AppendPrintable(exchange->error_reply, std::string_view(data, size));
  }
  return 0;
}

std::string Describe(const SmtpEndpoint& endpoint) {
  return endpoint.host + ":" + std::to_string(endpoint.port);
}

long Milliseconds(std::chrono::milliseconds duration) {
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, duration.count()));
}

// The EHLO name travels as the URL's path, so it is percent-encoded there.
std::string UrlOf(const SmtpSubmission& submission, CURL* easy) {
  std::string url = submission.security == SmtpSecurity::kTls ? "smtps://" : "smtp://";
  url += Describe(submission.endpoint);
  url += '/';
  char* escaped = curl_easy_escape(easy, submission.helo_domain.data(),
                                   static_cast<int>(submission.helo_domain.size()));
  if (escaped) {
    url += escaped;
    curl_free(escaped);
  }
  return url;
}

// ------------------------------------------------------------------ text

bool IsAtext(char c) {
  if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) return true;
  return std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr && c != '\0';
}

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
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = std::min(text.find('.', start), text.size());
    if (text[start] == '-' || text[end - 1] == '-' || end - start > 63) return false;
    start = end + 1;
  }
  return true;
}

bool IsDomainLiteral(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != '[' && c != ']' && c != '\\';
  });
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Invalid sequences become U+FFFD; a NUL would end the text early in GMime.
std::string ValidUtf8(std::string_view text) {
  std::string copy(text);
  std::replace(copy.begin(), copy.end(), '\0', ' ');
  char* valid = g_utf8_make_valid(copy.data(), static_cast<gssize>(copy.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

std::string DomainOf(std::string_view address) { return std::string(address.substr(address.rfind('@') + 1)); }

// Outside text for a header that is not an address (a subject, a display
// name): folded lines joined, any other line break or control character
// made a blank, then valid UTF-8.
std::string HeaderText(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto u = static_cast<unsigned char>(in[i]);
    if (u == '\r' || u == '\n') {
      std::size_t end = i;
      while (end < in.size() && (in[end] == '\r' || in[end] == '\n')) ++end;
      const bool folded = end < in.size() && (in[end] == ' ' || in[end] == '\t');
      if (!folded) out += ' ';
      i = end - 1;
    } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
      out += ' ';
    } else {
      out += in[i];
    }
  }
  return ValidUtf8(out);
}

// The body as GMime wants it before encoding: valid UTF-8 with LF line
// ends; the output filter writes every line end as CR LF.
std::string BodyText(std::string_view text) {
  const std::string in = ValidUtf8(text);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// An address list as the settings hold it: "a@x; b@y", or with one display
// name before them all, "Name <a@x; b@y>".
struct AddressList {
  std::string display_name;
  std::vector<std::string> addresses;
};

Result<AddressList> ParseAddressList(std::string_view text, std::string_view what) {
  if (HasLineBreak(text)) return Fail(std::string(what) + " holds a line break");
  AddressList list;
  std::string_view inner = Trim(text);
  const auto open = inner.find('<');
  if (open != std::string_view::npos && inner.back() == '>') {
    std::string_view name = Trim(inner.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    list.display_name = HeaderText(name);
    inner = inner.substr(open + 1, inner.size() - open - 2);
  }
  while (!inner.empty()) {
    const auto end = inner.find_first_of(";,");
    std::string_view piece = Trim(inner.substr(0, end));
    inner = end == std::string_view::npos ? std::string_view() : inner.substr(end + 1);
    if (piece.empty()) continue;
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') piece = piece.substr(1, piece.size() - 2);
    if (!IsPlainAddrSpec(piece)) {
      return Fail(std::string(what) + " \"" + HeaderText(piece) + "\" is not a valid e-mail address");
    }
    list.addresses.emplace_back(piece);
  }
  return list;
}

// Recipients as a user types them: separated by "," or ";" (not inside
// double quotes), each an address, "<address>" or "Name <address>".
Result<std::vector<AddressList>> ParseTypedRecipients(std::string_view text) {
  if (HasLineBreak(text)) return Fail("The recipients hold a line break");
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (!quoted && (text[i] == ',' || text[i] == ';'))) {
      pieces.push_back(Trim(text.substr(start, i - start)));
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

// ------------------------------------------------------------------ GMime

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
struct DateTimeUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

void AddMailboxes(InternetAddressList* to, const AddressList& list) {
  for (const auto& address : list.addresses) {
    auto mailbox = Adopt(internet_address_mailbox_new(
        list.display_name.empty() ? nullptr : list.display_name.c_str(), address.c_str()));
    internet_address_set_charset(mailbox.get(), "utf-8");
    internet_address_list_add(to, mailbox.get());
  }
}

// 7bit keeps the text readable as it stands; it fits when every byte is
// ASCII and no line is longer than SMTP allows.
bool FitsSevenBit(std::string_view text) {
  std::size_t line = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;
    line = c == '\n' ? 0 : line + 1;
    if (line > 998) return false;
  }
  return true;
}

GPtr<GMimePart> TextPart(const std::string& text) {
  auto part = Adopt(g_mime_part_new_with_type("text", "plain"));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
  auto stream = Adopt(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  auto content = Adopt(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_content_encoding(part.get(), FitsSevenBit(text) ? GMIME_CONTENT_ENCODING_7BIT
                                                                  : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return part;
}

// The message as text with CR LF line ends.
Result<std::string> MessageText(GMimeMessage* message) {
  std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  std::unique_ptr<char, GFree> text(g_mime_object_to_string(GMIME_OBJECT(message), options.get()));
  if (!text) return Fail("The message could not be composed");
  return std::string(text.get());
}

struct Composed {
  std::string data;
  std::string envelope_from;
  std::string envelope_to;
};

Result<Composed> Compose(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                         const SmtpMailSender::Stamp& stamp) {
  const std::string_view from_text = Trim(mail.from).empty() ? configuration.send_email_address : mail.from;
  auto from = ParseAddressList(from_text, "The sender address");
  if (!from) return from.failure();
  if (from.value().addresses.empty()) return Fail("No sender address is set");
  if (HasLineBreak(mail.to)) return Fail("The recipient address holds a line break");
  const std::string_view to = Trim(mail.to);
  if (!IsPlainAddrSpec(to)) return Fail("The recipient \"" + HeaderText(to) + "\" is not a single valid e-mail address");
  auto reply_to = ParseAddressList(configuration.send_user_reply_email_address, "The reply address");
  if (!reply_to) return reply_to.failure();

  gmime::EnsureInitialized();
  auto message = Adopt(g_mime_message_new(FALSE));
  GMimeObject* object = GMIME_OBJECT(message.get());
  const std::string& first = from.value().addresses.front();
  AddMailboxes(g_mime_message_get_from(message.get()), from.value());
  if (from.value().addresses.size() > 1) {
    AddMailboxes(g_mime_message_get_sender(message.get()), AddressList{from.value().display_name, {first}});
  }
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, std::string(to).c_str());
  g_mime_message_set_subject(message.get(), HeaderText(mail.subject).c_str(), "utf-8");
  std::unique_ptr<GDateTime, DateTimeUnref> date(g_date_time_new_from_unix_local(stamp.date));
  g_mime_message_set_date(message.get(), date.get());
  const std::string message_id = "<" + stamp.unique + "@" + DomainOf(first) + ">";
  g_mime_object_set_header(object, "Message-ID", message_id.c_str(), nullptr);
  AddMailboxes(g_mime_message_get_reply_to(message.get()), reply_to.value());
  g_mime_object_set_header(object, "MIME-Version", "1.0", nullptr);
  if (mail.auto_replied) g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);
  auto part = TextPart(BodyText(mail.text_body));
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));
  auto text = MessageText(message.get());
  if (!text) return text.failure();
  return Composed{std::move(text.value()), first, std::string(to)};
}

SmtpMailSender::Stamp RandomStamp() {
  SmtpMailSender::Stamp stamp;
  stamp.date = std::time(nullptr);
  SystemGuidSource source;
  const auto guid = source.NewGuid();
  const Guid g = guid.ValueOr(Guid{static_cast<std::uint32_t>(stamp.date), 0, 0, {}});
  char hex[33];
  std::snprintf(hex, sizeof hex, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  stamp.unique = hex;
  return stamp;
}

}  // namespace

Result<SmtpEndpoint> ParseSmtpServer(std::string_view server, int default_port) {
  const std::string shown = HeaderText(server);
  if (server.empty()) return Fail("No SMTP server is set");
  SmtpEndpoint endpoint;
  std::string_view port_text;
  bool has_port = false;
  if (server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string_view::npos) return Fail("The SMTP server \"" + shown + "\" lacks its closing \"]\"");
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
    const bool ok = !host.empty() && host.front() != '-' && host.front() != '.' &&
                    std::all_of(host.begin(), host.end(), [](char c) { return IsDomainChar(c) || c == '.' || c == '_'; });
    if (!ok) return Fail("The SMTP server \"" + shown + "\" is not a host name or host:port");
    endpoint.host = std::string(host);
  }
  if (has_port) {
    const bool digits = !port_text.empty() && port_text.size() <= 5 &&
                        std::all_of(port_text.begin(), port_text.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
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

Result<std::string> ComposeUserMessage(const UserMessage& message) {
  auto from = ParseAddressList(message.from_address, "Your address");
  if (!from) return from.failure();
  if (from.value().addresses.size() != 1) return Fail("Your address is not set up (one address is needed)");
  from.value().display_name = HeaderText(message.from_name);
  auto to = ParseTypedRecipients(message.to);
  if (!to) return to.failure();
  auto cc = ParseTypedRecipients(message.cc);
  if (!cc) return cc.failure();
  if (to.value().empty() && cc.value().empty()) return Fail("No recipient is given");

  gmime::EnsureInitialized();
  auto composed = Adopt(g_mime_message_new(FALSE));
  AddMailboxes(g_mime_message_get_from(composed.get()), from.value());
  for (const AddressList& one : to.value()) {
    AddMailboxes(g_mime_message_get_addresses(composed.get(), GMIME_ADDRESS_TYPE_TO), one);
  }
  for (const AddressList& one : cc.value()) {
    AddMailboxes(g_mime_message_get_addresses(composed.get(), GMIME_ADDRESS_TYPE_CC), one);
  }
  g_mime_message_set_subject(composed.get(), HeaderText(message.subject).c_str(), "utf-8");
  g_mime_object_set_header(GMIME_OBJECT(composed.get()), "MIME-Version", "1.0", nullptr);
  auto part = TextPart(BodyText(message.body));
  g_mime_message_set_mime_part(composed.get(), GMIME_OBJECT(part.get()));
  return MessageText(composed.get());
}

bool IsPlainAddrSpec(std::string_view address) {
  if (address.size() > 254) return false;
  const auto at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (!IsDotAtom(local, IsAtext)) return false;
  return IsDomainLiteral(domain) || IsHostName(domain);
}

Status SubmitBySmtp(const SmtpSubmission& submission) {
  const std::string where = "Cannot send mail by " + Describe(submission.endpoint);
  if (!IsPlainAddrSpec(submission.envelope_from)) return Fail(where + ": the sender address is not valid");
  if (submission.envelope_to.empty()) return Fail(where + ": no recipient");
  for (const auto& to : submission.envelope_to) {
    if (!IsPlainAddrSpec(to)) return Fail(where + ": the recipient \"" + HeaderText(to) + "\" is not valid");
  }

  curl::EnsureInitialized();
  curl::Easy easy(curl_easy_init());
  if (!easy) return Fail(where + ": curl could not start");
  CurlList recipients;
  for (const auto& to : submission.envelope_to) {
    if (!AppendTo(recipients, "<" + to + ">")) return Fail(where + ": out of memory");
  }
  const auto limit = std::max(submission.exchange_limit, submission.connect_timeout);
  Exchange exchange{submission.data, std::chrono::steady_clock::now() + limit, {}, true};
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url = UrlOf(submission, easy.get());
  const std::string mail_from = "<" + submission.envelope_from + ">";

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(submission.connect_timeout));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, Milliseconds(limit));
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, StopAtDeadline);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadData);
  curl_easy_setopt(e, CURLOPT_READDATA, &exchange);
  // The debug hook is how curl shows the server's replies; nothing is printed.
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, WatchReplies);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  if (submission.security == SmtpSecurity::kStartTls) curl_easy_setopt(e, CURLOPT_USE_SSL, CURLUSESSL_ALL);
  if (!submission.user.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, submission.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, submission.password.c_str());
  }

  const CURLcode code = curl_easy_perform(e);
  if (code == CURLE_OK) return {};
  // curl says QUIT on cleanup and waits for the answer; a server that has
  // stalled would hold us there, so a failed exchange is cut off instead.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
    ::shutdown(socket, SHUT_RDWR);
  }
  std::string description = where + ": ";
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    description += "the exchange timed out after " + std::to_string(limit.count()) + " milliseconds";
  } else {
    AppendPrintable(description, error_text[0] ? error_text : curl_easy_strerror(code));
  }
  if (!exchange.error_reply.empty()) description += " (the server said: " + exchange.error_reply + ")";
  return Fail(std::move(description));
}

SmtpMailSender::SmtpMailSender(std::chrono::milliseconds exchange_allowance, StampSource stamps)
    : exchange_allowance_(exchange_allowance), stamps_(stamps ? std::move(stamps) : StampSource(RandomStamp)) {}

Status SmtpMailSender::Send(const SmtpConfiguration& configuration, const OutgoingMail& mail) {
  if (configuration.send_using != 2) {
    return Fail("Sending mail other than by an SMTP server over the network is not supported");
  }
  auto endpoint = ParseSmtpServer(configuration.smtp_server, configuration.smtp_server_port);
  if (!endpoint) return endpoint.failure();
  auto composed = Compose(configuration, mail, stamps_());
  if (!composed) return composed.failure();

  SmtpSubmission submission;
  submission.endpoint = std::move(endpoint).value();
  submission.helo_domain = DomainOf(composed.value().envelope_from);
  submission.envelope_from = composed.value().envelope_from;
  submission.envelope_to = {composed.value().envelope_to};
  submission.data = std::move(composed.value().data);
  submission.connect_timeout = std::chrono::seconds(std::max(1, configuration.smtp_connection_timeout));
  submission.exchange_limit = submission.connect_timeout + exchange_allowance_;
  return SubmitBySmtp(submission);
}

}  // namespace qb
