/*
 * Sends one message for a host, in one or two copies. SubmitAsHost takes the message text before
 * and after the application's send event, settles the envelope sender, and gives both texts the
 * same added header fields. If the event changed the text, the recipients are split so that only
 * the user's own addresses get the changed one. The copies then go out one after the other over
 * SMTP, and the first failure ends the sending and becomes the outcome.
 */
#include "app/host_submission.h"

#include <ctime>
#include <set>

#include "app/sendmail_message.h"
#include "context/loaded_settings.h"
#include "lists/address.h"
#include "platform/dates.h"
#include "platform/linux/message_composer.h"
#include "platform/linux/smtp_transport.h"
#include "platform/text.h"
#include "settings/new_id.h"

namespace qb {
namespace {

/// "<address>" and "address" both give the address.
std::string Unbracketed(const std::string& address) {
  // The length test also keeps front() and back() off an empty string. "<>" gives an empty
  // address.
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

/// The envelope sender: the one given, else the message's From, else the
/// user's own first address.
std::string EnvelopeSender(const std::string& given, OutgoingMailItem& item, const Context& ctx) {
  // A given sender wins even when it is unusable: there is no falling back to From, and
  // SubmitAsHost's own check turns it down.
  if (!given.empty()) return Unbracketed(given);
  if (auto content = item.Content(); content.ok()) {
    if (auto from = content.value()->SenderAddress(); from.ok() && IsPlainAddrSpec(from.value())) {
      return from.value();
    }
  }
  return std::string(TrimBlanks(FirstAddr(ctx.Settings.own_addresses)));
}

SubmitOutcome Problem(SubmitOutcome::Kind kind, std::string problem) {
  return SubmitOutcome{kind, std::move(problem), {}};
}

/// What became of a submission the server did not take, by its failure's
/// kind.
SubmitOutcome::Kind NotTaken(FailureKind kind) {
  // kNotFound here means that the server does not know a recipient, not that a file or host is
  // missing. There is no default label, so compilers can warn when a new FailureKind is not
  // handled.
  switch (kind) {
    case FailureKind::kTemporary:
      return SubmitOutcome::Kind::kNotTaken;
    case FailureKind::kNotFound:
      return SubmitOutcome::Kind::kRecipientUnknown;
    case FailureKind::kRefusedBySettings:
      return SubmitOutcome::Kind::kNotConfigured;
    case FailureKind::kPermanent:
      break;
  }
  return SubmitOutcome::Kind::kRefused;
}

/// The user's own addresses (ADR), trimmed and in lower case.
std::set<std::string> OwnAddresses(const LoadedSettings& settings) {
  std::set<std::string> own;
  if (IsUnset(settings.own_addresses)) return own;
  std::string_view rest = settings.own_addresses;
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view one = TrimBlanks(rest.substr(0, semicolon));
    if (!one.empty()) own.insert(LowerCase(one));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return own;
}

std::string Joined(const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& address : addresses) text += (text.empty() ? "" : ", ") + address;
  return text;
}

}  // namespace

std::vector<std::string> EnvelopeAddresses(const std::vector<std::string>& addresses) {
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (const std::string& given : addresses) {
    std::string address = Unbracketed(given);
    if (seen.insert(LowerCase(address)).second) unique.push_back(std::move(address));
  }
  return unique;
}

SubmitOutcome SubmitAsHost(HostSession& host, Application& app, const std::shared_ptr<OutgoingMailItem>& item,
                           const std::vector<std::string>& recipients, const std::string& envelope_from,
                           const std::string& full_name) {
  using Kind = SubmitOutcome::Kind;
  // The send event sees the recipients the message goes to; the add-in's
  // send hook may change the body (the watermark).
  item->SetSubmittedTo(recipients);
  // Must be taken before the event, since handlers change the item in place and this text is then
  // the only unmarked one.
  const std::string before = item->Rfc5322();
  bool cancel = false;
  // A handler's failure does not stop the sending; only setting cancel does.
  app.ItemSend().Raise(item, &cancel).Ignore();
  if (cancel) return Problem(Kind::kCancelled, "the add-in cancelled the message");
  const std::string after = item->Rfc5322();

  const std::string from = EnvelopeSender(envelope_from, *item, host.ctx());
  if (!IsPlainAddrSpec(from)) {
    return Problem(Kind::kNoEnvelopeSender, "no usable envelope sender: \"" + from + "\"");
  }
  const std::string domain = GetDomain(from);
  auto guid = host.system().guids.NewGuid();
  if (!guid.ok()) return Problem(Kind::kUnavailable, guid.description());

  // Done before anything is sent, so a missing account or password cannot leave the message half
  // delivered.
  auto account = AccountSubmission(host.settings().smtp, host.system().processes);
  if (!account.ok()) return Problem(Kind::kNotConfigured, account.description());
  account.value().helo_domain = domain;
  account.value().envelope_from = from;
  // Both copies carry the same added fields: they are one message.
  const std::string from_field = MailboxFieldValue(full_name, from);
  // Date and identifier are fixed once here; made inside the lambda, they could differ between the
  // copies.
  const std::string date = Rfc5322Date(std::time(nullptr));
  const std::string message_id = "<" + NEWID::Text(guid.value()) + "@" + domain + ">";
  auto completed = [&](const std::string& text) {
    return AddMissingFields(text, from_field, date, message_id);
  };

  // Who receives which copy: the watermarked one only the user's own
  // addresses; when none is among the recipients, no one.
  struct Copy {
    std::vector<std::string> to;
    std::string data;
  };
  std::vector<Copy> copies;
  // Any difference in the text counts, not just a watermark, so whatever a handler changes reaches
  // only the user's own addresses.
  if (after == before) {
    copies.push_back({recipients, completed(before)});
  } else {
    const std::set<std::string> own = OwnAddresses(host.ctx().Settings);
    Copy mine{{}, completed(after)}, theirs{{}, completed(before)};
    for (const std::string& recipient : recipients) {
      (own.contains(LowerCase(recipient)) ? mine : theirs).to.push_back(recipient);
    }
    if (!mine.to.empty()) copies.push_back(std::move(mine));
    if (!theirs.to.empty()) copies.push_back(std::move(theirs));
  }

  std::vector<std::string> sent_to;
  for (Copy& copy : copies) {
    SmtpSubmission submission = account.value();
    // Copied, not moved, because the addresses are needed again below for sent_to.
    submission.envelope_to = copy.to;
    submission.data = std::move(copy.data);
    if (Status sent = SubmitBySmtp(submission); !sent.ok()) {
      std::string problem = sent.description();
      // Tells the user who already has the message when the second copy fails; the outcome's kind
      // still comes from the failed copy alone.
      if (!sent_to.empty()) problem += " (it was sent to " + Joined(sent_to) + ")";
      return Problem(NotTaken(sent.kind()), problem);
    }
    sent_to.insert(sent_to.end(), copy.to.begin(), copy.to.end());
  }
  SubmitOutcome outcome;
  // Made anew because the copies' data was moved away; with the same date and identifier it equals
  // the unmarked copy.
  outcome.message = completed(before);
  return outcome;
}

}  // namespace qb
