// quellbox sendmail: a sendmail for the user's mail program.  The message
// on standard input becomes the item of the host's send event, its
// recipients those it is submitted to (the arguments, with -t those of its
// To, Cc and Bcc as well), so the add-in's send hook sees them (and may
// white-list them and mark the user's copy with the personal key); then it
// is submitted through the host's own SMTP account, its Bcc removed.
#include "app/commands.h"
#include "app/headless_session.h"
#include "app/host_submission.h"
#include "app/sendmail_message.h"
#include "platform/linux/mail_items.h"
#include "platform/linux/smtp_addresses.h"

namespace qb {
namespace {

constexpr const char* kSendmailUsage =
    "Usage: quellbox sendmail [-t] [-i] [-f ADDRESS] [-F NAME] [RECIPIENT...] < MESSAGE\n"
    "\n"
    "Sends the message on standard input through your SMTP account (the [smtp]\n"
    "section of the host settings), as sendmail does, so that a mail program can\n"
    "use 'quellbox sendmail' as its sendmail.  Before the message leaves, Quellbox\n"
    "sees the recipients it goes to: with automatic authorisation they go on your\n"
    "white list, and your own copy of a message to yourself gets your personal key,\n"
    "so that it passes the screening; the others receive it without the key.\n"
    "The Bcc header is removed; From, Date and Message-ID are added when missing.\n"
    "\n"
    "Options:\n"
    "  -t          send to the To, Cc and Bcc addresses too\n"
    "  -i, -oi     a line holding a single dot does not end the message\n"
    "  -f ADDRESS  the envelope sender (default: the From address, else your own)\n"
    "  -F NAME     your full name, for the From added to a message without one\n"
    "  -v, -bm, -oem, -odi, -odb  accepted, and change nothing\n"
    "  --help      print this help and exit\n"
    "\n"
    "Exit status, as sendmail's: 0 sent; 64 bad options or no recipient; 65 the\n"
    "message cannot be read; 67 a recipient is not a plain address, or the server\n"
    "does not know it; 69 the server or the add-in refused the message; 75 the\n"
    "server could not be reached or asked to try again later; 78 Quellbox or the\n"
    "SMTP account is not set up.\n";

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
    case SubmitOutcome::Kind::kRecipientUnknown:
      return kExSendNoUser;
    case SubmitOutcome::Kind::kRefused:
      return kExSendUnavailable;
  }
  return kExSendUnavailable;
}

/// Fails naming the first of `recipients` that is not one plain address.
Status CheckPlainAddresses(const std::vector<std::string>& recipients) {
  for (const std::string& recipient : recipients) {
    if (!IsPlainAddrSpec(EnvelopeAddresses({recipient}).front())) {
      return Fail("not a plain address: " + HeaderText(recipient));
    }
  }
  return {};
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
  if (Status plain = CheckPlainAddresses(options.recipients); !plain.ok()) {
    return Problem(io, kExSendNoUser, plain.description());
  }

  auto text = ReadSubmittedMessage(io.in, options.ignore_dots, kMaxSubmittedMessage);
  if (!text.ok()) return Problem(io, kExSendDataErr, text.description());
  if (text.value().empty()) return Problem(io, kExSendDataErr, "the message is empty");
  auto item = OutgoingMailItem::FromRfc5322(text.value());
  if (!item.ok()) return Problem(io, kExSendDataErr, "the message cannot be read: " + item.description());
  // With -t, the header's recipients as well, as sendmail adds them to
  // the arguments.
  std::vector<std::string> recipients = options.recipients;
  if (options.extract_recipients) {
    const std::vector<std::string> named = item.value()->EnvelopeRecipients();
    if (Status plain = CheckPlainAddresses(named); !plain.ok()) {
      return Problem(io, kExSendNoUser, plain.description());
    }
    recipients.insert(recipients.end(), named.begin(), named.end());
  }
  recipients = EnvelopeAddresses(recipients);
  if (recipients.empty()) return Problem(io, kExSendUsage, "no recipients (name them, or give -t)");

  auto session = StartHeadlessHost(io.err, {});
  if (!session) return kExSendConfig;
  const SubmitOutcome outcome = SubmitAsHost(session->host(), session->app(), item.value(), recipients,
                                             options.envelope_from, options.full_name);
  if (outcome.kind == SubmitOutcome::Kind::kNoEnvelopeSender) {
    return Problem(io, kExSendUsage, outcome.problem + " (give -f ADDRESS)");
  }
  if (!outcome.sent()) return Problem(io, ExitStatusOf(outcome.kind), outcome.problem);
  return kExSendOk;
}

}  // namespace qb
