// Steps 7 and 12: non-delivery reports.  A report that returns one of our
// challenges puts the address the challenge could not reach on the black
// list; other reports are left (by class) or deleted (by sender/subject).

#include <array>
#include <string>

#include "lists/address.h"
#include "lists/sender_lists.h"
#include "mail/tags.h"
#include "screening/steps.h"
#include "screening/text_match.h"

namespace qb::screening {
namespace {

// Sender addresses of the automated mailers of two large mail services,
// in upper case: their reports do not always come from a mailer daemon.
constexpr std::array<std::string_view, 2> kAutomatedMailers = {
    "POSTMASTER@OUTLOOK.COM",
    "POSTMASTER@HOTMAIL.COM",
};

bool IsReportSender(std::string_view sender) {
  const std::string upper = UpperCase(sender);
  if (Contains(upper, "MAILER-DAEMON")) return true;
  for (std::string_view mailer : kAutomatedMailers) {
    if (Contains(upper, mailer)) return true;
  }
  return false;
}

bool IsReportSubject(std::string_view subject) {
  const std::string upper = UpperCase(subject);
  return Contains(upper, "DELIVERY NOTIFICATION") || Contains(upper, "UNDELIVER");
}

// Adds ctx.SenderAddress to the black list and says how that went.
void BlackListSender(Screening& s) {
  const Status added = AddSenderToBlackList(s.ctx);
  if (added) {
    Log(s, " |#+ Added " + s.ctx.SenderAddress + " to Black List.");
  } else {
    Log(s, " |#! Unable to add " + s.ctx.SenderAddress + " to Black List. " + added.description());
  }
}

}  // namespace

Decision HandleReportByClass(Screening& s) {
  if (!Contains(s.message_class, "NDR")) return Decision::GoOn();
  Log(s, " |++ Message is a Non-Delivery Report. ");

  Result<std::string> original_subject = s.safe->Field(PropTag::kOriginalSubject);
  if (!original_subject) {
    return ReportAndLeave(s, "Error 6 in CDOProcessMail (OriginalSubject): ", original_subject.failure());
  }
  if (!Contains(original_subject.value(), kChallengeTag)) {
    Log(s, " |++ NDR does not reference a Quellbox Confirmation.");
    Log(s, " |++ NDR left in Inbox. Subject: " + s.ctx.MessageSubject);
    return Leave(s);
  }

  // The display-to text of a report names the address it could not reach.
  Result<std::string> unreachable = s.safe->Field(PropTag::kDisplayTo);
  if (!unreachable) {
    return ReportAndLeave(s, "Error 7 in CDOProcessMail (Original Sender Address): ", unreachable.failure());
  }
  s.ctx.SenderAddress = std::move(unreachable).value();
  Log(s, " |++ Quellbox Confirmation returned undeliverable.");
  BlackListSender(s);
  return Delete(s, kCode9);
}

Decision HandleReportBySender(Screening& s) {
  if (!IsReportSender(s.ctx.SenderAddress) && !IsReportSubject(s.ctx.MessageSubject)) {
    return Decision::GoOn();
  }
  Log(s, " |++ Message is an improperly classed NDR. ");

  if (ContainsUpper(s.ctx.MessageSubject, kChallengeTag) || ContainsUpper(s.body, kChallengeTag)) {
    Log(s, " |++ Quellbox Confirmation returned undeliverable. ");
    s.ctx.SenderAddress = GetAddr(s.ctx.MessageSubject);
    if (!Contains(s.ctx.SenderAddress, "@")) s.ctx.SenderAddress = GetConfirmAddr(s.body);
    if (!Contains(s.ctx.SenderAddress, "@")) return Delete(s, kCode66);
    BlackListSender(s);
    return Delete(s, kCode67a);
  }

  // An address in the body only shows that the report can be read; what is
  // black-listed is the report's own sender.
  if (Contains(GetAddr(s.body), "@")) {
    BlackListSender(s);
    return Delete(s, kCode67b);
  }
  Log(s, " |#+ NDR message is indecipherable.");
  return Delete(s, kCode67c, " |++ Improperly classed NDR Message Deleted. ");
}

}  // namespace qb::screening
