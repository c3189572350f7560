#include "platform/linux/smtp_mail_sender.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/linux/smtp_addresses.h"
#include "platform/linux/smtp_transport.h"
#include "platform/linux/system.h"

namespace qb {
namespace {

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

SmtpMailSender::SmtpMailSender(std::chrono::milliseconds exchange_allowance, StampSource stamps)
    : exchange_allowance_(exchange_allowance), stamps_(stamps ? std::move(stamps) : StampSource(RandomStamp)) {}

Status SmtpMailSender::Send(const SmtpConfiguration& configuration, const OutgoingMail& mail) {
  auto endpoint = ParseSmtpServer(configuration.smtp_server, configuration.smtp_server_port);
  if (!endpoint) return endpoint.failure();
  auto composed = ComposeOutgoingMail(configuration, mail, stamps_());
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
