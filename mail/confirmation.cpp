#include "mail/confirmation.h"

#include "lists/address.h"
#include "logs/log_buffer.h"
#include "mail/submission.h"
#include "mail/tags.h"

namespace qb {

std::string SendConfirmation(Context& ctx) {
  OutgoingMail mail;
  mail.to = ctx.SenderAddress;
  mail.from = FirstAddr(ctx.Settings.own_addresses);
  mail.subject = std::string(kConfirmationTag) + ": " + ctx.SenderAddress;
  mail.text_body = JoinBodyLines({
      "Dear sender:",
      "Thanks for helping us fight SPAM! Your confirmation was received and your e-mail address is "
      "now authorized!",
      "",
      "IMPORTANT: Don't forget to send your original message again (remember, the original one "
      "was not delivered)!",
      "",
      "Thanks again,",
      "",
      " -" + ctx.Settings.display_name,
      "",
      "===================",
      "* P.S. This message was auto-generated and does not require a reply.",
  });
  mail.auto_replied = true;

  const Status sent =
      ctx.services.mail_sender.Send(SubmissionSettings(ctx, kReportTimeoutSeconds), mail);
  if (!sent) LogText(ctx, " |#! SendConfirmation: " + sent.description());
  return std::string(kStatusSent);
}

}  // namespace qb
