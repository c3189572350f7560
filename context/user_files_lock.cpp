/*
 * The two public functions share Lock, which joins the lock's name to the user files folder and
 * acquires that path. LockScreening then replaces only a temporary failure's text, so other
 * failures reach the caller unchanged.
 */
#include "context/user_files_lock.h"

#include "platform/text_files.h"
#include "context/loaded_settings.h"

namespace qb {
namespace {

Result<LockHold> Lock(Context& ctx, std::string_view name, std::chrono::milliseconds wait) {
  const std::string& folder = ctx.Settings.user_files_folder;
  if (IsUnset(folder)) return LockHold();
  const std::string path = files::JoinPath(folder, name);
  auto held = ctx.services.locks.Acquire(path, wait);
  // The folder is looked at only when the lock file could not be opened.
  if (held || held.kind() != FailureKind::kNotFound || files::IsFolder(folder)) return held;
  if (Status made = files::CreateFolder(folder); !made) return made.failure();
  // Tries once more with the full wait; this result is final.
  return ctx.services.locks.Acquire(path, wait);
}

}  // namespace

Result<LockHold> LockUserFiles(Context& ctx) { return Lock(ctx, kFilesLockName, kFilesLockWait); }

Result<LockHold> LockScreening(Context& ctx, std::chrono::milliseconds wait) {
  auto held = Lock(ctx, kScreeningLockName, wait);
  if (held || held.kind() != FailureKind::kTemporary) return held;
  std::string text = "Another Quellbox program is screening this Inbox";
  // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
  if (wait.count() > 0) text += "; it still was after " + std::to_string((wait.count() + 999) / 1000) + " seconds";
  return Fail(FailureKind::kTemporary, text);
}

}  // namespace qb
