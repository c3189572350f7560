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
//               resolved, or the server answered 4xx;
//   kNotFound   the server refused the recipient itself: RCPT TO answered
//               550, 551 or 553 (no such mailbox);
//   kPermanent  any other 5xx answer (a refused login included), an
//               address that cannot be sent to, and whatever else fails
//               (TLS, certificate).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/smtp_addresses.h"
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

/// Hands `submission.data` to the server for every envelope recipient;
/// succeeds only when the server accepted the message.  An envelope
/// address that is not a plain addr-spec fails before any connection.
Status SubmitBySmtp(const SmtpSubmission& submission);

}  // namespace qb
