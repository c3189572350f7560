// The steps of the per-message screening, in the order CDOProcessMail
// runs them; the first step that decides ends the screening.  Each step
// reads and sets the Screening state and returns Decision::GoOn() to let
// the next step look at the message.
#pragma once

#include "screening/outcomes.h"

namespace qb::screening {

// message_kind.cpp: what kind of item this is.
/// 1: the identifier (long-term entry ID, else entry ID); unreadable: 5a.
Decision ReadIdentifier(Screening& s);
/// 2: only mail and delivery reports go on; other items are left; a
/// message whose class cannot be read is logged with the reason and 5a.
Decision FilterMessageClass(Screening& s);
/// 3: the subject; unreadable: logged, reported, screened as empty.
Decision ReadSubject(Screening& s);
/// 4: an error report (subject exactly "-=ERROR REPORT") is left silently.
Decision LeaveErrorReport(Screening& s);

// sender_address.cpp: who sent it, what it says, and the user's own mail.
/// 5: the safe wrapper and the sender's address.
Decision OpenSafeWrapper(Screening& s);
/// 5b: a message the screening deleted or held before (by the record of
/// mail put aside) is back in the Inbox, moved there by the user or
/// released: it is left, neither deleted nor challenged again.  When the
/// record cannot be read the message is left unrecorded, for a later run.
Decision KeepMovedBack(Screening& s);
/// 6: a sender address with "*" or a double quote: 5a.
Decision RejectForbiddenCharacters(Screening& s);
/// 9: an address-book sender (no "@") is resolved to its SMTP proxy.
Decision ResolveAddressBookSender(Screening& s);
/// 10: the body: wrapper text, message text, HTML source; none: 64e.
Decision ReadBody(Screening& s);
/// 11: mail from an own address stays with the personal key, else 65a/65b.
Decision CheckOwnAddress(Screening& s);

// delivery_reports.cpp: non-delivery reports, and bounced challenges.
/// 7: a report by class: a bounced challenge black-lists the address it
/// could not reach when it returns that address's challenge token and the
/// address is a plain one (9); other reports are left.
Decision HandleReportByClass(Screening& s);
/// 12: a report recognised by its sender or subject is deleted, after
/// black-listing an address where one is found, plain, and its token
/// returned (66, 67a, 67b, 67c).
Decision HandleReportBySender(Screening& s);

// challenge_replies.cpp: replies to challenges, and other installations' mail.
/// 8: a final confirmation from another installation is left.
Decision LeaveForeignConfirmation(Screening& s);
/// 15: a reply to one of our challenges (it quotes the challenge token of
/// its sender) white-lists its sender, is deleted (70a) and answered by
/// the final confirmation; another installation's challenge, or a reply
/// without that token, is left; a subject with the tag but no reply goes
/// on (72a).
Decision HandleChallengeReply(Screening& s);

// sender_verdict.cpp: the lists, and the challenge.
/// 13: a black-listed domain: 68a.
Decision CheckBlackListDomain(Screening& s);
/// 14: a black-listed sender: 68b.
Decision CheckBlackList(Screening& s);
/// 16: a white-listed domain: left.
Decision CheckWhiteListDomain(Screening& s);
/// 17: a white-listed sender: left.
Decision CheckWhiteListSender(Screening& s);
/// 18: everyone else is challenged and the message deleted, or held when
/// ctx.Held.hold is on (72a/73a); a
/// message challenged before (by the record of challenges) is deleted
/// without a second challenge.  No challenge goes out (the log says why;
/// the message is deleted all the same) for automatic or list mail, for a
/// sender the user's server did not authenticate when its authserv-id is
/// set, and beyond the limits of one challenge to an address in a period
/// and so many a day (ctx.Challenges).  A challenge the server did not
/// take is logged with its reason: a refusal (5xx) still deletes the
/// message; a server that could not be reached or heard (or answered 4xx)
/// leaves it in the Inbox, unrecorded, for the next run, and once the run
/// gave up on the server (ServerGivenUp, mail/submission.h) it attempts no
/// more challenges and leaves the rest too.  A message whose challenge
/// cannot be noted in the record is left the same way, unchallenged.
Decision Challenge(Screening& s);

}  // namespace qb::screening
