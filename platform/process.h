// Starting another program and waiting a bounded time for it.
//
// The kinds of the failures: a program that does not exist is kNotFound;
// one that ran past its limit and was stopped, or could not be started for
// want of resources, is kTemporary; any other failure is kPermanent.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The exit code reported for a program still running when the wait ended.
inline constexpr int kStillRunning = 259;

/// How a program whose output was captured ended, and what it printed.
struct ProcessOutput {
  /// Its exit code; 128 + the signal's number when a signal ended it.
  int exit_code = 0;
  /// The first bytes it printed, as many as were asked for.
  std::string output;
  /// True when it printed more than that.
  bool truncated = false;
};

/// Which of a program's streams are captured; the others stay the caller's.
enum class CapturedStreams { kOutput, kOutputAndErrors };

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  /// Starts argv[0] with the given arguments (no shell; each element one
  /// argument) and waits until it ends or `limit` passes.  Gives its exit
  /// code, or kStillRunning when the limit was reached (the program is left
  /// running).  A program that cannot be started is a failure.
  virtual Result<int> RunAndWait(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds limit) = 0;

  /// Starts argv[0] as RunAndWait does, with an empty standard input, and
  /// keeps the first `max_bytes` of what it prints on the streams asked
  /// for.  A program still running when `limit` passes is stopped, with
  /// the programs it started, and that is a failure; so is a program that
  /// cannot be started.  Launchers that cannot capture fail.
  virtual Result<ProcessOutput> RunAndCapture(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit, std::size_t max_bytes,
                                              CapturedStreams streams) {
    (void)limit;
    (void)max_bytes;
    (void)streams;
    return Fail("Cannot capture what " + (argv.empty() ? std::string("a program") : argv.front()) +
                " prints here");
  }
};

}  // namespace qb
