// quellbox sendmail: a sendmail for the user's mail program.  The message
// on standard input becomes the item of the host's send event, so the
// add-in's send hook sees it (and may white-list its recipients and mark
// mail to the user with the personal key); then it is submitted through
// the host's own SMTP account, its Bcc removed.
#include "app/commands.h"
#include "app/headless_session.h"
#include "app/host_submission.h"
#include "app/sendmail_message.h"
#include "platform/linux/mail_items.h"
#include "platform/linux/smtp_addresses.h"

namespace qb {
namespace {

constexpr const char* kSendmailUsage =
    "Usage: quellbox sendmail [-t] [-i] [-f ADDRESS] [RECIPIENT...] < MESSAGE\n"
    "\n"
    "Sends the message on standard input through your SMTP account (the [smtp]\n"
    "section of the host settings), as sendmail does, so that a mail program can\n"
    "use 'quellbox sendmail' as its sendmail.  Before the message leaves, Quellbox\n"
    "sees it: with automatic authorisation its recipients go on your white list, and\n"
    "a message to yourself gets your personal key, so that it passes the screening.\n"
    "The Bcc header is removed; From, Date and Message-ID are added when missing.\n"
    "\n"
    "Options:\n"
    "  -t          send to the To, Cc and Bcc addresses too\n"
    "  -i, -oi     a line holding a single dot does not end the message\n"
    "  -f ADDRESS  the envelope sender (default: the From address, else your own)\n"
    "  -bm, -oem, -odi, -odb  accepted, and change nothing\n"
    "  --help      print this help and exit\n"
    "\n"
    "Exit status, as sendmail's: 0 sent; 64 bad options or no recipient; 65 the\n"
    "message cannot be read; 67 a recipient is not a plain address; 69 the add-in\n"
    "cannot take the message; 75 the server did not take it (try again later);\n"
    "78 Quellbox or the SMTP account is not set up.\n";

int Problem(const CommandIo& io, int status, const std::string& text) {
  std::fprintf(io.err, "quellbox sendmail: %s\n", text.c_str());
  return status;
}

/// sendmail's exit status for what became of the message.
int ExitStatusOf(SubmitOutcome::Kind kind) {
  switch (kind) {
    case SubmitOutcome::Kind::kSent:
      return kExSendOk;
    case SubmitOutcome::Kind::kNoEnvelopeSender:
      return kExSendUsage;
    case SubmitOutcome::Kind::kCancelled:
    case SubmitOutcome::Kind::kUnavailable:
      return kExSendUnavailable;
    case SubmitOutcome::Kind::kNotConfigured:
      return kExSendConfig;
    case SubmitOutcome::Kind::kNotTaken:
      return kExSendTempFail;
  }
  return kExSendUnavailable;
}

}  // namespace

int RunSendmail(const CommandArgs& args, const CommandIo& io) {
  auto parsed = ParseSendmailOptions(args);
  if (!parsed.ok()) return Problem(io, kExSendUsage, parsed.description());
  const SendmailOptions& options = parsed.value();
  if (options.help) {
    std::fputs(kSendmailUsage, io.out);
    return kExSendOk;
  }
  for (const std::string& recipient : options.recipients) {
    if (!IsPlainAddrSpec(EnvelopeAddresses({recipient}).front())) {
      return Problem(io, kExSendNoUser, "not a plain address: " + recipient);
    }
  }

  auto text = ReadSubmittedMessage(io.in, options.ignore_dots, kMaxSubmittedMessage);
  if (!text.ok()) return Problem(io, kExSendDataErr, text.description());
  if (text.value().empty()) return Problem(io, kExSendDataErr, "the message is empty");
  auto item = OutgoingMailItem::FromRfc5322(text.value());
  if (!item.ok()) return Problem(io, kExSendDataErr, "the message cannot be read: " + item.description());
  std::vector<std::string> recipients = options.recipients;
  if (options.extract_recipients) {
    for (const std::string& address : item.value()->EnvelopeRecipients()) recipients.push_back(address);
  }
  recipients = EnvelopeAddresses(recipients);
  if (recipients.empty()) return Problem(io, kExSendUsage, "no recipients (name them, or give -t)");

  auto session = StartHeadlessHost(io.err, {});
  if (!session) return kExSendConfig;
  const SubmitOutcome outcome =
      SubmitAsHost(session->host(), session->app(), item.value(), recipients, options.envelope_from);
  if (outcome.kind == SubmitOutcome::Kind::kNoEnvelopeSender) {
    return Problem(io, kExSendUsage, outcome.problem + " (give -f ADDRESS)");
  }
  if (!outcome.sent()) return Problem(io, ExitStatusOf(outcome.kind), outcome.problem);
  return kExSendOk;
}

}  // namespace qb
