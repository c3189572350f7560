#include "app/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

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

// The first signal waiting on the signalfd, taking every one; 0 when none.
int TakeSignals(int fd) {
  int first = 0;
  signalfd_siginfo info{};
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (first == 0) first = static_cast<int>(info.ssi_signo);
  }
  return first;
}

// Waits until `fd` is readable or `timeout` (negative: for ever) passes.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int wait = -1;
    if (timeout.count() >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Result<std::unique_ptr<StopSignals>> StopSignals::Take(std::chrono::milliseconds grace) {
  const sigset_t stop = StopSet();
  sigset_t previous;
  if (const int error = pthread_sigmask(SIG_BLOCK, &stop, &previous); error != 0) {
    return Fail(std::string("Cannot block SIGINT and SIGTERM: ") + std::strerror(error));
  }
  UniqueFd signal_fd(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd notice(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd quit(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!signal_fd.valid() || !notice.valid() || !quit.valid()) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return Fail(std::string("Cannot receive SIGINT and SIGTERM: ") + std::strerror(error));
  }
  return std::unique_ptr<StopSignals>(
      new StopSignals(std::move(signal_fd), std::move(notice), std::move(quit), previous, grace));
}

// The thread starts with the signals blocked, as every later one does.
StopSignals::StopSignals(UniqueFd signal_fd, UniqueFd notice, UniqueFd quit, sigset_t previous,
                         std::chrono::milliseconds grace)
    : signal_fd_(std::move(signal_fd)),
      notice_(std::move(notice)),
      quit_(std::move(quit)),
      previous_(previous),
      grace_(grace),
      watchdog_([this] { Watch(); }) {}

StopSignals::~StopSignals() {
  ::eventfd_write(quit_.get(), 1);
  watchdog_.join();
  // A signal left pending would act the moment it is unblocked: take it.
  TakeSignals(signal_fd_.get());
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::Requested() {
  // Asked before every message: no system call until a signal came.
  if (signal_.load() == 0) return false;
  eventfd_t seen = 0;
  ::eventfd_read(notice_.get(), &seen);  // fd() is quiet again until the next signal
  return true;
}

void StopSignals::Watch() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_.get(), POLLIN, 0}, {quit_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const int taken = TakeSignals(signal_fd_.get());
    if (taken == 0) continue;
    signal_.store(taken);
    ::eventfd_write(notice_.get(), 1);
    break;
  }
  if (WaitReadable(quit_.get(), grace_)) return;
  // Still busy (an SMTP exchange, a fetch command): the stop cannot wait.
  static constexpr char kText[] = "quellbox: stopped at once; the work in hand was not finished\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(128 + signal_.load());
}

}  // namespace qb
