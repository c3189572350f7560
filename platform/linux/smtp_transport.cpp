#include "platform/linux/smtp_transport.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/linux/curl_support.h"
#include "platform/text.h"

namespace qb {
namespace {

// Appends to a curl string list, keeping ownership in the handle.
bool AppendTo(curl::List& list, const std::string& text) {
  curl_slist* longer = curl::Api().slist_append(list.get(), text.c_str());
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

// What one exchange keeps while curl talks: the message left to send, the
// server's last error reply (4xx/5xx), which curl's own text omits, and
// what the server answers now, which tells a failure's kind.
struct Exchange {
  std::string_view data;
  std::chrono::steady_clock::time_point deadline;
  std::string error_reply;
  bool reply_starts = true;
  // The first word of the last command sent ("RCPT", "DATA", ...); never
  // its arguments, which may hold a login.
  std::string command;
  // The code of the server's latest answer to it (DATA has two: 354, then
  // the verdict on the message); 0 until an answer comes.
  int reply_code = 0;
  // curl says QUIT by itself after a refusal; the refusal stays what the
  // failure is about.
  bool quit_sent = false;
  // No byte of the data goes out before the caller's work before the data
  // succeeded; curl asking for it sooner is paused until then.
  bool data_allowed = false;
  bool paused = false;
};

// curl's own overall time-out does not cover the wait for the server's
// answer to the message data; this progress hook, called at least once a
// second, does.
int StopAtDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return std::chrono::steady_clock::now() > static_cast<Exchange*>(user)->deadline ? 1 : 0;
}

std::size_t ReadData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->data_allowed) {
    exchange->paused = true;
    return CURL_READFUNC_PAUSE;
  }
  const std::size_t n = std::min(size * count, exchange->data.size());
  std::memcpy(buffer, exchange->data.data(), n);
  exchange->data.remove_prefix(n);
  return n;
}

std::string CommandWord(std::string_view line) {
  const auto end = line.find_first_of(" \r\n");
  return UpperCase(line.substr(0, std::min(end, std::size_t{16})));
}

bool IsCommand(std::string_view word) {
  static constexpr std::string_view kCommands[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT",
                                                   "DATA", "RSET", "NOOP",     "VRFY", "EXPN", "HELP"};
  return std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands);
}

