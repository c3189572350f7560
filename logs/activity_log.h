// The daily activity log: one file per day (setting LFP) whose first line
// is its creation date; earlier days are archived in the logs folder (LGP)
// as M-D-YYYY-<LNM>, numbered M-D-YYYY-n-<LNM> when that name is taken.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// Writes `batch` to the current log in one piece, under the files lock.
/// Creates the logs folder and the log with its four header lines when
/// missing; on the first flush of a new day archives the old log, starts
/// a new one (header, batch, a rule line) and then runs MaintainProcessLog.
/// The batch starts on a line of its own and is written whole or not at
/// all.  Never fails to its caller: a failure ends in one of the message
/// boxes "LogData 1: ..." (creating the log), "LogData 2: ..." (archiving
/// the old one), "An error ocurred while attempting to recycle the log
/// file. ..." (writing the new one) or "LogData 3: An error occurred while
/// attempting to write the log file. ..." (appending; the files lock not to
/// be had), shown once in a screening run (ctx.ThisRun), and always with
/// the lock given back.  A log that cannot be read is left alone.
void LogData(Context& ctx, std::string_view batch);

/// Writes ctx.LogBuffer to the log as a run goes on, and empties it: a
/// crash then loses nothing logged so far.  A log this starts on a new day
/// gets the rule line after its first text from the run's last write
/// (FlushLogBuffer).  Text that could not be written stays in
/// ctx.LogBuffer for the next write (up to 1 MiB; more is dropped), and the
/// failure is reported as LogData reports it.  Nothing to write, nothing
/// done.  Whether nothing is left pending.
bool WritePendingLog(Context& ctx);

/// Makes `change` (a change of the user files, which takes the files lock
/// itself) and then does what WritePendingLog does, both within one hold
/// of the files lock: a message's record and its lines cost one lock, not
/// two.  A failed write is reported once the lock is given back.
/// `change`'s status.
Status ChangeThenWritePendingLog(Context& ctx, const std::function<Status()>& change);

/// WritePendingLog within one hold of the files lock with changes of the
/// user files (each takes the lock itself): `before` is made first, then
/// the text is written, then `after` is made only when nothing is left
/// pending.  Either may be empty.  A failed write is reported once the
/// lock is given back.  Whether nothing is left pending.
bool WritePendingLogBetween(Context& ctx, const std::function<void()>& before,
                            const std::function<void()>& after);

/// The write at the end of a run: LogData(ctx.LogBuffer), with the rule
/// line a new log started during the run owes, and ctx.LogBuffer emptied;
/// text that could not be written stays as WritePendingLog keeps it.
void FlushLogBuffer(Context& ctx);

/// The log viewer's Clear Log on the file of the day shown: deletes it
/// and, when it is today's log, writes the four header lines of a new
/// one, under the files lock; then, for today's log, MaintainProcessLog.
/// A missing file is left missing.  A failure to delete it (or to take
/// the lock) is the result.
Status ClearLogFile(Context& ctx, const std::string& path, bool today);

/// The four header lines of a new current log (creation date today, the
/// rule line, the "NEW LOG CREATED." entry with the time now, the rule
/// line), each ending in CR LF.
std::string NewLogHeader(Context& ctx);

/// The file holding the log of `day`: the current log (LFP) for today,
/// otherwise the archive under its un-numbered name.
std::string LogFileOfDay(const Context& ctx, Date day, Date today);

/// The date that the first line of a log file names, blanks around it
/// ignored; nothing when that line is no date (an empty file, a hand
/// edit); a failure when the file cannot be read.
Result<std::optional<Date>> FirstLineDate(const std::string& path);

/// Where a log file created on `created` is archived in `folder`: the
/// first of M-D-YYYY-<name>, M-D-YYYY-1-<name>, M-D-YYYY-2-<name> ...
/// that does not exist.
std::string FreeArchiveName(const std::string& folder, Date created, std::string_view name);

}  // namespace qb
