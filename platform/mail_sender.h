// Submits one plain-text message to an SMTP server.
//
// The configuration carries the submission settings the add-in sets on
// every message it sends (challenge, final confirmation, error report);
// the message carries its header values and body.  The sender composes
// the message (no CR or LF of any field reaches a header line unescaped)
// and hands it to the server; the outcome is success or a failure whose
// description says why (unreachable, refused, timed out, bad address).
#pragma once

#include <string>

#include "platform/result.h"

namespace qb {

/// The submission settings of one message.
struct SmtpConfiguration {
  /// The server: a host name, or "host:port".
  std::string smtp_server;
  /// The port used when the server names none.
  int smtp_server_port = 25;
  /// Seconds to wait for the server to answer.
  int smtp_connection_timeout = 8;
  /// "Display Name <address>": the Reply-To of the message.
  std::string send_user_reply_email_address;
  /// "Display Name <address>": the sender of the message.
  std::string send_email_address;
};

/// One outgoing plain-text message.
struct OutgoingMail {
  std::string to;
  std::string from;
  std::string subject;
  /// Lines joined by CR LF.
  std::string text_body;
  /// Marks an automatic reply (Auto-Submitted: auto-replied), so that
  /// other responders do not answer it.
  bool auto_replied = false;
  /// When not empty, begins the Message-ID (then a dot and the unique
  /// part), so that a report returning only the headers still shows it.
  /// Hexadecimal digits only.
  std::string message_id_prefix;
};

/// Sends mail by SMTP.
class MailSender {
 public:
  virtual ~MailSender() = default;
  virtual Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail) = 0;
};

}  // namespace qb
