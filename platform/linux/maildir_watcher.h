// New mail in a Maildir: inotify on the Inbox's new/ and cur/.
//
// A delivery writes into tmp/ and renames the file into new/ (or links it
// there); a mail reader moves it on into cur/.  The watcher reports a file
// created in, or moved into, either folder; what happens in tmp/, deletions
// and folders are not arrivals.  It owns one inotify descriptor, which the
// host's event loop polls for reading (poll(2), or a QSocketNotifier); when
// it is readable, Drain() takes every waiting event at once, so a burst of
// deliveries reads as one arrival.
#pragma once

#include <chrono>
#include <string>

#include "platform/linux/inbox_watcher.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qb {

class MaildirWatcher final : public InboxWatcher {
 public:
  /// Starts watching `maildir`/new and `maildir`/cur.  A failure when
  /// either is not a folder or inotify cannot be had.
  static Result<MaildirWatcher> Open(const std::string& maildir);

  /// The descriptor to poll for reading; valid while the watcher lives.
  int fd() const override { return fd_.get(); }
  /// Never: inotify needs no upkeep.
  std::optional<TimePoint> due() const override { return std::nullopt; }

  /// Takes every event waiting, without blocking.  True when a message
  /// arrived since the last call (also when the kernel's queue overflowed,
  /// since arrivals may have been dropped); false when nothing did.  A
  /// failure when a watched folder was removed or renamed, or the events
  /// cannot be read.
  Result<bool> Drain() override;
  /// Nothing to do.
  Result<bool> Tick() override { return false; }

 private:
  MaildirWatcher(UniqueFd fd, std::string maildir) : fd_(std::move(fd)), maildir_(std::move(maildir)) {}

  UniqueFd fd_;
  std::string maildir_;
};

}  // namespace qb
