/*
 * Gathers a burst of mailbox events into one answer by alternating poll() with the watcher's
 * non-blocking Drain(), under a quiet time and an overall deadline.
 */
#include "platform/linux/inbox_watcher.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace qb {

Result<bool> DrainBurst(InboxWatcher& watcher, std::chrono::milliseconds quiet, std::chrono::milliseconds at_most) {
  auto first = watcher.Drain();
  if (!first || !first.value()) return first;
  const auto end = std::chrono::steady_clock::now() + at_most;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // The descriptor is asked for anew each round, since Drain() may have changed or lost it.
    if (left.count() <= 0 || watcher.fd() < 0) break;
    pollfd p{watcher.fd(), POLLIN, 0};
    // With quiet 500 ms and 200 ms left, this waits 200 ms. An interrupted wait just drains again.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(quiet, left).count()));
    if (ready < 0 && errno != EINTR) return Fail(std::string("Cannot wait for new mail: ") + std::strerror(errno));
    if (ready == 0) break;  // quiet long enough
    if (auto more = watcher.Drain(); !more) return more;
  }
  return true;
}

}  // namespace qb
