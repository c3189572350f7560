/*
 * Watches new/ and cur/ through one non-blocking inotify descriptor. Open sets up both watches or
 * fails as a whole, and Drain reads until the queue is empty, folding all events into one answer.
 */
#include "platform/linux/maildir_watcher.h"

#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text_files.h"

namespace qb {

Result<MaildirWatcher> MaildirWatcher::Open(const std::string& maildir) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return Fail(std::string("Cannot watch for new mail: ") + std::strerror(errno));
  for (const char* sub : {"new", "cur"}) {
    const std::string folder = files::JoinPath(maildir, sub);
    // IN_ONLYDIR: a file of that name is no Maildir folder.
    if (::inotify_add_watch(fd.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR) < 0) {
      return Fail("Cannot watch " + folder + " for new mail: " + std::strerror(errno));
    }
  }
  return MaildirWatcher(std::move(fd), maildir);
}

Result<bool> MaildirWatcher::Drain() {
  bool arrived = false;
  bool gone = false;
  // Aligned because the bytes are read in place as inotify_event.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return Fail("Cannot read the new-mail events of " + maildir_ + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: a 16-byte header, then len bytes of padded name. With n = 48, an
      // event of len 16 moves at to 32, and one of len 0 ends the loop at 48.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow event carries no name, so the file test below would miss it.
      if (event->mask & IN_Q_OVERFLOW) arrived = true;
      if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) gone = true;
      // Names with a leading dot are left out, as a folder listing skips them too.
      const bool file = !(event->mask & IN_ISDIR) && event->len > 0 && event->name[0] != '.';
      if (file && (event->mask & (IN_CREATE | IN_MOVED_TO))) arrived = true;
    }
  }
  // Tested after the loop, so a lost folder outweighs arrivals read in the same call.
  if (gone) return Fail("The Maildir " + maildir_ + " lost its new/ or cur/ folder; new mail is no longer seen");
  return arrived;
}

}  // namespace qb
