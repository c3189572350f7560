// The real clock, environment, random source, program starter and the
// headless message boxes, on Linux.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/guid.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace qb {

/// The local wall-clock time of `when` (seconds since the epoch).
LocalTime LocalTimeOf(std::time_t when);

class SystemClock final : public Clock {
 public:
  LocalTime Now() override;
  std::chrono::steady_clock::time_point Monotonic() override;

 private:
  // The last second converted: the log dates many lines within one.  Like
  // the Context it serves, a clock is used from one thread.
  std::time_t converted_ = -1;
  LocalTime local_{};
};

class SystemEnvironment final : public Environment {
 public:
  std::string Get(std::string_view name) override;
  std::string HomePath() override;
  /// isatty() on standard input.
  bool OnTerminal() override;
};

/// Version-4 UUIDs from getrandom().
class SystemGuidSource final : public GuidSource {
 public:
  Result<Guid> NewGuid() override;
};

/// posix_spawn, no shell.  Programs still running when the wait ended are
/// reaped later, so none is left a zombie.  A program that cannot be found
/// is kNotFound; one that cannot be started for lack of resources, or that
/// ran out of its time (RunAndCapture), is kTemporary; any other failure to
/// start it is kPermanent (KindOfSystemError).
class SystemProcessLauncher final : public ProcessLauncher {
 public:
  ~SystemProcessLauncher() override;
  Result<int> RunAndWait(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit) override;
  /// The program runs in a process group of its own with default signal
  /// handling; at the limit the group gets SIGTERM and, two seconds later,
  /// SIGKILL.
  Result<ProcessOutput> RunAndCapture(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                      std::size_t max_bytes, CapturedStreams streams) override;

 private:
  void ReapFinished();
  std::vector<pid_t> still_running_;
};

/// Message boxes for hosts without windows: the title and text go to the
/// given stream (standard error), and the default button is the answer.
/// Never waits for input.
class ConsoleMessageBoxes final : public MessageBoxes {
 public:
  explicit ConsoleMessageBoxes(std::FILE* out = stderr) : out_(out) {}
  MessageAnswer Show(const MessageBoxRequest& box) override;

 private:
  std::FILE* out_;
};

}  // namespace qb
