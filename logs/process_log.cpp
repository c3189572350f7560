#include "logs/process_log.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/user_files_lock.h"
#include "logs/activity_log.h"
#include "logs/log_buffer.h"
#include "platform/dates.h"
#include "platform/hashed_postings.h"
#include "platform/numbered_lines.h"
#include "platform/parsed_files.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// Lines 1 to 3: the creation date, the title, the rule line.
constexpr std::size_t kHeaderLines = 3;
// A log is trimmed once it is this many days old and longer than
// kTrimAbove lines (header included); the last kKeptLines stay.
constexpr int kTrimAgeDays = 2;
constexpr std::size_t kTrimAbove = 150;
constexpr std::size_t kKeptLines = 51;

// The identifier a record line holds: its text after the last "-"; none
// without one.
std::optional<std::string_view> IdOf(std::string_view line) {
  const auto dash = line.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return line.substr(dash + 1);
}

// The identifiers a process log holds, by line number below the header;
// a hit is confirmed by reading its line back.  Lines this program appends
// are taken in place (Extend), so a run's own records cost no reread.
class ProcessedIds {
 public:
  ProcessedIds(std::string path, files::StampedText read) : lines_(std::move(path), std::move(read.file)) {
    lines_.Add(read.text, [this](std::uint32_t number, std::string_view line) { File(number, line, false); });
    postings_.Seal();
  }
  ProcessedIds(const ProcessedIds&) = delete;
  ProcessedIds& operator=(const ProcessedIds&) = delete;

  Result<bool> Holds(std::string_view id) const {
    return lines_.AnyLine(postings_, id, [&](std::string_view line) { return IdOf(line) == id; });
  }
  /// Takes lines appended to the file.
  void Extend(std::string_view written) {
    lines_.Add(written, [this](std::uint32_t number, std::string_view line) { File(number, line, true); });
  }

 private:
  // Files line `number` by its identifier; `late`: after the postings were
  // sealed.
  void File(std::uint32_t number, std::string_view line, bool late) {
    const auto id = IdOf(line);
    if (number < kHeaderLines || !id) return;
    if (late) {
      postings_.AddLate(*id, number);
    } else {
      postings_.Add(*id, number);
    }
  }

  NumberedLines lines_;
  HashedPostings postings_;  // line numbers, by identifier
};

std::string Header(Context& ctx) {
  std::string header = FormatShortDate(ctx.services.clock.Today());
  header += files::kCrLf;
  header += "NEW PROCESS LOG CREATED.";
  header += files::kCrLf;
  header += kRuleLine;
  header += files::kCrLf;
  return header;
}

