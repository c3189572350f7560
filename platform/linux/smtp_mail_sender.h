// SMTP on libcurl: the add-in's message sender, and the plain submission of
// a message that is already composed (the host's own account).
//
// SmtpMailSender composes each message with GMime and hands it to the
// server the configuration names.  Outside text never reaches a header
// raw: an address holding anything but a plain addr-spec is refused, and a
// subject or display name has its line breaks and control characters
// replaced before GMime encodes it (RFC 2047 when it is not ASCII).
//
// Every exchange is bounded twice: the connection time-out covers reaching
// the server and its greeting, and a limit on the whole exchange covers a
// server that greets and then stalls.  A failure's description names the
// server, curl's reason and, where the server answered with an error, its
// reply; it is fit for one log line (no line breaks, no password).
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mail_sender.h"
#include "platform/result.h"

namespace qb {

/// Where an SMTP server listens.
struct SmtpEndpoint {
  /// A host name, an IPv4 address, or an IPv6 address in brackets.
  std::string host;
  int port = 25;
};

/// Reads a server setting: "host" or "host:port" ("[v6 address]:port").
/// The port is `default_port` when the text names none.  A text with
/// anything a URL could read as more than a host (blanks, line breaks,
/// "/", "@", "?", "#", ...) or a port outside 1..65535 is a failure.
Result<SmtpEndpoint> ParseSmtpServer(std::string_view server, int default_port);

/// True for one plain ASCII addr-spec: a dot-atom local part, "@", and a
/// domain of letters, digits, "-" and dots (or a bracketed literal).
/// Nothing else: no display name, no angle brackets, no blanks.
bool IsPlainAddrSpec(std::string_view address);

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
/// succeeds only when the server accepted the message.
Status SubmitBySmtp(const SmtpSubmission& submission);

/// A message the user writes in the desktop host's compose window.
struct UserMessage {
  /// The user's display name (may be empty) and address.
  std::string from_name;
  std::string from_address;
  /// Recipients as typed: separated by "," or ";", each a plain address,
  /// "<address>" or "Name <address>".
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
};

/// Composes `message` with GMime as RFC 5322 text with CR LF line ends:
/// From, To, Cc, Subject, MIME-Version and a text/plain; charset=utf-8
/// body, with the same care for outside text as the add-in's messages get.
/// Date and Message-ID are the submission's business.  A failure names an
/// address that is not a plain addr-spec, or says that no recipient or no
/// sender address is given.
Result<std::string> ComposeUserMessage(const UserMessage& message);

/// The add-in's sender: composes with GMime, submits with curl.
///
/// The message gets From (the caller's address list as an RFC 5322 mailbox
/// list, or the configured sender address when the caller gives none), a
/// Sender with the first address when From holds several, To, Subject,
/// Date, Message-ID (in the domain of the first From address, after the
/// mail's Message-ID prefix when it has one), Reply-To
/// (the configured reply address, its one display name on each of its
/// addresses), MIME-Version, Auto-Submitted when asked, and a
/// text/plain; charset=utf-8 body (7bit when it can be, else
/// quoted-printable).  The envelope sender is the first From address, the
/// envelope recipient the To address; the EHLO name is the envelope
/// sender's domain.
class SmtpMailSender final : public MailSender {
 public:
  /// What makes one message unique: its date and the local part of its
  /// Message-ID.
  struct Stamp {
    std::time_t date = 0;
    std::string unique;
  };
  using StampSource = std::function<Stamp()>;

  /// How long a whole exchange may take beyond the connection time-out.
  static constexpr std::chrono::seconds kDefaultExchangeAllowance{30};

  /// `stamps` gives each message's date and unique part; by default the
  /// current time and 32 random hexadecimal digits.
  explicit SmtpMailSender(std::chrono::milliseconds exchange_allowance = kDefaultExchangeAllowance,
                          StampSource stamps = {});

  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail) override;

 private:
  std::chrono::milliseconds exchange_allowance_;
  StampSource stamps_;
};

}  // namespace qb
