/*
 * Logs in to an IMAP server through libcurl, then speaks the protocol itself over the connection
 * curl leaves open. Open() wraps the curl handle in a CurlStream and gives that to an
 * ImapConnection. Commands go out through Send(); answers come in by Receive(), pass into framer_,
 * and leave it as whole responses through Buffered() and NextResponse(), to be sorted by kind and
 * tag. One command runs at a time, and idle_tag_ marks an open IDLE, which has to end before Run()
 * accepts another command. broken_ is final: nothing here resets it.
 */
#include "platform/linux/imap_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/linux/curl_support.h"
#include "platform/text.h"

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes taken from the socket in one Receive before handing them on.
constexpr std::size_t kReceiveChunk = 1u << 20;
// How long a goodbye may take.
constexpr milliseconds kLogoutWait{2000};
// Server text in a description: one line, bounded.
constexpr std::size_t kMaxServerText = 300;

std::string Bounded(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kMaxServerText)));
}

// Returns what poll(2) returns: above 0 when ready, 0 on time-out, below 0 on an error left in
// errno. The end is fixed once, so a signal that interrupts the wait (EINTR) restarts it with the
// time left and not with the full wait. The clamp to 0 matters because poll takes a negative
// time-out as "wait for ever".
int PollFor(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  const auto end = Steady::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Steady::now());
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

// The bytes of a connection curl opened and logged in.
class CurlStream final : public ImapStream {
 public:
  CurlStream(curl::Easy easy, curl_socket_t socket, std::string server)
      : easy_(std::move(easy)), socket_(socket), server_(std::move(server)) {}

  // curl says LOGOUT on cleanup and waits for the answer; the socket is
  // shut first so that a server gone quiet cannot hold us there.
  ~CurlStream() override { ::shutdown(socket_, SHUT_RDWR); }

  // The limit covers the whole call, but it is looked at only when curl cannot take more. curl may
  // accept part of the bytes: of 100 it takes 60, remove_prefix leaves 40, and the loop offers
  // those next.
  Status Send(std::string_view bytes, milliseconds limit) override {
    const auto end = Steady::now() + limit;
    while (!bytes.empty()) {
      std::size_t sent = 0;
      const CURLcode code = curl::Api().easy_send(easy_.get(), bytes.data(), bytes.size(), &sent);
      if (code == CURLE_OK) {
        bytes.remove_prefix(sent);
        continue;
      }
      if (code != CURLE_AGAIN) return Lost(curl::Api().easy_strerror(code));
      const auto left = std::chrono::duration_cast<milliseconds>(end - Steady::now());
      if (left.count() <= 0 || PollFor(socket_, POLLOUT, left) <= 0) {
        return Fail(FailureKind::kTemporary, "The IMAP server " + server_ + " takes no more data");
      }
    }
    return {};
  }

  // An empty string means that nothing came in time; a close or an error is a failure. curl is
  // asked before the socket is polled, because TLS may hold decrypted bytes that poll cannot see.
  Result<std::string> Receive(milliseconds wait) override {
    std::string received;
    char buffer[64 * 1024];
    const auto end = Steady::now() + wait;
    // The size is checked before each read, so the result can pass kReceiveChunk by almost one
    // buffer: 1048575 bytes held plus 65536 read makes 1114111.
    while (received.size() < kReceiveChunk) {
      std::size_t n = 0;
      const CURLcode code = curl::Api().easy_recv(easy_.get(), buffer, sizeof buffer, &n);
      if (code == CURLE_OK) {
        if (n == 0) {
          if (!received.empty()) break;  // what came before the close counts first
          return Fail(FailureKind::kTemporary, "The IMAP server " + server_ + " closed the connection");
        }
        received.append(buffer, n);
        continue;
      }
      if (code != CURLE_AGAIN) {
        // As with a close, bytes already read are handed on first, and the error is left to a
        // later call.
        if (!received.empty()) break;
        return Lost(curl::Api().easy_strerror(code)).failure();
      }
      if (!received.empty()) break;
      const auto left = std::chrono::duration_cast<milliseconds>(end - Steady::now());
      // The cast cuts towards zero, so 0.3 ms past the end still counts as 0 and passes. That
      // gives a wait of 0, as TakeIdleResponses() uses, its one look at the socket. When the
      // socket is readable but curl still says CURLE_AGAIN, as with part of a TLS record, the loop
      // goes on until the time is up.
      if (left.count() < 0) break;
      const int ready = PollFor(socket_, POLLIN, left);
      if (ready < 0) return Lost(std::strerror(errno)).failure();
      if (ready == 0) break;
    }
    return received;
  }

