/*
 * Holds what the senders share: settings built anew for each send, the body form, and a count kept
 * in ctx.ThisRun that ServerGivenUp reads and NoteServerAnswer updates after a send.
 */
#include "mail/submission.h"

#include "lists/address.h"
#include "platform/text_files.h"

namespace qb {

SmtpConfiguration SubmissionSettings(const Context& ctx, int timeout_seconds) {
  const LoadedSettings& s = ctx.Settings;
  const std::string sender = s.display_name + " <" + FirstAddr(s.own_addresses) + ">";
  SmtpConfiguration c;
  c.smtp_server = s.smtp_server;
  c.smtp_server_port = 25;
  c.smtp_connection_timeout = timeout_seconds;
  c.send_user_reply_email_address = sender;
  c.send_email_address = sender;
  return c;
}

bool ServerGivenUp(const Context& ctx) { return ctx.ThisRun.unanswered_sends >= kUnansweredSendsLimit; }

void NoteServerAnswer(Context& ctx, const Status& sent) {
  ++ctx.ThisRun.sends;
  // Only an unbroken row counts: temporary, refused, temporary leaves 1, below the limit of 2.
  if (!sent && sent.kind() == FailureKind::kTemporary) {
    ++ctx.ThisRun.unanswered_sends;
  } else {
    ctx.ThisRun.unanswered_sends = 0;
  }
}

std::string JoinBodyLines(const std::vector<std::string>& lines) {
  std::string body;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes before each line but the first, so an empty list gives an empty body.
    if (i > 0) body += files::kCrLf;
    body += lines[i];
  }
  return body;
}

}  // namespace qb