// The three-digit code that starts a reply line; 0 for none.
int ReplyCode(std::string_view line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (const char c : line.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

int WatchReplies(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    exchange->reply_starts = true;
    std::string command = CommandWord(std::string_view(data, size));
    if (command == "QUIT") {
      exchange->quit_sent = true;
    } else {
      // A line that is no command answers the server's challenge during
      // AUTH (a user name or password, encoded): it stays part of AUTH.
      if (IsCommand(command)) exchange->command = std::move(command);
      exchange->reply_code = 0;
    }
    return 0;
  }
  if (type == CURLINFO_HEADER_IN && !exchange->quit_sent) {
    if (const int code = ReplyCode(std::string_view(data, size)); code != 0) exchange->reply_code = code;
  }
  if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5')) {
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

// A server's error answer says what trying again can do; without one,
// curl's code tells a connection that failed from a refusal.
FailureKind KindOf(CURLcode code, const Exchange& exchange) {
  const int reply = exchange.reply_code;
  if (reply >= 400 && reply < 500) return FailureKind::kTemporary;
  if (reply >= 500 && reply < 600) {
    const bool no_such_mailbox = exchange.command == "RCPT" && (reply == 550 || reply == 551 || reply == 553);
    return no_such_mailbox ? FailureKind::kNotFound : FailureKind::kPermanent;
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // the exchange's own deadline: a server that stalls
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return FailureKind::kTemporary;
    default:
      return FailureKind::kPermanent;
  }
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
  const curl::Functions& api = curl::Api();
  char* escaped =
      api.easy_escape(easy, submission.helo_domain.data(), static_cast<int>(submission.helo_domain.size()));
  if (escaped) {
    url += escaped;
    api.free(escaped);
  }
  return url;
}

}  // namespace

// The multi handle keeps the connection between messages; the easy
// handle, removed from it after each transfer, goes first.
struct SmtpConnection::Handle {
  curl::Multi multi;
  curl::Easy easy;
};

SmtpConnection::SmtpConnection() = default;

SmtpConnection::~SmtpConnection() { Close(); }

void SmtpConnection::Close() { handle_.reset(); }

namespace {

// What one perform of a submission came to.
struct Attempt {
  CURLcode code = CURLE_OK;
  Exchange exchange;
  std::string error_text;
  // Whether the attempt went over a connection opened before it.
  bool reused = false;
  // The caller's work before the data failed: nothing of it was sent.
  bool before_data_failed = false;
};

constexpr long kUploadBufferBytes = 16 * 1024;  // curl's least

// How long a QUIT waits for the server's answer.
constexpr long kQuitWaitSeconds = 5;

// Runs the transfer on `multi` as curl_easy_perform would, with the
// caller's work before the data done once the first step sent MAIL FROM
// (or began to connect).
CURLcode Transfer(CURLM* multi, CURL* handle, BeforeDataOnce& before_data, Attempt& attempt) {
  const curl::Functions& api = curl::Api();
  Exchange& exchange = attempt.exchange;
  if (api.multi_add_handle(multi, handle) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  int running = 0;
  CURLMcode step = api.multi_perform(multi, &running);
  if (step == CURLM_OK && !before_data.ran()) {
    exchange.data_allowed = before_data.Run().ok();
    attempt.before_data_failed = !exchange.data_allowed;
    if (exchange.data_allowed && exchange.paused) {
      exchange.paused = false;
      api.easy_pause(handle, CURLPAUSE_CONT);
    }
  }
  while (step == CURLM_OK && running > 0 && !attempt.before_data_failed) {
    step = api.multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (step == CURLM_OK) step = api.multi_perform(multi, &running);
  }
  CURLcode code = step == CURLM_OK ? CURLE_OK : CURLE_OUT_OF_MEMORY;
  if (attempt.before_data_failed) code = CURLE_ABORTED_BY_CALLBACK;
  int queued = 0;
  while (CURLMsg* message = api.multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle && !attempt.before_data_failed) {
      code = message->data.result;
    }
  }
  long connects = 0;
  attempt.reused = api.easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
  // curl says QUIT when it closes a connection and waits for the answer; a
  // server that has stalled would hold us there, so a failed exchange is
  // cut off instead (while the connection is still curl's), and the next
  // message starts on a connection of its own.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (code != CURLE_OK && api.easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
      socket != CURL_SOCKET_BAD) {
    ::shutdown(socket, SHUT_RDWR);
  }
  api.multi_remove_handle(multi, handle);
  return code;
}

void Perform(CURLM* multi, CURL* handle, const SmtpSubmission& submission, const std::string& url,
             curl_slist* recipients, std::chrono::milliseconds limit, BeforeDataOnce& before_data,
             Attempt& attempt) {
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string mail_from = "<" + submission.envelope_from + ">";
  Exchange& exchange = attempt.exchange;
  exchange.data = submission.data;
  exchange.deadline = std::chrono::steady_clock::now() + limit;
  exchange.data_allowed = before_data.ran() && before_data.Run().ok();

  const curl::Functions& api = curl::Api();
  // A reset keeps the handle's connection; every option is set anew.
  api.easy_reset(handle);
  api.easy_setopt(handle, CURLOPT_URL, url.c_str());
  api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  api.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(submission.connect_timeout));
  api.easy_setopt(handle, CURLOPT_TIMEOUT_MS, Milliseconds(limit));
  api.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, StopAtDeadline);
  api.easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  api.easy_setopt(handle, CURLOPT_MAIL_FROM, mail_from.c_str());
  api.easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
  api.easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  // curl's default buffer (64 KiB, and twice that for the escaping of the
  // data) is made afresh for every message; a challenge is a few kilobytes.
  api.easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  api.easy_setopt(handle, CURLOPT_READFUNCTION, ReadData);
  api.easy_setopt(handle, CURLOPT_READDATA, &exchange);
  // The debug hook is how curl shows the server's replies; nothing is printed.
  api.easy_setopt(handle, CURLOPT_DEBUGFUNCTION, WatchReplies);
  api.easy_setopt(handle, CURLOPT_DEBUGDATA, &exchange);
  api.easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  api.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!submission.ca_file.empty()) api.easy_setopt(handle, CURLOPT_CAINFO, submission.ca_file.c_str());
  if (submission.security == SmtpSecurity::kStartTls)
    api.easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!submission.user.empty()) {
    api.easy_setopt(handle, CURLOPT_USERNAME, submission.user.c_str());
    api.easy_setopt(handle, CURLOPT_PASSWORD, submission.password.c_str());
  }

  attempt.code = Transfer(multi, handle, before_data, attempt);
  attempt.error_text = error_text;
  // The options point into this call's frame; what outlives it is the
  // connection, whose QUIT, said later, waits a few seconds at most.
  api.easy_reset(handle);
  api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitWaitSeconds);
}

