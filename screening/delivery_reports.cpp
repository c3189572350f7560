// Steps 7 and 12: non-delivery reports.  A report that returns one of our
// challenges puts the address the challenge could not reach on the black
// list; other reports are left (by class) or deleted (by sender/subject).
//
// Anyone can write a report, so an address is listed only when the report
// returns the challenge token of that address (in the returned headers'
// Message-ID or in the text), which only our challenge to it carried, and
// only when it is one plain address.

#include <array>
#include <string>

#include "lists/address.h"
#include "lists/sender_lists.h"
#include "mail/challenge_token.h"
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

// Whether the report returns the token of `address`: in the Message-ID of
// the message it returns (a read that fails counts as none), or in `text`.
bool ReturnsToken(Screening& s, std::string_view text, const std::string& address) {
  Result<std::string> returned_id = s.safe->Field(PropTag::kOriginalMessageId);
  return (returned_id && HoldsChallengeToken(s.ctx, returned_id.value(), address)) ||
         HoldsChallengeToken(s.ctx, text, address);
}

// Adds ctx.SenderAddress, the address a report names, to the black list
// and says how that went; or says why it is not listed.  `text` is the
// report's text, where a returned challenge may be quoted.
void BlackListReported(Screening& s, std::string_view text) {
  const std::string& address = s.ctx.SenderAddress;
  if (!IsPlainAddress(address)) {
    Log(s, " |#! Not added to Black List: " + address + " is not one plain address.");
    return;
  }
  if (!ReturnsToken(s, text, address)) {
    Log(s, " |#! Not added to Black List: the report does not return the token of our confirmation to " +
               address + ".");
    return;
  }
  const Status added = AddSenderToBlackList(s.ctx);
  if (added) {
    Log(s, " |#+ Added " + address + " to Black List.");
  } else {
    Log(s, " |#! Unable to add " + address + " to Black List. " + added.description());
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
  // The body is read for the token alone: the report's text may quote the
  // challenge.  A failed read counts as no text.
  Result<std::string> text = s.safe->Text();
  BlackListReported(s, text ? std::string_view(text.value()) : std::string_view());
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
    BlackListReported(s, s.body);
    return Delete(s, kCode67a);
  }

  // An address in the body only shows that the report can be read; what is
  // black-listed is the report's own sender.
  if (Contains(GetAddr(s.body), "@")) {
    BlackListReported(s, s.body);
    return Delete(s, kCode67b);
  }
  Log(s, " |#+ NDR message is indecipherable.");
  return Delete(s, kCode67c, " |++ Improperly classed NDR Message Deleted. ");
}

}  // namespace qb::screening
