/*
 * Builds one plain message from the caller's text and the account settings and hands it straight
 * to the mail sender. It neither asks ServerGivenUp first nor reports to NoteServerAnswer, so it
 * leaves the run's send counts untouched.
 */
#include "mail/error_report.h"

#include "lists/address.h"
#include "mail/submission.h"
#include "mail/tags.h"

namespace qb {

void SendErrorReport(Context& ctx, std::string_view text) {
  const LoadedSettings& s = ctx.Settings;
  OutgoingMail mail;
  mail.to = FirstAddr(s.own_addresses);
  mail.from = s.own_addresses;
  mail.subject = std::string(kErrorReportSubject);
  mail.text_body = JoinBodyLines({
      "Mailbox SMTP: " + s.own_addresses,
      "",
      "While processing message sent from: " + ctx.SenderAddress,
      "",
      "ERROR: " + std::string(text),
      "",
      "PKEY: " + s.personal_key,
      "Display Name: " + s.display_name,
  });
  ctx.services.mail_sender.Send(SubmissionSettings(ctx, kReportTimeoutSeconds), mail).Ignore();
}

}  // namespace qb
