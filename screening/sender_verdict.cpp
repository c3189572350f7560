// Steps 13, 14 and 16 to 18: the sender judged by the black list, the
// white list and their domain rules; a sender neither knows is challenged.

#include "context/user_files_lock.h"
#include "lists/address.h"
#include "lists/sender_lists.h"
#include "mail/challenge.h"
#include "mail/challenge_record.h"
#include "mail/submission.h"
#include "screening/authentication_results.h"
#include "screening/automatic_mail.h"
#include "screening/challenge_limits.h"
#include "screening/header_fields.h"
#include "screening/steps.h"

namespace qb::screening {
namespace {

// A list that cannot be read does not list the sender.
bool DomainListed(Screening& s, ListKind kind) {
  return IsDomainListed(s.ctx, s.ctx.SenderAddress, kind).ValueOr(false);
}

// Why the sender gets no challenge for this message (ctx.Challenges); empty
// when one may go out.  The header fields are read only here, for the
// messages of unknown senders.
std::string ChallengeWithheld(Screening& s) {
  const ChallengeSettings& rules = s.ctx.Challenges;
  std::vector<RawHeaderField> fields;
  Result<std::string> headers = std::string();
  if (rules.skip_automatic_mail || !rules.authserv_id.empty()) {
    headers = s.message->Field(PropTag::kTransportMessageHeaders);
    if (headers.ok()) fields = SplitHeaderFields(headers.value());
  }
  if (rules.skip_automatic_mail) {
    if (std::string reason = AutomaticMailReason(fields); !reason.empty()) return reason;
  }
  if (!rules.authserv_id.empty()) {
    // Without its header fields nothing shows the sender authenticated.
    if (!headers.ok()) return "the message's header fields cannot be read: " + headers.description();
    const SenderAuthentication auth =
        CheckSenderAuthentication(fields, rules.authserv_id, GetDomain(s.ctx.SenderAddress));
    if (!auth.authenticated) return "the sender is not authenticated: " + auth.evidence;
  }
  Result<std::string> limited = ChallengeLimitReason(s.ctx, s.ctx.SenderAddress);
  if (!limited.ok()) return "the record of challenges sent cannot be read: " + limited.description();
  return limited.value();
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
  Context& ctx = s.ctx;
  Log(s, " |++ Sender is NOT on White List. ");
  // A server that did not answer twice in a row is not tried again in
  // this run: the message waits, unscreened, for the next one.
  if (ServerGivenUp(ctx)) {
    Log(s, " |#! The mail server did not answer twice in this run: no challenge sent; the message is left "
           "in the Inbox for the next run. ");
    return Decision::Ended(Status::Success());
  }
  const Result<bool> before = ChallengedBefore(ctx, s.id);
  if (!before) {
    Log(s, " |## No challenge sent, the message is left in the Inbox: the record of challenges cannot be read. " +
               before.description());
    return Decision::Ended(Status::Success());
  }
  if (before.value()) {
    Log(s, " |++ A challenge was sent for this message before; it is not sent again. ");
    return DeleteOrHold(s, s.challenge_code);
  }

  if (const std::string withheld = ChallengeWithheld(s); !withheld.empty()) {
    Log(s, " |++ No challenge sent: " + withheld + ". ");
    return DeleteOrHold(s, s.challenge_code);
  }

  // The lines so far go to the log in the hold of the files lock that
  // notes the challenge, and the challenge's record in the one that writes
  // the lines leading to the message's deletion: two holds, not four.  The
  // first is taken while the server answers the envelope: the challenge
  // cannot reach it before its note is written.
  bool log_unwritable = false;
  Status noted;
  const auto note = [&]() -> Status {
    log_unwritable = LogUnwritable(s, {}, [&] { noted = NoteChallengeBegun(ctx, ctx.SenderAddress, s.id); });
    if (log_unwritable) return Fail("The activity log cannot be written.");
    Log(s, " |#+ Sending Quellbox Message. ");
    if (noted && ctx.ThisRun.read_ahead) ctx.ThisRun.read_ahead();
    return noted;
  };
  const ChallengeOutcome outcome = SendChallenge(ctx, note);
  if (log_unwritable) return Decision::Ended(Status::Success());
  if (!noted) {
    Log(s,
        " |## No challenge sent, the message is left in the Inbox: the record of challenges cannot be "
        "written. " +
            noted.description());
    return Decision::Ended(Status::Success());
  }
  Log(s, " |++ Status: " + outcome.status);
  NoteServerAnswer(ctx, outcome.failure);
  if (!outcome.failure) {
    Log(s, " |#! Challenge not sent: " + outcome.failure.description());
    if (outcome.failure.kind() == FailureKind::kTemporary) {
      ForgetChallengeBegun(ctx);
      Log(s, " |++ Message left in the Inbox; the next run tries again. ");
      return Decision::Ended(Status::Success());
    }
    // A refusal of the user's own sending settings says nothing of this
    // sender: the message waits for the settings to be mended.
    if (outcome.failure.kind() == FailureKind::kRefusedBySettings) {
      ForgetChallengeBegun(ctx);
      Log(s, " |++ Message left in the Inbox until the settings for sending mail are mended. ");
      return Decision::Ended(Status::Success());
    }
  }
  // Sent, or refused for good.  The record and the lines before the move,
  // the move and the record of mail put aside after it share one hold of
  // the files lock.  When it cannot be had, each write tries for its own.
  const Result<LockHold> held = LockUserFiles(ctx);
  const auto record = [&ctx, &outcome] {
    if (outcome.failure) {
      RecordChallengeSent(ctx).Ignore();  // the note stays, and counts, when the line cannot be written
    } else {
      ForgetChallengeBegun(ctx);
    }
  };
  if (LogUnwritable(s, record, {})) return Decision::Ended(Status::Success());
  return DeleteOrHold(s, s.challenge_code);
}

}  // namespace qb::screening