  int fd() const override { return static_cast<int>(socket_); }

 private:
  Status Lost(const char* why) const {
    return Fail(FailureKind::kTemporary, "The connection to the IMAP server " + server_ + " was lost: " + why);
  }

  // Owns the connection, socket included. socket_ is only borrowed for polling and for the
  // shutdown, and must not be closed here. Members are destroyed after the destructor's body,
  // which is what puts the shutdown before curl's cleanup.
  curl::Easy easy_;
  curl_socket_t socket_;
  std::string server_;
};

// The kind of a failed connect: what trying again later can mend.
FailureKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_AGAIN:
      return FailureKind::kTemporary;
    // Refused logins, bad certificates and a missing STARTTLS land here: the same settings would
    // meet the same answer again.
    default:
      return FailureKind::kPermanent;
  }
}

// Prefers the text curl wrote for this attempt and falls back to the general one for the code when
// error_text is empty. The user name may appear in the result, the secret is not passed in.
std::string ConnectProblem(CURLcode code, const ImapEndpoint& endpoint, const char* error_text) {
  const std::string detail = error_text[0] ? error_text : curl::Api().easy_strerror(code);
  const std::string server = Describe(endpoint);
  switch (code) {
    case CURLE_LOGIN_DENIED:
      return "The IMAP server " + server + " refused the login of " + endpoint.user +
             " (check the user and the password or token)";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "The certificate of the IMAP server " + server + " does not verify: " + Bounded(detail);
    case CURLE_SSL_CACERT_BADFILE:
      return "The CA file " + endpoint.ca_file + " cannot be used: " + Bounded(detail);
    case CURLE_USE_SSL_FAILED:
      return "The IMAP server " + server + " does not offer STARTTLS";
    default:
      return "Cannot connect to the IMAP server " + server + ": " + Bounded(detail);
  }
}

// Keeps arguments out of failure texts: "SELECT INBOX" gives "SELECT", and "UID FETCH 1:5 FLAGS"
// gives "UID FETCH", since "UID" alone would not tell which command it was. Without a blank the
// whole command is the name.
std::string CommandName(std::string_view command) {
  const auto blank = command.find(' ');
  std::string name(command.substr(0, blank));
  if (name == "UID" && blank != std::string_view::npos) {
    const auto second = command.substr(blank + 1);
    name += " " + std::string(second.substr(0, second.find(' ')));
  }
  return name;
}

}  // namespace

std::string Describe(const ImapEndpoint& endpoint) { return endpoint.host + ":" + std::to_string(endpoint.port); }

