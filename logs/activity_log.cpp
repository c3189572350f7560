#include "logs/activity_log.h"

#include <optional>
#include <utility>

#include "context/user_files_lock.h"
#include "logs/log_buffer.h"
#include "logs/process_log.h"
#include "platform/dates.h"
#include "platform/parsed_files.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

constexpr std::string_view kCreateFailed = "LogData 1: An error occurred while attempting to create the log file. ";
constexpr std::string_view kMoveFailed = "LogData 2: An error occurred while attempting to create the log file. ";
constexpr std::string_view kRecycleFailed = "An error ocurred while attempting to recycle the log file. ";
constexpr std::string_view kAppendFailed = "LogData 3: An error occurred while attempting to write the log file. ";

// Text that failed to reach the log waits in ctx.LogBuffer for the next
// write, up to this much; more is dropped.
constexpr std::size_t kPendingLogLimit = 1 << 20;

// What one write of the log did.
struct LogWrite {
  bool written = false;
  /// The text of the box that reports a failure; empty when there is none
  /// to report.
  std::string failure;
  /// The old log was archived and a new one started.
  bool recycled = false;
};

LogWrite Failed(std::string_view prefix, const Status& failure) {
  return LogWrite{false, std::string(prefix) + failure.description(), false};
}

// The creation date of the current log, found in its first line or, where
// a hand edit or an empty file left no date there, the day it was last
// changed (`from_first_line` false).
struct CreationDate {
  Date date;
  bool from_first_line = false;
};

// The creation date of the current log whose stamp is `stamp`: the one
// noted at this program's last append while the file is as that append
// left it on the same day (`known`), else read from the file.
Result<CreationDate> CreationDateOf(const std::string& path, const files::FileStamp& stamp,
                                    const std::optional<KnownActivityLog>& known, Date today) {
  if (known && known->path == path && known->stamp == stamp && known->noted_on == today) {
    return CreationDate{known->created, true};
  }
  auto first = FirstLineDate(path);
  if (!first) return first.failure();
  if (first.value()) return CreationDate{*first.value(), true};
  auto changed = files::ModificationDate(path);
  if (!changed) return changed.failure();
  return CreationDate{changed.value(), false};
}

}  // namespace

std::string NewLogHeader(Context& ctx) {
  std::string header = FormatShortDate(ctx.services.clock.Today());
  header += files::kCrLf;
  header += kRuleLine;
  header += files::kCrLf;
  header += LogLine(ctx, " |== NEW LOG CREATED. ");
  header += kRuleLine;
  header += files::kCrLf;
  return header;
}

std::string LogFileOfDay(const Context& ctx, Date day, Date today) {
  if (day == today) return ctx.Settings.activity_log_file;
  return files::JoinPath(ctx.Settings.logs_folder,
                         ArchiveDateText(day) + "-" + ctx.Settings.activity_log_name);
}

Result<std::optional<Date>> FirstLineDate(const std::string& path) {
  auto first = files::ReadFirstLine(path);
  if (!first) return first.failure();
  return ParseShortDate(TrimBlanks(first.value()));
}

std::string FreeArchiveName(const std::string& folder, Date created, std::string_view name) {
  const std::string date = ArchiveDateText(created) + "-";
  std::string path = files::JoinPath(folder, date + std::string(name));
  for (int n = 1; files::Exists(path) && n <= 100000; ++n) {
    path = files::JoinPath(folder, date + std::to_string(n) + "-" + std::string(name));
  }
  return path;
}

