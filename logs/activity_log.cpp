#include "logs/activity_log.h"

#include "logs/log_buffer.h"
#include "logs/process_log.h"
#include "platform/dates.h"
#include "platform/parsed_files.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

void ShowError(Context& ctx, std::string_view prefix, const Status& failure) {
  ctx.services.message_boxes.Show(OkBox(std::string(prefix) + failure.description()));
}

// The creation date of the current log: its first line, or, where a hand
// edit or an empty file left no date there, the day it was last changed.
Result<Date> CreationDate(const std::string& path) {
  auto first = FirstLineDate(path);
  if (!first) return first.failure();
  if (first.value()) return *first.value();
  return files::ModificationDate(path);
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

void LogData(Context& ctx, std::string_view batch) {
  const LoadedSettings& s = ctx.Settings;
  if (!IsUnset(s.logs_folder) && !files::IsFolder(s.logs_folder)) {
    files::CreateFolder(s.logs_folder).Ignore();  // creating the log below reports it
  }

  if (!files::Exists(s.activity_log_file)) {
    const Status created =
        files::ReplaceAtomically(s.activity_log_file, NewLogHeader(ctx) + std::string(batch));
    if (!created) {
      ShowError(ctx, "LogData 1: An error occurred while attempting to create the log file. ", created);
    }
    return;
  }

  // A log that cannot be read at all is left as it is, and so is the batch.
  const auto created_on = CreationDate(s.activity_log_file);
  if (!created_on) return;
  if (created_on.value() == ctx.services.clock.Today()) {
    if (!batch.empty()) files::Append(s.activity_log_file, batch, files::IfMissing::kFail).Ignore();
    return;
  }

  const std::string archive = FreeArchiveName(s.logs_folder, created_on.value(), s.activity_log_name);
  if (const Status moved = files::MoveNoReplace(s.activity_log_file, archive); !moved) {
    ShowError(ctx, "LogData 2: An error occurred while attempting to create the log file. ", moved);
    return;
  }
  std::string text = NewLogHeader(ctx);
  text += batch;
  text += kRuleLine;
  text += files::kCrLf;
  if (const Status written = files::ReplaceAtomically(s.activity_log_file, text); !written) {
    ShowError(ctx, "An error ocurred while attempting to recycle the log file. ", written);
  }
  MaintainProcessLog(ctx);
}

}  // namespace qb
