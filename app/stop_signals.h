// SIGINT and SIGTERM as events a poll loop reads: while a StopSignals
// lives, both are blocked for the process and arrive on a signalfd, so no
// work is ever done in a signal handler.  Programs the host starts get
// the default signal mask back (SystemProcessLauncher).
//
// Take it before any thread starts, so that every thread has the signals
// blocked and the signalfd alone receives them.
#pragma once

#include <signal.h>

#include <memory>

#include "platform/linux/unique_fd.h"
#include "platform/result.h"

namespace qb {

class StopSignals {
 public:
  /// Blocks SIGINT and SIGTERM and opens the signalfd.
  static Result<std::unique_ptr<StopSignals>> Take();
  /// Takes what is pending, then gives the signals their previous mask.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Readable when a signal is pending.
  int fd() const { return fd_.get(); }

  /// Whether SIGINT or SIGTERM has arrived.  Takes what is pending,
  /// without waiting.
  bool Requested();

  /// The first signal that arrived; 0 when none has.
  int signal() const { return signal_; }

 private:
  StopSignals(UniqueFd fd, sigset_t previous) : fd_(std::move(fd)), previous_(previous) {}

  UniqueFd fd_;
  sigset_t previous_;
  int signal_ = 0;
};

}  // namespace qb