namespace {

// The batch, followed by the rule line when `rule`: the text of a write.
// `joined` holds it when the two had to be joined; otherwise the batch is
// written as it stands, without a copy.
std::string_view WithRule(std::string_view batch, bool rule, std::string& joined) {
  if (!rule) return batch;
  joined.reserve(batch.size() + kRuleLine.size() + files::kCrLf.size());
  joined += batch;
  joined += kRuleLine;
  joined += files::kCrLf;
  return joined;
}

// LogData's steps, under the files lock.  `closing`: the text ends a
// run (or is a whole flush), so a log started by a recycle gets its rule
// line after it; otherwise the rule line waits for the run's end.
LogWrite WriteLog(Context& ctx, std::string_view batch, bool closing) {
  const LoadedSettings& s = ctx.Settings;
  auto lock = LockUserFiles(ctx);
  if (!lock) return Failed(kAppendFailed, lock.status());
  // What this program noted at its last append holds only for the version
  // of the file that append left; it is noted afresh below.
  const std::optional<KnownActivityLog> known = std::exchange(ctx.ActivityLog, std::nullopt);
  const Date today = ctx.services.clock.Today();

  // The log as this program's last append left it, on the same day: it
  // was created today, and the text goes on without another look at it.
  if (known && known->path == s.activity_log_file && known->noted_on == today) {
    const bool rule_owed = closing && ctx.ThisRun.log_rule_owed;
    std::string joined;
    const std::string_view more = WithRule(batch, rule_owed, joined);
    if (!more.empty()) {
      auto appended = files::AppendIfUnchanged(s.activity_log_file, more, known->stamp, known->ends_lines);
      if (!appended) return Failed(kAppendFailed, appended.status());
      if (appended.value()) {
        if (rule_owed) ctx.ThisRun.log_rule_owed = false;
        ctx.ActivityLog = KnownActivityLog{s.activity_log_file, appended.value()->after, known->created, today,
                                           more.back() == '\n'};
        return LogWrite{true, {}, false};
      }
    }
  }

  const auto stamp = files::StampOf(s.activity_log_file);
  if (!stamp) {
    // The folder is looked at only when the log is not there.
    if (!IsUnset(s.logs_folder) && !files::IsFolder(s.logs_folder)) {
      files::CreateFolder(s.logs_folder).Ignore();  // creating the log below reports it
    }
    const Status created = files::ReplaceAtomically(s.activity_log_file, NewLogHeader(ctx) + std::string(batch));
    if (!created) return Failed(kCreateFailed, created);
    return LogWrite{true, {}, false};
  }

  // A log that cannot be read at all is left as it is, and so is the text.
  const auto created_on = CreationDateOf(s.activity_log_file, stamp.value(), known, today);
  if (!created_on) return LogWrite{};
  const bool rule_due = closing && std::exchange(ctx.ThisRun.log_rule_owed, false);
  if (created_on.value().date == today) {
    std::string joined;
    const std::string_view text = WithRule(batch, rule_due, joined);
    const bool known_as_is = known && known->path == s.activity_log_file && known->stamp == stamp.value();
    if (text.empty()) {
      if (created_on.value().from_first_line) {
        ctx.ActivityLog = KnownActivityLog{s.activity_log_file, stamp.value(), created_on.value().date, today,
                                           known_as_is && known->ends_lines};
      }
      return LogWrite{true, {}, false};
    }
    const std::optional<files::FileStamp> ends_lines =
        known_as_is && known->ends_lines ? stamp.value() : std::optional<files::FileStamp>();
    auto appended = files::AppendStamped(s.activity_log_file, text, files::IfMissing::kFail, ends_lines);
    if (!appended) {
      ctx.ThisRun.log_rule_owed = rule_due;
      return Failed(kAppendFailed, appended.status());
    }
    // Only a date read from the first line, of the version appended to, is
    // noted: a date taken from the modification time moves with each write.
    if (created_on.value().from_first_line && appended.value().before == stamp.value()) {
      ctx.ActivityLog = KnownActivityLog{s.activity_log_file, appended.value().after, created_on.value().date,
                                         today, text.back() == '\n'};
    }
    return LogWrite{true, {}, false};
  }

  const std::string archive = FreeArchiveName(s.logs_folder, created_on.value().date, s.activity_log_name);
  if (const Status moved = files::MoveNoReplace(s.activity_log_file, archive); !moved) {
    return Failed(kMoveFailed, moved);
  }
  std::string text = NewLogHeader(ctx);
  text += batch;
  if (closing) {
    text += kRuleLine;
    text += files::kCrLf;
  } else {
    ctx.ThisRun.log_rule_owed = true;
  }
  if (const Status written = files::ReplaceAtomically(s.activity_log_file, text); !written) {
    ctx.ThisRun.log_rule_owed = false;
    LogWrite failed = Failed(kRecycleFailed, written);
    failed.recycled = true;
    return failed;
  }
  return LogWrite{true, {}, true};
}

// Reports a failed write, once a run, and looks after the process log
// after a recycle; both with the files lock given back.
void FollowUp(Context& ctx, const LogWrite& write) {
  if (!write.failure.empty() && !ctx.ThisRun.log_failure_shown) {
    ctx.ThisRun.log_failure_shown = true;
    ctx.services.message_boxes.Show(OkBox(write.failure));
  }
  if (write.recycled) MaintainProcessLog(ctx);
}

// Writes ctx.LogBuffer and empties it; text that could not be written
// stays for the next write, before whatever is logged meanwhile.  What the
// write came to, for FollowUp once the lock is given back.
LogWrite WriteBufferText(Context& ctx, bool closing) {
  std::string batch = std::exchange(ctx.LogBuffer, std::move(ctx.SpareLogBuffer));
  ctx.LogBuffer.clear();
  LogWrite write = WriteLog(ctx, batch, closing);
  if (!write.written && batch.size() <= kPendingLogLimit) ctx.LogBuffer.insert(0, batch);
  batch.clear();
  ctx.SpareLogBuffer = std::move(batch);
  // The records of messages whose lines were in the batch go after them:
  // a crash in between has those messages screened, and logged, again,
  // never recorded without their lines.
  if (Status recorded = WriteWaitingRecords(ctx); !recorded) {
    LogText(ctx, " |## !2006: " + recorded.description());
  }
  return write;
}

// The same, followed up.  Whether it was written.
bool WriteBuffer(Context& ctx, bool closing) {
  std::optional<LogWrite> write;
  {
    // Waiting records and the text in one hold of the lock.
    const Result<LockHold> hold =
        ctx.ThisRun.records_waiting_count > 0 ? LockUserFiles(ctx) : Result<LockHold>(LockHold());
    write = WriteBufferText(ctx, closing);
  }
  FollowUp(ctx, *write);
  return write->written;
}

}  // namespace