Result<std::unique_ptr<ImapConnection>> ImapConnection::Open(const ImapEndpoint& endpoint, const ImapSecret& secret,
                                                             ImapTimeouts timeouts, ImapLimits limits) {
  const std::string server = Describe(endpoint);
  // Checked before curl is started, so a refused setting causes no network traffic at all.
  if (endpoint.security == ImapSecurity::kNone && !IsLoopbackHost(endpoint.host)) {
    return Fail(FailureKind::kRefusedBySettings,
                "A login in plain text to the IMAP server " + server +
                    " is refused: the password would cross the network unprotected (use security tls or starttls)");
  }
  if (Status loaded = curl::EnsureInitialized(); !loaded) {
    return Fail(loaded.kind(), "Cannot connect to the IMAP server " + server + ": " + loaded.description());
  }
  const curl::Functions& api = curl::Api();
  curl::Easy easy(api.easy_init());
  if (!easy) return Fail("Cannot connect to the IMAP server " + server + ": curl could not start");
  CURL* e = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url = std::string(endpoint.security == ImapSecurity::kTls ? "imaps://" : "imap://") +
                          endpoint.host + ":" + std::to_string(endpoint.port) + "/";
  api.easy_setopt(e, CURLOPT_URL, url.c_str());
  api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "imap,imaps");
  // Keeps curl from using signals for its time-outs, which would disturb other threads of the
  // process.
  api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  api.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // This option counts whole seconds: 1500 ms becomes 1, and 400 ms, which would be cut to 0, is
  // raised to 1.
  api.easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                  static_cast<long>(std::max<long long>(
                      1, std::chrono::duration_cast<std::chrono::seconds>(timeouts.connect).count())));
  // Makes easy_perform stop once connected and logged in, leaving the connection open for
  // easy_send and easy_recv.
  api.easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  api.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!endpoint.ca_file.empty()) api.easy_setopt(e, CURLOPT_CAINFO, endpoint.ca_file.c_str());
  // CURLUSESSL_ALL makes curl fail when STARTTLS is not granted, where a weaker level would go on
  // in plain text. For kTls the imaps scheme has already asked for TLS, so nothing is to be
  // upgraded.
  const curl_usessl use_ssl = endpoint.security == ImapSecurity::kStartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE;
  api.easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(use_ssl));
  api.easy_setopt(e, CURLOPT_USERNAME, endpoint.user.c_str());
  // The token wins when both are filled in; the password is then not handed to curl.
  if (!secret.oauth2_token.empty()) {
    api.easy_setopt(e, CURLOPT_XOAUTH2_BEARER, secret.oauth2_token.c_str());
  } else {
    api.easy_setopt(e, CURLOPT_PASSWORD, secret.password.c_str());
  }
  const CURLcode code = api.easy_perform(e);
  // curl keeps its copies of the secret until the handle goes; they are
  // of no use once logged in.
  api.easy_setopt(e, CURLOPT_PASSWORD, "");
  api.easy_setopt(e, CURLOPT_XOAUTH2_BEARER, "");
  if (code != CURLE_OK) return Fail(KindOf(code), ConnectProblem(code, endpoint, error_text));
  curl_socket_t socket = CURL_SOCKET_BAD;
  // The login may succeed and the server hang up straight after, in which case curl has no live
  // socket to report.
  if (api.easy_getinfo(e, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    return Fail(FailureKind::kTemporary, "The IMAP server " + server + " closed the connection after the login");
  }
  auto stream = std::make_unique<CurlStream>(std::move(easy), socket, server);
  return std::make_unique<ImapConnection>(std::move(stream), server, timeouts, limits);
}

ImapConnection::ImapConnection(std::unique_ptr<ImapStream> stream, std::string server, ImapTimeouts timeouts,
                               ImapLimits limits)
    : stream_(std::move(stream)), server_(std::move(server)), timeouts_(timeouts), framer_(limits) {}

// Does not call Logout(): an owner that wants a proper goodbye calls it first.
ImapConnection::~ImapConnection() = default;

int ImapConnection::fd() const { return broken_ || !stream_ ? -1 : stream_->fd(); }

std::string ImapConnection::NextTag() { return "qb" + std::to_string(++tag_counter_); }

// Clearing idle_tag_ makes idling() false, so a later EndIdle() returns at once and does not write
// DONE to a dead stream.
Failure ImapConnection::Break(Failure failure) {
  broken_ = true;
  idle_tag_.clear();
  return failure;
}

// Any failure breaks the connection, because part of a line may have gone out and the next command
// would be read as its continuation.
Status ImapConnection::Send(std::string_view bytes) {
  if (Status sent = stream_->Send(bytes, timeouts_.response); !sent.ok()) return Break(sent.failure());
  return {};
}

// Takes from framer_ without touching the network; an empty optional means more bytes are needed.
// Since a BYE turns into a failure here, no handler or reply ever sees one.
Result<std::optional<ImapResponse>> ImapConnection::Buffered() {
  auto next = framer_.Next();
  if (!next.ok()) return Break(next.failure());
  if (next.value() && next.value()->kind == ImapResponse::Kind::kUntagged && next.value()->IsStatus("BYE")) {
    // The server is about to close: nothing more will come.
    return Break(Fail(FailureKind::kTemporary,
                      "The IMAP server " + server_ + " ended the connection: " + Bounded(next.value()->text)));
  }
  return std::move(next.value());
}

Result<ImapResponse> ImapConnection::NextResponse() {
  for (;;) {
    auto buffered = Buffered();
    if (!buffered.ok()) return buffered.failure();
    if (buffered.value()) return std::move(*buffered.value());
    // The time-out starts anew with each read, so it limits silence and not the length of an
    // answer: a long FETCH may run for minutes while bytes keep coming.
    auto bytes = stream_->Receive(timeouts_.response);
    if (!bytes.ok()) return Break(bytes.failure());
    if (bytes.value().empty()) {
      return Break(Fail(FailureKind::kTemporary,
                        "The IMAP server " + server_ + " did not answer within " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeouts_.response).count()) +
                            " seconds"));
    }
    framer_.Feed(bytes.value());
  }
}

