// The screening run: every unread Inbox message not screened before is
// handed, one at a time, to the per-message screening, in batches of at
// most 60 seconds, until a batch hands nothing on.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "context/context.h"
#include "platform/messaging.h"
#include "platform/result.h"
#include "platform/digest_set.h"

namespace qb {

/// How long one batch takes up new messages; the message in hand is
/// always finished.
inline constexpr std::chrono::seconds kBatchDeadline{60};

/// A snapshot of unread messages, in the order the session yields them;
/// each is made when its turn comes.
using MessageCollection = MessageWalk;

/// The identifiers (Message.ID) one run has handed to CDOProcessMail.  A
/// run hands no identifier on twice, so a message that the screening left
/// but could not record does not keep the run going for ever.
using HandedOn = DigestSet;

/// Screens the Inbox (ctx.CDOSession, ctx.InboxFolder, the loaded
/// settings), writing what it reports to the activity log as it goes (see
/// ProcessBatch) and ending ctx.LogBuffer with the count block, which the
/// caller writes with FlushLogBuffer.  Collects no further batch once the
/// host asked to stop (ctx.services.stop_request).  Starts ctx.ThisRun
/// afresh, and first tidies what a run that was killed left: stray
/// temporary files of the lists and logs, and a challenge sent but not
/// recorded; then moves held mail that waited too long to the Trash
/// (ExpireHeldMail).  Callers hold the screening lock (user_files_lock.h).
void ProcessInbox(Context& ctx);

/// Screens the messages of one collection, in order, until all are
/// visited, kBatchDeadline has passed (ctx.services.clock's monotonic
/// time) or the host asked to stop (ctx.services.stop_request); both are
/// looked at before each message, so the message in hand is finished.  A
/// message whose identifier cannot be read, or is empty, is
/// deleted unscreened; one the process log holds, or that `handed_on`
/// holds, is skipped.  Every other message is counted, logged, handed to
/// CDOProcessMail and added to `handed_on`: a failure that comes back is
/// logged as " |## !2006: " + description; a failure of the process-log
/// lookup as " |## !2002: " + description (the message is then screened as
/// new).  Anything else that goes wrong during a message's turn (an
/// exception) shows the box "Error 222: " + description, and the batch
/// goes on.  After each visited message the pending log text is written
/// to the activity log (WritePendingLog; a deletion writes it before and
/// after, see screening::Delete) and the Inbox view is saved; then the
/// batch lets go of the message.  While records of messages left in the
/// Inbox wait (RecordProcessedLater), their lines wait with them until
/// the records are due (RecordsDue) or another write comes; whatever
/// waits is written when the batch ends.  Such messages also share one
/// look at each user file with the message after them
/// (ParsedFiles::Look): another program's change of a list is seen from
/// the first message after the records are written, at most kRecordsWait
/// after it was first looked for.  When waiting records could not
/// be written for want of the files lock, the batch ends and
/// `out_of_reach` is set, as for a record of a screening.
///
/// A screening that ends with a temporary failure (the mailbox is out of
/// reach: a server that cannot be reached now) ends the batch at once,
/// and `out_of_reach`, when given, is set: the run then stops instead of
/// trying the next messages, which would fail alike.  So does a message
/// whose identifier cannot be read for that reason (it is not deleted).
///
/// Without a personal key, shows the setup window (without Cancel) instead
/// and touches no message.  Gives the number of messages handed on; a
/// failure when the setup window could not be shown.
Result<int> ProcessBatch(Context& ctx, const MessageCollection& messages, HandedOn& handed_on,
                         bool* out_of_reach = nullptr);

/// The unread messages of the messaging session's Inbox; a failure when
/// the session or its Inbox cannot be read.
Result<MessageCollection> GetUnreadMessages(Context& ctx);

}  // namespace qb
