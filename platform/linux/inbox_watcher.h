// New mail in the Inbox, as the long-running hosts wait for it: a
// descriptor their event loop polls for reading (poll(2), or a
// QSocketNotifier), and a moment by which the watcher wants to be called
// even when the descriptor stays quiet.  A Maildir is watched with inotify
// (maildir_watcher.h), an IMAP Inbox with IDLE (imap_idle.h).
#pragma once

#include <chrono>
#include <optional>

#include "platform/result.h"

namespace qb {

class InboxWatcher {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~InboxWatcher() = default;

  /// The descriptor to poll for reading; -1 while there is none (a lost
  /// connection waiting to be made again).  It may change after Drain()
  /// or Tick(), so the loop asks again each time round.
  virtual int fd() const = 0;
  /// When Tick() must be called at the latest; nothing when never.
  virtual std::optional<TimePoint> due() const = 0;

  /// Takes what is waiting, without blocking.  True when mail arrived (or
  /// may have, as when events were dropped); false when nothing did.  A
  /// failure when watching cannot go on.
  virtual Result<bool> Drain() = 0;
  /// The moment due() named has come: keeps the watch alive.  True when
  /// mail may have arrived meanwhile (after a lost connection came back).
  /// A failure when watching cannot go on.
  virtual Result<bool> Tick() = 0;
};

/// Drain(), and when something arrived, goes on draining until no event
/// has come for `quiet` (but no longer than `at_most` in all), so that a
/// delivery of many messages starts one screening, not one each.
Result<bool> DrainBurst(InboxWatcher& watcher, std::chrono::milliseconds quiet, std::chrono::milliseconds at_most);

}  // namespace qb