// After a handler fails, reading still goes on to the tagged end. Otherwise the rest of this
// answer would be taken for part of the next command's, and the connection would be of no more
// use. The handler's first failure is returned then; NO and BAD are not failures here, so callers
// check `done`.
Status ImapConnection::ReadUntilTagged(const std::string& tag, const UntaggedHandler& on_untagged,
                                       ImapResponse* done) {
  Status first;
  for (;;) {
    auto response = NextResponse();
    if (!response.ok()) return response.failure();
    ImapResponse& r = response.value();
    switch (r.kind) {
      case ImapResponse::Kind::kTagged:
        if (r.tag != tag) continue;  // a stray end: not ours
        if (done) *done = std::move(r);
        return first;
      case ImapResponse::Kind::kContinuation:
        // Nothing of ours waits for it: the server and we are out of step.
        return Break(Fail("The IMAP server " + server_ + " asked for data no command sends"));
      case ImapResponse::Kind::kUntagged:
        if (on_untagged && first.ok()) {
          Status handled = on_untagged(std::move(r));
          if (!handled.ok()) first = std::move(handled);
        }
        continue;
    }
  }
}

// Sorts by the response code in the answer: NO [TRYCREATE] is kNotFound, NO [INUSE] is kTemporary,
// and one without a listed code is kPermanent. It does not break the connection, since a refused
// command leaves the stream in step.
Failure ImapConnection::Refusal(std::string_view command, const ImapResponse& done) const {
  const std::string code = done.CodeName();
  FailureKind kind = FailureKind::kPermanent;
  if (code == "TRYCREATE" || code == "NONEXISTENT") kind = FailureKind::kNotFound;
  if (code == "UNAVAILABLE" || code == "INUSE" || code == "LIMIT" || code == "SERVERBUG") kind = FailureKind::kTemporary;
  return Fail(kind, "The IMAP server " + server_ + " refused " + CommandName(command) + ": " + done.status + " " +
                        Bounded(done.text));
}

Status ImapConnection::Run(std::string_view command, const UntaggedHandler& on_untagged) {
  if (broken_) return Fail(FailureKind::kTemporary, "The connection to the IMAP server " + server_ + " is lost");
  // During IDLE the server expects only DONE, so another command must wait for EndIdle().
  if (idling()) return Fail("The IMAP connection to " + server_ + " is idling");
  const std::string tag = NextTag();
  std::string line = tag + " ";
  line += command;
  line += "\r\n";
  if (Status sent = Send(line); !sent.ok()) return sent;
  ImapResponse done;
  if (Status read = ReadUntilTagged(tag, on_untagged, &done); !read.ok()) return read;
  if (!done.IsStatus("OK")) return Refusal(command, done);
  return {};
}

Result<ImapReply> ImapConnection::Run(std::string_view command) {
  ImapReply reply;
  // Capturing `reply` by reference is sound because the handler is called only before this Run()
  // returns.
  Status run = Run(command, [&reply](ImapResponse&& r) {
    reply.untagged.push_back(std::move(r));
    return Status();
  });
  if (!run.ok()) return run.failure();
  return reply;
}

// Works in two steps, as the server must agree to the size before the data follows. For the
// literal "hello" the first line ends in " {5}"; after the continuation come "hello", the tail and
// a line end that the 5 does not count.
Result<ImapReply> ImapConnection::RunWithLiteral(std::string_view head, std::string_view literal,
                                                 std::string_view tail) {
  if (broken_) return Fail(FailureKind::kTemporary, "The connection to the IMAP server " + server_ + " is lost");
  if (idling()) return Fail("The IMAP connection to " + server_ + " is idling");
  const std::string tag = NextTag();
  std::string line = tag + " ";
  line += head;
  line += " {" + std::to_string(literal.size()) + "}\r\n";
  if (Status sent = Send(line); !sent.ok()) return sent.failure();
  ImapReply reply;
  for (;;) {
    auto response = NextResponse();
    if (!response.ok()) return response.failure();
    ImapResponse& r = response.value();
    if (r.kind == ImapResponse::Kind::kContinuation) break;
    // The server may turn the command down before the data. The literal must not be sent then, as
    // its bytes would be read as commands.
    if (r.kind == ImapResponse::Kind::kTagged && r.tag == tag) return Refusal(head, r);
    if (r.kind == ImapResponse::Kind::kUntagged) reply.untagged.push_back(std::move(r));
  }
  std::string rest(literal);
  rest += tail;
  rest += "\r\n";
  if (Status sent = Send(rest); !sent.ok()) return sent.failure();
  Status read = ReadUntilTagged(tag,
                                [&reply](ImapResponse&& r) {
                                  reply.untagged.push_back(std::move(r));
                                  return Status();
                                },
                                &reply.done);
  if (!read.ok()) return read.failure();
  if (!reply.done.IsStatus("OK")) return Refusal(head, reply.done);
  return reply;
}

