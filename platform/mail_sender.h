// Submits one plain-text message to an SMTP server.
//
// The configuration carries the submission settings the add-in sets on
// every message it sends (challenge, final confirmation, error report);
// the message carries its header values and body.  The sender composes
// the message (no CR or LF of any field reaches a header line unescaped)
// and hands it to the server; the outcome is success or a failure whose
// description says why (unreachable, refused, timed out, bad address).
#pragma once

#include <functional>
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

/// The caller's work that must be done before a message can reach the
/// server, done while the server answers the envelope (MAIL FROM, RCPT
/// TO, DATA) rather than before the exchange begins, with whatever else
/// the caller may as well do meanwhile.  A failure means the message must
/// not be sent.
using BeforeData = std::function<Status()>;

/// Runs a BeforeData at most once and keeps what it gave.
class BeforeDataOnce {
 public:
  /// `work` may be empty (nothing to do: success); it must outlive this.
  explicit BeforeDataOnce(const BeforeData& work) : work_(work) {}
  BeforeDataOnce(const BeforeDataOnce&) = delete;
  BeforeDataOnce& operator=(const BeforeDataOnce&) = delete;

  /// Runs the work the first time; every call gives its result (a failure
  /// after work that threw).
  Status Run() {
    if (!ran_) {
      ran_ = true;
      if (work_) {
        result_ = Fail("The work before the message's data did not finish.");
        result_ = work_();
      }
    }
    return result_;
  }
  bool ran() const { return ran_; }

 private:
  const BeforeData& work_;
  bool ran_ = false;
  Status result_;
};

/// Sends mail by SMTP.
class MailSender {
 public:
  virtual ~MailSender() = default;
  /// Hands `mail` to the server.  `before_data`, when given, is run exactly
  /// once before Send returns: after the server was asked to take the
  /// message and before any of the message's data goes to it, so that it
  /// overlaps the server's answers; or, when sending fails before that
  /// point, then, and the sending's failure is the result.  When it fails,
  /// none of the message is sent and its failure is the result; when it
  /// throws, none is sent either, and the exception reaches the caller.
  /// Its time counts toward the exchange's limit.
  virtual Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                      const BeforeData& before_data = {}) = 0;
};

}  // namespace qb
