// One logged-in connection to an IMAP server, and the small command layer
// over it: tagged commands, their untagged responses, literals both ways,
// IDLE, and time-outs.
//
// libcurl opens the connection (CURLOPT_CONNECT_ONLY on an imap:// or
// imaps:// URL): the TCP connection, TLS from the first byte or by
// STARTTLS, the certificate and host-name check against the system's
// store or a CA file, the greeting, CAPABILITY and the login (AUTH PLAIN
// or LOGIN with a password, XOAUTH2 with a bearer token).  Then curl
// hands the connection over, and the commands here go through
// curl_easy_send and curl_easy_recv, tagged "qb1", "qb2", ... (curl's own
// tags are a letter and three digits).
//
// Failures carry their kind (platform/result.h): a lost connection, a
// time-out, the server's BYE or an [UNAVAILABLE] answer are temporary;
// a login or certificate refused, NO and BAD are permanent; NO with
// [TRYCREATE] or [NONEXISTENT] is "not found".  After a temporary failure
// or a stream that cannot be read, the connection is broken(): every
// later command fails at once, and the owner opens a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/imap_response.h"
#include "platform/linux/smtp_addresses.h"
#include "platform/result.h"

namespace qb {

/// How the connection is protected.
enum class ImapSecurity {
  kTls,       ///< TLS from the first byte (imaps, port 993)
  kStartTls,  ///< STARTTLS required; the connection fails without it (port 143)
  kNone,      ///< plain text: only for a server on this machine
};

/// Where the account is, and who logs in.
struct ImapEndpoint {
  /// A host name, an IPv4 address, or an IPv6 address in brackets.
  std::string host;
  int port = 993;
  ImapSecurity security = ImapSecurity::kTls;
  std::string user;
  /// A file of CA certificates (PEM) the server's must chain to; empty
  /// for the system's store.
  std::string ca_file;

  bool operator==(const ImapEndpoint&) const = default;
};

/// What proves the login: a password, or an OAuth 2.0 access token.
struct ImapSecret {
  std::string password;
  std::string oauth2_token;
};

/// How long the connection waits.
struct ImapTimeouts {
  /// Reaching the server, TLS, greeting and login.
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  /// Silence while a command waits for its answer.
  std::chrono::milliseconds response{std::chrono::seconds(60)};
};

/// "host:port" (the host as given), for descriptions.
std::string Describe(const ImapEndpoint& endpoint);

/// The bytes to and from the server; the connection's only I/O.
class ImapStream {
 public:
  virtual ~ImapStream() = default;
  /// Sends all of `bytes`, waiting at most `limit` for the network.
  virtual Status Send(std::string_view bytes, std::chrono::milliseconds limit) = 0;
  /// What has arrived, waiting up to `wait` for the first byte; empty
  /// when nothing came in time.  A failure when the connection closed or
  /// broke.
  virtual Result<std::string> Receive(std::chrono::milliseconds wait) = 0;
  /// The socket, for poll(2) or a QSocketNotifier (readable: Receive has
  /// something, or TLS wants to look).
  virtual int fd() const = 0;
};

/// A command's answer: the untagged responses it brought, and its end.
struct ImapReply {
  std::vector<ImapResponse> untagged;
  ImapResponse done;
};

class ImapConnection {
 public:
  /// Connects and logs in with curl.  A refused login or certificate, a
  /// server that does not offer STARTTLS when asked for it, or a plain
  /// text login to a server off this machine are permanent failures (the
  /// last "refused by settings"); an unreachable server is temporary, and
  /// so is a libcurl that cannot be loaded ("Cannot connect to the IMAP
  /// server HOST:PORT: Cannot load libcurl.so.4: ...").
  static Result<std::unique_ptr<ImapConnection>> Open(const ImapEndpoint& endpoint, const ImapSecret& secret,
                                                      ImapTimeouts timeouts = {}, ImapLimits limits = {});

  /// Commands over a stream that is logged in already (tests give a fake).
  ImapConnection(std::unique_ptr<ImapStream> stream, std::string server, ImapTimeouts timeouts = {},
                 ImapLimits limits = {});
  ~ImapConnection();
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  /// Called with each untagged response as it arrives; a failure it
  /// returns ends the command (the rest of its answer is read and
  /// dropped).
  using UntaggedHandler = std::function<Status(ImapResponse&&)>;

  /// Sends `command` (without tag and line end) and reads up to its
  /// tagged end; untagged responses go to `on_untagged`.  OK is success;
  /// NO and BAD are failures carrying the server's text.
  Status Run(std::string_view command, const UntaggedHandler& on_untagged);
  /// The same, keeping the untagged responses.
  Result<ImapReply> Run(std::string_view command);
  /// A command with one literal: `head` + " {n}", then, once the server
  /// asks for it, `literal` and `tail` (APPEND).
  Result<ImapReply> RunWithLiteral(std::string_view head, std::string_view literal, std::string_view tail = {});

  /// The server's capabilities (upper case), asked once after the login.
  const std::set<std::string>& capabilities();
  bool Has(std::string_view capability) { return capabilities().count(std::string(capability)) > 0; }

  /// Enters IDLE: sends it and waits for the server's go-ahead.
  Status StartIdle();
  /// While idling: the untagged responses that have arrived, without
  /// waiting.  A failure when the connection closed or broke.
  Result<std::vector<ImapResponse>> TakeIdleResponses();
  /// Leaves IDLE (DONE) and reads up to the IDLE command's end; untagged
  /// responses on the way go to `on_untagged`.
  Status EndIdle(const UntaggedHandler& on_untagged = {});
  bool idling() const { return !idle_tag_.empty(); }

  /// Says LOGOUT, briefly waiting; the connection is broken after it.
  void Logout();

  /// The socket to poll; -1 once broken.
  int fd() const;
  bool broken() const { return broken_; }
  /// "host:port", for descriptions.
  const std::string& server() const { return server_; }

 private:
  std::string NextTag();
  /// Marks the connection broken and gives `failure` back.
  Failure Break(Failure failure);
  Status Send(std::string_view bytes);
  /// The next whole response received already, if any.  A BYE, or a
  /// stream out of step, breaks the connection.
  Result<std::optional<ImapResponse>> Buffered();
  /// The next response, waiting at most the response time-out.
  Result<ImapResponse> NextResponse();
  /// Reads responses up to the one tagged `tag`.
  Status ReadUntilTagged(const std::string& tag, const UntaggedHandler& on_untagged, ImapResponse* done);
  /// A failure for a tagged NO or BAD.
  Failure Refusal(std::string_view command, const ImapResponse& done) const;

  std::unique_ptr<ImapStream> stream_;
  std::string server_;
  ImapTimeouts timeouts_;
  ImapFramer framer_;
  unsigned tag_counter_ = 0;
  bool broken_ = false;
  bool capabilities_asked_ = false;
  std::set<std::string> capabilities_;
  std::string idle_tag_;
};

}  // namespace qb
