// The locks of the user's files, kept in the user files folder (USF) and
// taken through ctx.services.locks:
//
//  - the files lock (".quellbox-files.lock") is held for every change of a
//    list, the process log, the activity log and the send log, from the
//    read that the change depends on to its last write, in every host,
//    command and window.  It is held briefly, and never while a window or
//    message box waits for the user.
//  - the screening lock (".quellbox-screening.lock") is held by a screening
//    run from its start to its last log line, so that two programs never
//    screen one Inbox at once.
//
// Both nest within one program (platform/file_locks.h), so a procedure
// holding the files lock may call another that takes it.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "context/context.h"
#include "platform/file_locks.h"
#include "platform/result.h"

namespace qb {

inline constexpr std::string_view kFilesLockName = ".quellbox-files.lock";
inline constexpr std::string_view kScreeningLockName = ".quellbox-screening.lock";

/// How long a change waits for another program's change of the user files:
/// far longer than any one change takes.
inline constexpr std::chrono::seconds kFilesLockWait{10};

/// A lock held; null where there was nothing to lock.
using LockHold = std::unique_ptr<HeldLock>;

/// Takes the files lock, waiting at most kFilesLockWait.  Creates the user
/// files folder when it is missing (its parent must exist).  Without a
/// user files folder setting there is nothing to lock: success, null.  A
/// failure (kTemporary when another program still holds it) means the
/// change must not be made.
Result<LockHold> LockUserFiles(Context& ctx);

/// Takes the screening lock, waiting at most `wait` for a run of another
/// program to end.  Success, null, without a user files folder setting.
/// When another program is still screening, a kTemporary failure whose
/// description says so in one line.
Result<LockHold> LockScreening(Context& ctx, std::chrono::milliseconds wait);

}  // namespace qb
