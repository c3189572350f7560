// The process log (setting PLP): the identifiers of the messages the
// screening has finished with and left in the Inbox, so that later runs
// skip them.  Trimmed, and archived in the logs folder, when it is at
// least 2 days old and longer than 150 lines.
#pragma once

#include <chrono>
#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// Appends "<short date today>-<id>" to the process log, creating the log
/// (with its header) first when missing.  Failures reach the caller.
Status RecordProcessed(Context& ctx, std::string_view id);

/// How many records may wait (RecordProcessedLater), and for how long.
inline constexpr int kRecordsWaitLimit = 256;
inline constexpr std::chrono::milliseconds kRecordsWait{100};

/// In a run, for a message left in the Inbox by a decision that changed
/// no file and sent no mail: its record waits in ctx.ThisRun to be
/// appended with the next write of the pending log text, in the same hold
/// of the files lock and after it (WritePendingLog, FlushLogBuffer).  A
/// crash before then leaves the message unrecorded, and its lines with it
/// or written: a later run screens it again.
void RecordProcessedLater(Context& ctx, std::string_view id);

/// Whether records wait and kRecordsWaitLimit of them, or kRecordsWait
/// since the first, is reached: the pending log text is then to be
/// written.
bool RecordsDue(Context& ctx);

/// Appends the waiting records to the process log in one write, under the
/// files lock, as RecordProcessed does, and forgets them: when the write
/// fails (the failure is the result) their messages are screened again by
/// a later run.  A failure of kind kTemporary (the lock not to be had) is
/// noted in ctx.ThisRun.records_locked_out.  Nothing waiting, nothing done.
Status WriteWaitingRecords(Context& ctx);

/// Whether the process log holds `id`: a record line whose text after its
/// last "-" equals `id` exactly; header lines never match.  A missing log
/// is created and answers false.  A log that cannot be read is a failure
/// (the caller logs it and screens the message as new): never a reason to
/// skip a message.  So is a line holding `id` by its hash that cannot be
/// read back to confirm it (the log was cut since it was read).
Result<bool> IsProcessed(Context& ctx, std::string_view id);

/// Creates the process log when missing, and trims it when due.
/// Failures end in the activity-log entry " |## !777 ..." or the message
/// box "Error Recycling Process Log. ...", never to the caller.
void MaintainProcessLog(Context& ctx);

}  // namespace qb
