// Steps 13, 14 and 16 to 18: the sender judged by the black list, the
// white list and their domain rules; a sender neither knows is challenged.

#include "lists/sender_lists.h"
#include "mail/challenge.h"
#include "screening/steps.h"

namespace qb::screening {
namespace {

// A list that cannot be read does not list the sender.
bool DomainListed(Screening& s, ListKind kind) {
  return IsDomainListed(s.ctx, s.ctx.SenderAddress, kind).ValueOr(false);
}

}  // namespace

Decision CheckBlackListDomain(Screening& s) {
  if (!DomainListed(s, ListKind::kBlack)) return Decision::GoOn();
  Log(s, " |++ Sender's domain is Black Listed.");
  return Delete(s, kCode68a);
}

Decision CheckBlackList(Screening& s) {
  if (CheckTwitList(s.ctx)) {
    Log(s, " |++ Sender is on Black List.");
    return Delete(s, kCode68b);
  }
  Log(s, " |++ Sender is NOT on Black List.");
  return Decision::GoOn();
}

Decision CheckWhiteListDomain(Screening& s) {
  if (!DomainListed(s, ListKind::kWhite)) return Decision::GoOn();
  Log(s, " |++ " + s.ctx.SenderAddress + " is authorized by a domain rule. ");
  return Leave(s);
}

Decision CheckWhiteListSender(Screening& s) {
  if (!CheckWhiteList(s.ctx).ValueOr(false)) return Decision::GoOn();
  Log(s, " |++ " + s.ctx.SenderAddress + " is on White List. ");
  Log(s, " |++ Message is Authorized. ");
  return Leave(s);
}

Decision Challenge(Screening& s) {
  Log(s, " |++ Sender is NOT on White List. ");
  Log(s, " |#+ Sending Quellbox Message. ");
  const std::string status = SendChallenge(s.ctx);
  Log(s, " |++ Status: " + status);
  return Delete(s, s.challenge_code);
}

}  // namespace qb::screening
