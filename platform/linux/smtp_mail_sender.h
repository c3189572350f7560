// The add-in's message sender on Linux: composes each message with GMime
// (message_composer.h) and hands it to the server the configuration names
// over SMTP (smtp_transport.h), whose failures it passes on with their
// description and kind.
#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/message_composer.h"
#include "platform/mail_sender.h"
#include "platform/result.h"

namespace qb {

/// The envelope sender is the first From address, the envelope recipient
/// the To address; the EHLO name is the envelope sender's domain.  The
/// connection time-out is the configuration's, and the whole exchange may
/// take the exchange allowance beyond it.
class SmtpMailSender final : public MailSender {
 public:
  using Stamp = MessageStamp;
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
