// Send/Receive of the Linux hosts: the user's fetch command (mbsync,
// fetchmail, getmail, ...) brings new mail into the Maildir, the host
// rescans the store, and the send-and-receive group raises its end event,
// which the add-in answers with a screening run.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/result.h"

namespace qb {

/// Runs the fetch command once (no shell, empty standard input, what it
/// prints captured) and waits at most `limit`.  Success when it exits 0.
/// A failure names the program and why: the exit code with the last line
/// it printed, the time-out (it was stopped), or that it cannot start.
Status RunFetchCommand(ProcessLauncher& launcher, const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit);

/// The first (only) send-and-receive group of the Linux hosts.
class FetchSyncObject final : public SyncObject {
 public:
  /// Makes the host's view of the store match the disk again.
  using Rescan = std::function<Status()>;

  /// `fetch_command` empty: Send/Receive only rescans.
  FetchSyncObject(ProcessLauncher& launcher, std::vector<std::string> fetch_command,
                  std::chrono::milliseconds limit, Rescan rescan = {});

  Event<>& SyncEnd() override { return sync_end_; }

  /// The fetch command and its time limit from now on (new host settings).
  void SetFetchCommand(std::vector<std::string> fetch_command, std::chrono::milliseconds limit) {
    fetch_command_ = std::move(fetch_command);
    limit_ = limit;
  }

  /// One Send/Receive: the fetch command when there is one, the rescan
  /// when there is one, then SyncEnd.  SyncEnd is raised also when the
  /// fetch or the rescan failed, so that the mail already in the Inbox is
  /// screened.  Gives the first failure: the fetch's, the rescan's, then
  /// a handler's.
  Status Synchronise();

 private:
  ProcessLauncher& launcher_;
  std::vector<std::string> fetch_command_;
  std::chrono::milliseconds limit_;
  Rescan rescan_;
  Event<> sync_end_;
};

}  // namespace qb
