// Starting another program and waiting a bounded time for it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The exit code reported for a program still running when the wait ended.
inline constexpr int kStillRunning = 259;

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  /// Starts argv[0] with the given arguments (no shell; each element one
  /// argument) and waits until it ends or `limit` passes.  Gives its exit
  /// code, or kStillRunning when the limit was reached (the program is left
  /// running).  A program that cannot be started is a failure.
  virtual Result<int> RunAndWait(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit) = 0;
};

}  // namespace qb
