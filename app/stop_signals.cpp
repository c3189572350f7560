#include "app/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qb {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

Result<std::unique_ptr<StopSignals>> StopSignals::Take() {
  const sigset_t stop = StopSet();
  sigset_t previous;
  if (const int error = pthread_sigmask(SIG_BLOCK, &stop, &previous); error != 0) {
    return Fail(std::string("Cannot block SIGINT and SIGTERM: ") + std::strerror(error));
  }
  UniqueFd fd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd.valid()) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return Fail(std::string("Cannot receive SIGINT and SIGTERM: ") + std::strerror(error));
  }
  return std::unique_ptr<StopSignals>(new StopSignals(std::move(fd), previous));
}

StopSignals::~StopSignals() {
  // A signal left pending would act the moment it is unblocked: take it.
  Requested();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::Requested() {
  signalfd_siginfo info{};
  while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (signal_ == 0) signal_ = static_cast<int>(info.ssi_signo);
  }
  return signal_ != 0;
}

}  // namespace qb
