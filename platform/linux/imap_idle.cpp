/*
 * Keeps an IMAP connection in IDLE and turns the server's untagged responses into a yes or no for
 * new mail. Drain looks at what arrived on the connection, while Tick acts once due_ has passed;
 * both feed the same message count through Arrived. What due_ means follows connection_: with a
 * connection it is the time to renew IDLE, without one the time to connect again. Temporary
 * failures met by Drain or Tick go to Lost, which sets the next attempt; other kinds are returned
 * to the caller.
 */
#include "platform/linux/imap_idle.h"

#include <algorithm>

namespace qb {

using Steady = std::chrono::steady_clock;

Result<std::unique_ptr<ImapIdleWatcher>> ImapIdleWatcher::Open(ImapConnector connector, std::string where,
                                                                Report report) {
  std::unique_ptr<ImapIdleWatcher> watcher(
      new ImapIdleWatcher(std::move(connector), std::move(where), std::move(report)));
  if (Status started = watcher->Start(); !started.ok()) return started.failure();
  return watcher;
}

ImapIdleWatcher::ImapIdleWatcher(ImapConnector connector, std::string where, Report report)
    : connector_(std::move(connector)), where_(std::move(where)), report_(std::move(report)) {}

int ImapIdleWatcher::fd() const { return connection_ ? connection_->fd() : -1; }

// connection_, exists_ and due_ are set together at the end, once IDLE runs. A start that fails
// midway therefore leaves connection_ null, which Tick reads as still being disconnected.
Status ImapIdleWatcher::Start() {
  connection_.reset();
  auto opened = connector_();
  if (!opened.ok()) return opened.failure();
  std::unique_ptr<ImapConnection> connection = std::move(opened.value());
  if (!connection->Has("IDLE")) {
    return Fail("The IMAP server " + connection->server() + " cannot tell of new mail as it arrives (no IDLE)");
  }
  std::uint32_t exists = 0;
  Status examined = connection->Run("EXAMINE INBOX", [&exists](ImapResponse&& r) {
    if (r.name == "EXISTS" && r.number) exists = *r.number;
    return Status();
  });
  if (!examined.ok()) return examined;
  if (Status idle = connection->StartIdle(); !idle.ok()) return idle;
  connection_ = std::move(connection);
  exists_ = exists;
  due_ = Steady::now() + kIdleRenewal;
  return {};
}

// The count must follow EXPUNGE too. With exists_ at 5, an EXPUNGE makes it 4, so a following
// EXISTS 5 counts as an arrival; without the decrement 5 > 5 would hide the new message.
bool ImapIdleWatcher::Arrived(const std::vector<ImapResponse>& responses) {
  bool arrived = false;
  for (const ImapResponse& r : responses) {
    if (!r.number) continue;
    if (r.name == "EXISTS") {
      if (*r.number > exists_) arrived = true;
      exists_ = *r.number;
    } else if (r.name == "EXPUNGE" && exists_ > 0) {
      --exists_;
    }
  }
  return arrived;
}

void ImapIdleWatcher::Lost(const Failure& failure) {
  if (connection_) connection_.reset();
  if (!reported_loss_) {
    reported_loss_ = true;
    retry_delay_ = kFirstRetry;
    if (report_) report_("The connection to " + where_ + " was lost (" + failure.description + "); reconnecting");
  } else {
    // The waits run 1 s, 2 s, 4 s and so on to 256 s; the next doubling gives 512 s, which the cap
    // makes 300 s.
    retry_delay_ = std::min<std::chrono::milliseconds>(retry_delay_ * 2, kLongestRetry);
  }
  due_ = Steady::now() + retry_delay_;
}

Result<bool> ImapIdleWatcher::Drain() {
  if (!connection_) return false;
  auto taken = connection_->TakeIdleResponses();
  if (!taken.ok()) {
    if (taken.kind() != FailureKind::kTemporary) return taken.failure();
    Lost(taken.failure());
    return false;
  }
  const bool arrived = Arrived(taken.value());
  if (!connection_->idling()) {
    // The server ended the IDLE itself: start it again.
    if (Status idle = connection_->StartIdle(); !idle.ok()) {
      if (idle.kind() != FailureKind::kTemporary) return idle.failure();
      Lost(idle.failure());
      return arrived;
    }
    due_ = Steady::now() + kIdleRenewal;
  }
  return arrived;
}

Result<bool> ImapIdleWatcher::Tick() {
  if (!due_ || Steady::now() < *due_) return false;
  if (connection_) {
    // Renewal: DONE, then IDLE again; what came on the way is looked at.
    std::vector<ImapResponse> came;
    auto taken = connection_->TakeIdleResponses();
    if (taken.ok()) came = std::move(taken.value());
    // Responses can still come between DONE and the end of the command, so they join those already
    // taken and the count sees them in order.
    Status ended = taken.ok() ? connection_->EndIdle([&came](ImapResponse&& r) {
      came.push_back(std::move(r));
      return Status();
    })
                              : taken.status();
    Status idle = ended.ok() ? connection_->StartIdle() : ended;
    // Counted before the failure check, so that mail announced just before a temporary loss is
    // still told of.
    const bool arrived = Arrived(came);
    if (!idle.ok()) {
      if (idle.kind() != FailureKind::kTemporary) return idle.failure();
      Lost(idle.failure());
      return arrived;
    }
    due_ = Steady::now() + kIdleRenewal;
    return arrived;
  }
  if (Status started = Start(); !started.ok()) {
    if (started.kind() != FailureKind::kTemporary) return started.failure();
    Lost(started.failure());
    return false;
  }
  reported_loss_ = false;
  retry_delay_ = kFirstRetry;
  if (report_) report_("Reconnected to " + where_);
  return true;  // mail may have come while the connection was down
}

}  // namespace qb
