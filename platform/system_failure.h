// Failures of system calls: the kind an errno value gives, and the usual
// description "what: the system's reason".
#pragma once

#include <string>

#include "platform/result.h"

namespace qb {

/// The kind of a failure the system reported as `error` (an errno value):
///  - kNotFound: ENOENT, ENOTDIR (no such file or folder);
///  - kTemporary: what may pass by itself: EAGAIN, EINTR, EBUSY, ETIMEDOUT,
///    ENOMEM, ENOBUFS, EMFILE, ENFILE, ENOSPC, EDQUOT (space may be freed);
///  - kPermanent: anything else (EACCES, EPERM, EROFS, EIO, EISDIR, ...).
FailureKind KindOfSystemError(int error);

/// A failure of that kind described as `what` + ": " + the system's text
/// for `error`.
Failure SystemFailure(const std::string& what, int error);

}  // namespace qb
