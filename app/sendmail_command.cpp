// quellbox sendmail: a sendmail for the user's mail program.  The message
// on standard input becomes the item of the host's send event, so the
// add-in's send hook sees it (and may white-list its recipients and mark
// mail to the user with the personal key); then it is submitted through
// the host's own SMTP account, its Bcc removed.
#include <ctime>
#include <set>

#include "app/commands.h"
#include "app/headless_session.h"
#include "app/sendmail_message.h"
#include "lists/address.h"
#include "platform/linux/mail_items.h"
#include "platform/linux/smtp_mail_sender.h"
#include "platform/text_files.h"
#include "settings/new_id.h"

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

/// "<address>" and "address" both give the address.
std::string Unbracketed(const std::string& address) {
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

/// The envelope sender: -f, else the message's From, else the user's own
/// first address.
std::string EnvelopeSender(const SendmailOptions& options, OutgoingMailItem& item, const Context& ctx) {
  if (!options.envelope_from.empty()) return Unbracketed(options.envelope_from);
  if (auto content = item.Content(); content.ok()) {
    if (auto from = content.value()->SenderAddress(); from.ok() && IsPlainAddrSpec(from.value())) {
      return from.value();
    }
  }
  return std::string(files::TrimBlanks(FirstAddr(ctx.Settings.ADR)));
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
  std::vector<std::string> recipients;
  for (const std::string& recipient : options.recipients) {
    const std::string address = Unbracketed(recipient);
    if (!IsPlainAddrSpec(address)) return Problem(io, kExSendNoUser, "not a plain address: " + recipient);
    recipients.push_back(address);
  }

  auto text = ReadSubmittedMessage(io.in, options.ignore_dots, kMaxSubmittedMessage);
  if (!text.ok()) return Problem(io, kExSendDataErr, text.description());
  if (text.value().empty()) return Problem(io, kExSendDataErr, "the message is empty");
  auto item = OutgoingMailItem::FromRfc5322(text.value());
  if (!item.ok()) return Problem(io, kExSendDataErr, "the message cannot be read: " + item.description());
  if (options.extract_recipients) {
    for (const std::string& address : item.value()->EnvelopeRecipients()) recipients.push_back(address);
  }
  std::set<std::string> seen;
  std::erase_if(recipients,
                [&seen](const std::string& address) { return !seen.insert(LowerCase(address)).second; });
  if (recipients.empty()) return Problem(io, kExSendUsage, "no recipients (name them, or give -t)");

  auto session = StartHeadlessHost(io.err, {});
  if (!session) return kExSendConfig;

  // The send event: the add-in's send hook may change the body.
  bool cancel = false;
  session->app().ItemSend().Raise(item.value(), &cancel).Ignore();
  if (cancel) return Problem(io, kExSendUnavailable, "the add-in cancelled the message");

  const std::string envelope_from = EnvelopeSender(options, *item.value(), session->ctx());
  if (!IsPlainAddrSpec(envelope_from)) {
    return Problem(io, kExSendUsage,
                   "no usable envelope sender (give -f ADDRESS): \"" + envelope_from + "\"");
  }
  const std::string domain = GetDomain(envelope_from);
  auto guid = session->system().guids.NewGuid();
  if (!guid.ok()) return Problem(io, kExSendUnavailable, guid.description());

  auto submission = AccountSubmission(session->settings().smtp, session->system().processes);
  if (!submission.ok()) return Problem(io, kExSendConfig, submission.description());
  submission.value().helo_domain = domain;
  submission.value().envelope_from = envelope_from;
  submission.value().envelope_to = recipients;
  submission.value().data =
      AddMissingFields(item.value()->Rfc5322(), envelope_from, Rfc5322Date(std::time(nullptr)),
                       "<" + NEWID::Text(guid.value()) + "@" + domain + ">");
  if (Status sent = SubmitBySmtp(submission.value()); !sent.ok()) {
    return Problem(io, kExSendTempFail, sent.description());
  }
  return kExSendOk;
}

}  // namespace qb