void LogData(Context& ctx, std::string_view batch) { FollowUp(ctx, WriteLog(ctx, batch, true)); }

bool WritePendingLog(Context& ctx) {
  return (ctx.LogBuffer.empty() && ctx.ThisRun.records_waiting_count == 0) || WriteBuffer(ctx, false);
}

Status ChangeThenWritePendingLog(Context& ctx, const std::function<Status()>& change) {
  Status changed;
  WritePendingLogBetween(ctx, [&] { changed = change(); }, {});
  return changed;
}

bool WritePendingLogBetween(Context& ctx, const std::function<void()>& before,
                            const std::function<void()>& after) {
  std::optional<LogWrite> write;
  bool written = true;
  {
    // The changes and the write take the lock themselves, within this
    // hold; when it cannot be had, each tries (and fails) on its own.
    const Result<LockHold> hold = LockUserFiles(ctx);
    if (before) before();
    if (!ctx.LogBuffer.empty() || ctx.ThisRun.records_waiting_count > 0) {
      write = WriteBufferText(ctx, false);
      written = write->written;
    }
    if (written && after) after();
  }
  if (write) FollowUp(ctx, *write);
  return written;
}

void FlushLogBuffer(Context& ctx) { WriteBuffer(ctx, true); }

Status ClearLogFile(Context& ctx, const std::string& path, bool today) {
  {
    auto lock = LockUserFiles(ctx);
    if (!lock) return lock.status();
    if (!files::Exists(path)) return {};
    if (Status removed = files::Remove(path); !removed) return removed;
    // A failed header shows as an empty day; the next flush creates the log.
    if (today) files::ReplaceAtomically(ctx.Settings.activity_log_file, NewLogHeader(ctx)).Ignore();
  }
  if (today) MaintainProcessLog(ctx);
  return {};
}

}  // namespace qb
