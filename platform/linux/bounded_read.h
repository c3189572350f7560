// Reading a file that someone else delivered (a message, a vCard) with a
// bound on the bytes taken and on the waiting: only regular files are
// read, so a FIFO or device planted in a folder cannot block a run.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace qb {

/// The first `max` bytes of a regular file (all of a shorter one).
/// Failures carry the path and the system's reason; a missing file's
/// description begins with "No such file" and its kind is kNotFound.
Result<std::string> ReadFilePrefix(const std::string& path, std::size_t max);

}  // namespace qb
