// The daily activity log: one file per day (setting LFP) whose first line
// is its creation date; earlier days are archived in the logs folder (LGP)
// as M-D-YYYY-<LNM>, numbered M-D-YYYY-n-<LNM> when that name is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// Writes `batch` (in practice ctx.LogBuffer) to the current log in one
/// piece.  Creates the logs folder and the log with its four header lines
/// when missing; on the first flush of a new day archives the old log,
/// starts a new one (header, batch, a rule line) and then runs
/// MaintainProcessLog.  Never fails to its caller: failures end in the
/// message boxes "LogData 1: ...", "LogData 2: ...", "An error ocurred
/// while attempting to recycle the log file. ..." or are dropped.
/// The caller empties ctx.LogBuffer afterwards.
void LogData(Context& ctx, std::string_view batch);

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
