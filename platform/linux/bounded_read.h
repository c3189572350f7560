// Reading a file that someone else delivered (a message, a vCard) with a
// bound on the bytes taken and on the waiting: only regular files are
// read, so a FIFO or device planted in a folder cannot block a run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qb {

/// Whether a symbolic link is followed.  A message file never is: a link
/// planted in a Maildir would have a file from elsewhere screened (and its
/// text quoted to a stranger).
enum class SymbolicLinks { kFollow, kRefuse };

/// The first `max` bytes of a regular file (all of a shorter one).  The
/// file's access time is left as it was where the system allows it (the
/// user owns the file).
/// Failures carry the path and the reason; a missing file's description
/// begins with "No such file" and its kind is kNotFound; a link refused or
/// a file that is not a regular one says so.
Result<std::string> ReadFilePrefix(const std::string& path, std::size_t max,
                                   SymbolicLinks links = SymbolicLinks::kFollow);

/// What a listing of the folder saw under the name.  A file listed as a
/// regular one is read without another look at its kind: a file put in
/// its place since is still never waited on (it is opened and read
/// without blocking) nor read past `max`, and one that cannot be read, or
/// reads as empty, is looked at and refused as any other.
enum class Listed { kUnknown, kRegular };

/// The same for `name` opened within the folder open as `folder` (as
/// openat does); `folder_path` joined with `name` names the file in
/// failures.  Opening a name within a folder held open spares the walk of
/// every folder above it.
Result<std::string> ReadFilePrefixAt(int folder, std::string_view folder_path, const std::string& name,
                                     std::size_t max, SymbolicLinks links = SymbolicLinks::kFollow,
                                     Listed listed = Listed::kUnknown);

}  // namespace qb