// A kept connection the server dropped fails at its first command; the
// server has taken nothing then, so the message may go over a new one.
bool DroppedBeforeTheMessage(const Attempt& attempt) {
  if (!attempt.reused || attempt.exchange.reply_code != 0) return false;
  const std::string& command = attempt.exchange.command;
  if (!command.empty() && command != "MAIL") return false;
  return attempt.code == CURLE_SEND_ERROR || attempt.code == CURLE_RECV_ERROR ||
         attempt.code == CURLE_GOT_NOTHING;
}

}  // namespace

Status SmtpConnection::Submit(const SmtpSubmission& submission) {
  const BeforeData nothing;
  BeforeDataOnce before_data(nothing);
  return Submit(submission, before_data);
}

Status SmtpConnection::Submit(const SmtpSubmission& submission, BeforeDataOnce& before_data) {
  login_refused_ = false;
  certificate_refused_ = false;
  const std::string where = "Cannot send mail by " + Describe(submission.endpoint);
  if (!IsPlainAddrSpec(submission.envelope_from)) return Fail(where + ": the sender address is not valid");
  if (submission.envelope_to.empty()) return Fail(where + ": no recipient");
  for (const auto& to : submission.envelope_to) {
    if (!IsPlainAddrSpec(to)) return Fail(where + ": the recipient \"" + HeaderText(to) + "\" is not valid");
  }
  if (!submission.user.empty() && submission.security == SmtpSecurity::kNone &&
      !IsLoopbackHost(submission.endpoint.host)) {
    return Fail(FailureKind::kRefusedBySettings,
                where +
                    ": a login in plain text to a server that is not this machine is refused, since the "
                    "password would cross the network unprotected (use security starttls or tls)");
  }

  if (Status loaded = curl::EnsureInitialized(); !loaded) {
    return Fail(loaded.kind(), where + ": " + loaded.description());
  }
  const curl::Functions& api = curl::Api();
  const auto open = [this, &api] {
    handle_ = std::make_unique<Handle>(Handle{curl::Multi(api.multi_init()), curl::Easy(api.easy_init())});
    if (!handle_->multi || !handle_->easy) handle_.reset();
    return handle_ != nullptr;
  };
  if (!handle_ && !open()) return Fail(where + ": curl could not start");
  curl::List recipients;
  for (const auto& to : submission.envelope_to) {
    if (!AppendTo(recipients, "<" + to + ">")) return Fail(where + ": out of memory");
  }
  const auto limit = std::max(submission.exchange_limit, submission.connect_timeout);
  const std::string url = UrlOf(submission, handle_->easy.get());

  Attempt attempt;
  try {
    Perform(handle_->multi.get(), handle_->easy.get(), submission, url, recipients.get(), limit, before_data,
            attempt);
    if (DroppedBeforeTheMessage(attempt)) {
      Close();
      if (!open()) return Fail(FailureKind::kTemporary, where + ": curl could not start");
      attempt = Attempt{};
      Perform(handle_->multi.get(), handle_->easy.get(), submission, url, recipients.get(), limit, before_data,
              attempt);
    }
  } catch (...) {
    // The caller's work before the data threw: its exception goes back to
    // it, and the exchange it left half done goes with the connection.
    Close();
    throw;
  }
  if (!attempt.reused) ++connections_opened_;
  login_refused_ = attempt.exchange.command == "AUTH" && attempt.exchange.reply_code >= 500;
  certificate_refused_ =
      attempt.code == CURLE_PEER_FAILED_VERIFICATION || attempt.code == CURLE_SSL_CACERT_BADFILE;
  if (attempt.code == CURLE_OK) return {};

  Close();
  if (attempt.before_data_failed) return before_data.Run();
  const Exchange& exchange = attempt.exchange;
  std::string description = where + ": ";
  if (attempt.code == CURLE_ABORTED_BY_CALLBACK) {
    description += "the exchange timed out after " + std::to_string(limit.count()) + " milliseconds";
  } else {
    AppendPrintable(description,
                    !attempt.error_text.empty() ? attempt.error_text : api.easy_strerror(attempt.code));
  }
  if (!exchange.error_reply.empty()) description += " (the server said: " + exchange.error_reply + ")";
  return Fail(KindOf(attempt.code, exchange), std::move(description));
}

Status SubmitBySmtp(const SmtpSubmission& submission) {
  SmtpConnection connection;
  return connection.Submit(submission);
}

}  // namespace qb
