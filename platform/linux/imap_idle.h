// New mail in an IMAP Inbox: one connection of its own, with INBOX
// examined (read-only) and in IDLE, so the server tells of every message
// that arrives (an EXISTS beyond the count it gave before).
//
// IDLE is ended and started again every kIdleRenewal, well within the 29
// minutes after which a server may take an idle client for gone.  A lost
// connection (a temporary failure) is made again after 1 s, then after
// twice as long each time it fails, at most 5 minutes apart; the loss and
// the return are reported once each.  A permanent failure (the login or
// the certificate refused) ends the watch: trying again cannot help.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/imap_store.h"
#include "platform/linux/inbox_watcher.h"

namespace qb {

class ImapIdleWatcher final : public InboxWatcher {
 public:
  static constexpr std::chrono::minutes kIdleRenewal{25};
  static constexpr std::chrono::seconds kFirstRetry{1};
  static constexpr std::chrono::minutes kLongestRetry{5};

  /// Told once when the connection was lost (the reason given) and once
  /// when it is back (no reason).
  using Report = std::function<void(const std::string& what)>;

  /// Connects (through `connector`), examines INBOX and starts IDLE.  A
  /// failure when that cannot be done now; its kind tells whether trying
  /// later can help.  `where` names the account in reports.
  static Result<std::unique_ptr<ImapIdleWatcher>> Open(ImapConnector connector, std::string where, Report report);

  int fd() const override;
  std::optional<TimePoint> due() const override { return due_; }
  Result<bool> Drain() override;
  Result<bool> Tick() override;

  /// Whether the connection is up (false while waiting to reconnect).
  bool connected() const { return connection_ != nullptr; }
  /// How long the next reconnect waits.
  std::chrono::milliseconds retry_delay() const { return retry_delay_; }

 private:
  ImapIdleWatcher(ImapConnector connector, std::string where, Report report);
  /// Connects, examines INBOX and starts IDLE.
  Status Start();
  /// Whether the responses tell of new mail; keeps the message count.
  bool Arrived(const std::vector<ImapResponse>& responses);
  /// After a temporary failure: drops the connection, reports once, and
  /// schedules the next attempt.
  void Lost(const Failure& failure);

  ImapConnector connector_;
  std::string where_;
  Report report_;
  std::unique_ptr<ImapConnection> connection_;
  std::uint32_t exists_ = 0;
  std::optional<TimePoint> due_;
  std::chrono::milliseconds retry_delay_{kFirstRetry};
  bool reported_loss_ = false;
};

}  // namespace qb