void ShowRecyclingError(Context& ctx, const Status& failure) {
  ctx.services.message_boxes.Show(OkBox("Error Recycling Process Log. " + failure.description()));
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<Date> CreationDate(const std::string& path) {
  auto first = FirstLineDate(path);
  if (!first) return first.failure();
  if (first.value()) return *first.value();
  return Fail("The first line of " + path + " is not a date.");
}

// Moves the old log to its archive name and starts a new one with its
// last lines.  Old lines are never dropped unarchived: when the move
// fails, the log stays as it was.  The failure to show, if any.
Status Trim(Context& ctx, Date created) {
  const LoadedSettings& s = ctx.Settings;
  auto text = files::ReadAll(s.process_log_file);
  if (!text) return text.status();
  const std::vector<std::string> lines = files::SplitLines(text.value());
  if (lines.size() <= kTrimAbove) return {};
  const std::vector<std::string> kept(lines.end() - kKeptLines, lines.end());

  const std::string archive = FreeArchiveName(s.logs_folder, created, NameOf(s.process_log_file));
  if (Status moved = files::MoveNoReplace(s.process_log_file, archive); !moved) return moved;
  return files::ReplaceAtomically(s.process_log_file, Header(ctx) + files::JoinLines(kept));
}

// MaintainProcessLog's work, under the files lock; the failure to show.
Status Maintain(Context& ctx) {
  const LoadedSettings& s = ctx.Settings;
  if (!IsUnset(s.logs_folder) && !files::IsFolder(s.logs_folder)) {
    if (files::CreateFolder(s.logs_folder) && !files::Exists(s.process_log_file)) {
      files::ReplaceAtomically(s.process_log_file, Header(ctx)).Ignore();
    }
    return {};
  }
  if (!files::Exists(s.process_log_file)) {
    // The next record reports a log that could not be made.
    files::ReplaceAtomically(s.process_log_file, Header(ctx)).Ignore();
    return {};
  }
  const auto created = CreationDate(s.process_log_file);
  if (!created) {
    LogText(ctx, " |## !777 Error Reading the Process Log. " + created.description());
    return {};
  }
  if (created.value() > AddDays(ctx.services.clock.Today(), -kTrimAgeDays)) return {};
  return Trim(ctx, created.value());
}

// Appends "<short date today>-<id>" and a line end to `out`.
void AppendRecordLine(Context& ctx, std::string_view id, std::string& out) {
  const Date today = ctx.services.clock.Today();
  if (!ctx.RecordDate || ctx.RecordDate->first != today)
    ctx.RecordDate.emplace(today, FormatShortDate(today));
  out += ctx.RecordDate->second;
  out += '-';
  out += id;
  out += files::kCrLf;
}

// Appends whole record lines, under the files lock.
Status AppendRecords(Context& ctx, std::string_view lines) {
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  const auto append = [&] {
    return ctx.FileIndexes.Append<ProcessedIds>(
        ctx.Settings.process_log_file, lines, files::IfMissing::kFail,
        [](ProcessedIds& ids, std::string_view text) { ids.Extend(text); });
  };
  Status appended = append();
  if (appended || appended.kind() != FailureKind::kNotFound) return appended;
  // A missing log is made with its header first.
  if (Status made = Maintain(ctx); !made) return made;
  return append();
}

}  // namespace

void MaintainProcessLog(Context& ctx) {
  Status maintained;
  {
    // Another program's upkeep or record may not come between the read
    // and the rewrite.  A lock not to be had skips the upkeep: the next
    // one does it.
    auto lock = LockUserFiles(ctx);
    if (!lock) return;
    maintained = Maintain(ctx);
  }
  if (!maintained) ShowRecyclingError(ctx, maintained);
}

Status RecordProcessed(Context& ctx, std::string_view id) {
  std::string line;
  AppendRecordLine(ctx, id, line);
  return AppendRecords(ctx, line);
}

void RecordProcessedLater(Context& ctx, std::string_view id) {
  RunNotes& run = ctx.ThisRun;
  if (run.records_waiting_count++ == 0) run.records_waiting_since = ctx.services.clock.Monotonic();
  AppendRecordLine(ctx, id, run.records_waiting);
}

bool RecordsDue(Context& ctx) {
  const RunNotes& run = ctx.ThisRun;
  return run.records_waiting_count > 0 &&
         (run.records_waiting_count >= kRecordsWaitLimit ||
          ctx.services.clock.Monotonic() - run.records_waiting_since >= kRecordsWait);
}

Status WriteWaitingRecords(Context& ctx) {
  RunNotes& run = ctx.ThisRun;
  if (run.records_waiting_count == 0) return {};
  const std::string lines = std::exchange(run.records_waiting, std::string());
  run.records_waiting_count = 0;
  Status written = AppendRecords(ctx, lines);
  if (!written && written.kind() == FailureKind::kTemporary) run.records_locked_out = true;
  return written;
}

Result<bool> IsProcessed(Context& ctx, std::string_view id) {
  // One look at the log per message: the kept identifiers' stamp check
  // also finds a missing log.
  const std::string& path = ctx.Settings.process_log_file;
  auto ids = ctx.FileIndexes.Get<ProcessedIds>(path, [&](files::StampedText read) {
    return std::make_shared<const ProcessedIds>(path, std::move(read));
  });
  if (!ids && ids.kind() == FailureKind::kNotFound) {
    MaintainProcessLog(ctx);
    return false;
  }
  if (!ids) return ids.failure();
  return ids.value()->Holds(id);
}

}  // namespace qb
