// SIGINT and SIGTERM as events a poll loop reads: while a StopSignals
// lives, both are blocked for the process and taken from a signalfd by a
// watchdog thread, so no work is ever done in a signal handler.  Programs
// the host starts get the default signal mask back (SystemProcessLauncher).
//
// A stop signal makes fd() readable and Requested() true; the program then
// ends as it ends after a run.  Whatever it is doing, it ends within a
// second: if it has not let go of its StopSignals `grace` after the first
// signal (an SMTP exchange or a fetch command still going), the watchdog
// ends the process at once, with 128 + the signal's number.
//
// Take it before any thread starts, so that every thread has the signals
// blocked and the signalfd alone receives them.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qb {

class StopSignals {
 public:
  /// How long a program may take to end after a stop signal.
  static constexpr std::chrono::milliseconds kGrace{800};

  /// Blocks SIGINT and SIGTERM and starts the watchdog.
  static Result<std::unique_ptr<StopSignals>> Take(std::chrono::milliseconds grace = kGrace);
  /// Stops the watchdog, takes what is pending, then gives the signals
  /// their previous mask.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Readable when a signal has arrived and Requested() has not been
  /// asked since.
  int fd() const { return notice_.get(); }

  /// Whether SIGINT or SIGTERM has arrived.  Does not wait.
  bool Requested();

  /// The first signal that arrived; 0 when none has.
  int signal() const { return signal_.load(); }

 private:
  StopSignals(UniqueFd signal_fd, UniqueFd notice, UniqueFd quit, sigset_t previous,
              std::chrono::milliseconds grace);
  // The watchdog thread: waits for a signal, tells the program, and ends
  // the process if the program has not ended `grace_` later.
  void Watch();

  UniqueFd signal_fd_;  // the signalfd
  UniqueFd notice_;     // eventfd: a signal arrived
  UniqueFd quit_;       // eventfd: the watchdog is to end
  sigset_t previous_;
  std::chrono::milliseconds grace_;
  std::atomic<int> signal_{0};
  std::thread watchdog_;
};

}  // namespace qb
