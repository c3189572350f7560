#include "app/host_submission.h"

#include <ctime>
#include <set>

#include "app/sendmail_message.h"
#include "lists/address.h"
#include "platform/linux/smtp_transport.h"
#include "platform/text_files.h"
#include "settings/new_id.h"

namespace qb {
namespace {

/// "<address>" and "address" both give the address.
std::string Unbracketed(const std::string& address) {
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

/// The envelope sender: the one given, else the message's From, else the
/// user's own first address.
std::string EnvelopeSender(const std::string& given, OutgoingMailItem& item, const Context& ctx) {
  if (!given.empty()) return Unbracketed(given);
  if (auto content = item.Content(); content.ok()) {
    if (auto from = content.value()->SenderAddress(); from.ok() && IsPlainAddrSpec(from.value())) {
      return from.value();
    }
  }
  return std::string(files::TrimBlanks(FirstAddr(ctx.Settings.own_addresses)));
}

SubmitOutcome Problem(SubmitOutcome::Kind kind, std::string problem) {
  return SubmitOutcome{kind, std::move(problem), {}};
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
                           const std::vector<std::string>& recipients, const std::string& envelope_from) {
  using Kind = SubmitOutcome::Kind;
  // The send event: the add-in's send hook may change the body.
  bool cancel = false;
  app.ItemSend().Raise(item, &cancel).Ignore();
  if (cancel) return Problem(Kind::kCancelled, "the add-in cancelled the message");

  const std::string from = EnvelopeSender(envelope_from, *item, host.ctx());
  if (!IsPlainAddrSpec(from)) {
    return Problem(Kind::kNoEnvelopeSender, "no usable envelope sender: \"" + from + "\"");
  }
  const std::string domain = GetDomain(from);
  auto guid = host.system().guids.NewGuid();
  if (!guid.ok()) return Problem(Kind::kUnavailable, guid.description());

  auto submission = AccountSubmission(host.settings().smtp, host.system().processes);
  if (!submission.ok()) return Problem(Kind::kNotConfigured, submission.description());
  submission.value().helo_domain = domain;
  submission.value().envelope_from = from;
  submission.value().envelope_to = recipients;
  submission.value().data = AddMissingFields(item->Rfc5322(), from, Rfc5322Date(std::time(nullptr)),
                                             "<" + NEWID::Text(guid.value()) + "@" + domain + ">");
  if (Status sent = SubmitBySmtp(submission.value()); !sent.ok()) {
    return Problem(Kind::kNotTaken, sent.description());
  }
  SubmitOutcome outcome;
  outcome.message = std::move(submission.value().data);
  return outcome;
}

}  // namespace qb
