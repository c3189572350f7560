// Steps 8 and 15: replies to our challenges (which also bring the sender's
// held mail back), and the challenges and final confirmations other
// installations send to the user.

#include "lists/sender_lists.h"
#include "mail/challenge_token.h"
#include "mail/confirmation.h"
#include "mail/tags.h"
#include "screening/held_mail.h"
#include "screening/steps.h"
#include "screening/text_match.h"

namespace qb::screening {

Decision LeaveForeignConfirmation(Screening& s) {
  if (!ContainsUpper(s.ctx.MessageSubject, kConfirmationTag)) return Decision::GoOn();
  Log(s, " |++ Final Confirmation sent from another Quellbox.");
  Log(s, " |++ Left in Inbox.");
  return Leave(s);
}

Decision HandleChallengeReply(Screening& s) {
  if (!ContainsUpper(s.ctx.MessageSubject, kChallengeTag)) return Decision::GoOn();
  if (!Contains(s.body, kProductMarker)) {
    // Not a reply to any challenge: judged like other mail, and a failed
    // deletion after its challenge says so by its code.
    s.challenge_code = kCode72a;
    return Decision::GoOn();
  }
  // Our challenge to this sender carried the sender's token; a message
  // with the product name but not that token is someone else's challenge
  // (or a reply meant to white-list an address the challenge did not go to).
  if (!HoldsChallengeToken(s.ctx, s.body, s.ctx.SenderAddress)) {
    Log(s, " |++ Message is from another Quellbox. ");
    Log(s, " |#+ Leaving in inbox. ");
    return Leave(s);
  }

  Log(s, " |++ Message is a Quellbox confirmation to authorize " + s.ctx.SenderAddress);
  if (LogUnwritable(s)) return Decision::Ended(Status::Success());
  // The white-list addition and the confirmation log their own failures.
  AddSenderToWhiteList(s.ctx).Ignore();
  // The reply is answered whether or not its deletion worked.
  Decision deleted = Delete(s, kCode70a);
  SendConfirmation(s.ctx);
  Log(s, " |++ Sent final confirmation to " + s.ctx.SenderAddress);
  // The mail that waited for this confirmation goes back to the Inbox; the
  // next run keeps it, the sender being white-listed now.
  if (s.ctx.CDOSession) {
    const Result<int> released =
        MoveBackToInbox(s.ctx, *s.ctx.CDOSession, AsideFolder::kHeld, s.ctx.SenderAddress);
    if (!released) Log(s, " |#! Held mail not moved back to the Inbox: " + released.description());
  }
  return deleted;
}

}  // namespace qb::screening
