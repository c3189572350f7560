// Handing a composed message to an SMTP server, on libcurl.
//
// Every exchange is bounded twice: the connection time-out covers reaching
// the server and its greeting, and a limit on the whole exchange covers a
// server that greets and then stalls.  A failure's description names the
// server, curl's reason and, where the server answered with an error, its
// reply; it is fit for one log line (no line breaks, no password).  Its
// kind says what trying again can do:
//
//   kTemporary  the connection was refused, lost or timed out (a server
//               that stalls included), the server's name could not be
//               resolved, or the server answered 4xx; or libcurl could not
//               be loaded ("...: Cannot load libcurl.so.4: ...");
//   kNotFound   the server refused the recipient itself: RCPT TO answered
//               550, 551 or 553 (no such mailbox);
//   kPermanent  any other 5xx answer (a refused login included), an
//               address that cannot be sent to, and whatever else fails
//               (TLS, certificate).
//   kRefusedBySettings  a login over a plain-text connection to a server
//               that is not this machine: the password would cross the
//               network unprotected, so nothing is sent.
//
// The server's certificate and name are always verified, against the
// system's store or the CA file the submission names.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/smtp_addresses.h"
#include "platform/mail_sender.h"
#include "platform/result.h"

namespace qb {

/// How the connection is protected.
enum class SmtpSecurity {
  kNone,      // plain text, as mail between servers on port 25
  kStartTls,  // STARTTLS required; the session fails without it
  kTls,       // TLS from the first byte (port 465)
};

/// One message as it goes over the wire.
struct SmtpSubmission {
  SmtpEndpoint endpoint;
  SmtpSecurity security = SmtpSecurity::kNone;
  /// Logs in when not empty.
  std::string user;
  std::string password;
  /// The CA certificates (PEM) the server's certificate is checked
  /// against; empty: the system's store.
  std::string ca_file;
  /// The name given in EHLO (the domain of the sender's address), so that
  /// the machine's own host name does not leak.
  std::string helo_domain;
  /// Plain addr-specs.
  std::string envelope_from;
  std::vector<std::string> envelope_to;
  /// The message: headers and body, CR LF line ends.  Lines starting with
  /// "." are escaped on the way.
  std::string data;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(8)};
  /// The bound on the whole exchange, connection included.
  std::chrono::milliseconds exchange_limit{std::chrono::seconds(38)};
};

/// One connection to an SMTP server kept across messages: a message to
/// the same server with the same security and login goes over the open
/// connection (a fresh MAIL FROM), anything else over a new one.  A
/// connection the server closed meanwhile is opened again; one that
/// failed is closed, so that a message's failure never reaches the next.
class SmtpConnection {
 public:
  SmtpConnection();
  /// Says QUIT on an open connection.
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  /// Hands `submission.data` to the server for every envelope recipient;
  /// succeeds only when the server accepted the message.  An envelope
  /// address that is not a plain addr-spec, or a login in plain text to
  /// a server off this machine, fails before any connection.
  Status Submit(const SmtpSubmission& submission);
  /// The same, running `before_data` (unless it ran already) once MAIL
  /// FROM is on its way and before any of the data is: it runs while the
  /// server answers the envelope (on a connection that is being opened,
  /// while it opens).  When it fails, the exchange is cut off before the
  /// data, the connection closed, and its failure is the result; when it
  /// throws, the connection is closed and the exception goes on.  When the
  /// submission fails before it ran, it has not run.
  Status Submit(const SmtpSubmission& submission, BeforeDataOnce& before_data);

  /// Ends the connection (QUIT), if one is open.
  void Close();

  /// The connections opened so far, for the tests and benchmarks that
  /// count them.
  int connections_opened() const { return connections_opened_; }
  /// Whether the last submission failed because the server refused the
  /// login.
  bool login_refused() const { return login_refused_; }
  /// Whether the last submission failed because the server's certificate
  /// did not verify (or the CA file could not be read).
  bool certificate_refused() const { return certificate_refused_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  int connections_opened_ = 0;
  bool login_refused_ = false;
  bool certificate_refused_ = false;
};

/// One message over a connection of its own.
Status SubmitBySmtp(const SmtpSubmission& submission);

}  // namespace qb
