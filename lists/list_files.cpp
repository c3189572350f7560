/*
 * Lookups ask a ListIndex that ctx.FileIndexes keeps for the file, and AppendToList extends that
 * index along with the file. Entries must pass CheckWritable before AppendToList, which does not
 * test them itself. Creating a list takes the files lock here; appending relies on the caller's.
 */
#include "lists/list_files.h"

#include <algorithm>

#include <memory>

#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "logs/log_buffer.h"
#include "platform/dates.h"
#include "platform/parsed_files.h"
#include "platform/text_files.h"

namespace qb {

const std::string& ListPath(const Context& ctx, ListKind kind) {
  // Static because a reference is returned; a local string would be gone by then.
  static const std::string kNone;
  switch (kind) {
    case ListKind::kBlack:
      return ctx.Settings.black_list_file;
    case ListKind::kWhite:
      return ctx.Settings.white_list_file;
  }
  return kNone;
}

Result<bool> CreateListIfMissing(Context& ctx, ListKind kind) {
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  const std::string& path = ListPath(ctx, kind);
  // Tested under the lock; false tells CheckSender to look into the list that is there instead of
  // taking it as new.
  if (files::Exists(path)) return false;
  std::string header = FormatShortDate(ctx.services.clock.Today());
  header += files::kCrLf;
  header += kind == ListKind::kWhite ? "WHITE LIST CREATED." : "BLACK LIST CREATED.";
  header += files::kCrLf;
  header += kRuleLine;
  header += files::kCrLf;
  if (Status written = files::ReplaceAtomically(path, header); !written) return written.failure();
  return true;
}

Result<bool> ListHolds(Context& ctx, const std::string& path, std::initializer_list<std::string_view> entries,
                       LetterCase letter_case) {
  auto index = ctx.FileIndexes.Get<ListIndex>(
      path, [](files::StampedText read) { return std::make_shared<const ListIndex>(std::move(read.text)); });
  // The failure is passed on as it is: callers tell a missing list from an unreadable one by its
  // kind, kNotFound.
  if (!index) return index.failure();
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view entry) { return index.value()->Holds(entry, letter_case); });
}

Result<bool> ListHolds(Context& ctx, const std::string& path, std::string_view entry,
                       LetterCase letter_case) {
  return ListHolds(ctx, path, {entry}, letter_case);
}

Status AppendToList(Context& ctx, const std::string& path, std::string_view entry,
                    files::IfMissing if_missing) {
  std::string line(entry);
  line += files::kCrLf;
  return ctx.FileIndexes.Append<ListIndex>(
      path, line, if_missing, [](ListIndex& index, std::string_view text) { index.Extend(text); });
}

Status CheckWritable(std::string_view entry) {
  if (entry.find_first_of("\r\n") != std::string_view::npos) {
    return Fail("An entry holding a line break is not written to a list.");
  }
  return {};
}

Status CreateListsFolderIfMissing(const Context& ctx) {
  const std::string& folder = ctx.Settings.lists_folder;
  if (IsUnset(folder) || files::IsFolder(folder)) return {};
  Status made = files::CreateFolder(folder);
  // No lock is taken here, so the folder may appear after the first test; CreateFolder's failure
  // counts only if the folder is still missing.
  return made || files::IsFolder(folder) ? Status() : made;
}

}  // namespace qb