const std::set<std::string>& ImapConnection::capabilities() {
  if (capabilities_asked_) return capabilities_;
  // Set before asking, so a failed request is not repeated and the set stays empty. The first call
  // therefore belongs outside IDLE, where Run() would refuse it.
  capabilities_asked_ = true;
  Run("CAPABILITY", [this](ImapResponse&& r) {
    if (r.name != "CAPABILITY") return Status();
    for (const ImapItem& item : r.items) {
      capabilities_.insert(UpperCase(item.text));
    }
    return Status();
  }).Ignore();  // a server that will not say offers nothing beyond IMAP4rev1
  return capabilities_;
}

Status ImapConnection::StartIdle() {
  if (broken_) return Fail(FailureKind::kTemporary, "The connection to the IMAP server " + server_ + " is lost");
  if (idling()) return {};
  const std::string tag = NextTag();
  if (Status sent = Send(tag + " IDLE\r\n"); !sent.ok()) return sent;
  for (;;) {
    auto response = NextResponse();
    if (!response.ok()) return response.failure();
    const ImapResponse& r = response.value();
    if (r.kind == ImapResponse::Kind::kContinuation) {
      // Set only on the go-ahead, so a refused or failed IDLE leaves idling() false. The tag is
      // kept because the end of the IDLE will carry it.
      idle_tag_ = tag;
      return {};
    }
    if (r.kind == ImapResponse::Kind::kTagged && r.tag == tag) return Refusal("IDLE", r);
  }
}

// Alternates between emptying framer_ and reading without a wait until both have nothing more. The
// server may end the IDLE on the way and the call still succeed, so the caller checks idling()
// afterwards.
Result<std::vector<ImapResponse>> ImapConnection::TakeIdleResponses() {
  std::vector<ImapResponse> taken;
  if (broken_) return Fail(FailureKind::kTemporary, "The connection to the IMAP server " + server_ + " is lost");
  for (;;) {
    auto buffered = Buffered();
    if (!buffered.ok()) return buffered.failure();
    if (buffered.value()) {
      ImapResponse& r = *buffered.value();
      if (r.kind == ImapResponse::Kind::kTagged && r.tag == idle_tag_) {
        // The server ended the IDLE itself; the owner starts it again.
        idle_tag_.clear();
        if (!r.IsStatus("OK")) return Refusal("IDLE", r);
        continue;
      }
      if (r.kind == ImapResponse::Kind::kUntagged) taken.push_back(std::move(r));
      continue;
    }
    auto bytes = stream_->Receive(milliseconds(0));
    if (!bytes.ok()) return Break(bytes.failure());
    if (bytes.value().empty()) return taken;
    framer_.Feed(bytes.value());
  }
}

Status ImapConnection::EndIdle(const UntaggedHandler& on_untagged) {
  if (!idling()) return {};
  // Taken out before sending, so idling() is false whatever happens next. DONE has no tag of its
  // own; the answer to it bears the tag of the IDLE command.
  const std::string tag = std::exchange(idle_tag_, std::string());
  if (Status sent = Send("DONE\r\n"); !sent.ok()) return sent;
  ImapResponse done;
  if (Status read = ReadUntilTagged(tag, on_untagged, &done); !read.ok()) return read;
  if (!done.IsStatus("OK")) return Refusal("IDLE", done);
  return {};
}

void ImapConnection::Logout() {
  if (broken_) return;
  // Only ever shortens the wait: 60000 ms becomes 2000, while 500 stays 500. It applies to each
  // read, so ending an IDLE and logging out may each take that long.
  timeouts_.response = std::min(timeouts_.response, kLogoutWait);
  // Has to come first, since Run() refuses to work while idling. It may itself break the
  // connection, hence the second look at broken_.
  if (idling()) EndIdle().Ignore();
  // The BYE it brings breaks the connection, as it should.
  if (!broken_) Run("LOGOUT", {}).Ignore();
  broken_ = true;
}

}  // namespace qb
