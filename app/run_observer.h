// What the host sees of the add-in's screening runs, through the services
// it lends the add-in: the messaging session and the mail sender are
// wrapped in decorators that count what passes through them, and the
// clock and the session also carry the host's request to stop.  The
// screening itself knows nothing of this.
//
// A message counts as looked at when its identifier is read (every unread
// message is, to see whether it was screened before), and as screened
// when anything else of it is read or it is deleted: the screening reads
// nothing more of a message it skips.  A challenge is a message whose
// subject carries the challenge tag.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/mail_sender.h"
#include "platform/messaging.h"

namespace qb {

/// The counts of the runs since the tally was last reset.
struct RunCounts {
  /// Times the Inbox's unread messages were collected (one or more per run).
  int collections = 0;
  /// Distinct unread messages seen in those collections.
  int unread = 0;
  /// Distinct messages whose identifier was read.
  int looked_at = 0;
  /// Distinct messages read beyond their identifier, or deleted.
  int screened = 0;
  /// Messages moved out of the Inbox.
  int deleted = 0;
  /// Screened messages still in the Inbox.
  int kept = 0;
  /// Challenges the SMTP server took, and those it did not.
  int challenged = 0;
  int challenges_not_sent = 0;
  /// Time spent in SMTP exchanges (every message sent, challenges or not).
  std::chrono::steady_clock::duration smtp_time{};
};

class RunTally {
 public:
  using Listener = std::function<void(const RunCounts&)>;

  /// Called after every change.
  void SetListener(Listener listener) { listener_ = std::move(listener); }
  void Reset();
  RunCounts counts() const;

  void Collected(const std::vector<std::string>& identifiers);
  void LookedAt(const std::string& identifier);
  void Screened(const std::string& identifier);
  void Deleted(const std::string& identifier);
  void Sent(const OutgoingMail& mail, bool ok, std::chrono::steady_clock::duration took);

 private:
  /// What is known of a message, as bits.
  enum Seen : unsigned char { kUnread = 1, kLookedAt = 2, kScreened = 4, kDeleted = 8 };
  /// Marks the message `identifier`; true, and counted, when the mark is
  /// new.
  bool Mark(const std::string& identifier, Seen seen);
  void Changed();

  int collections_ = 0;
  /// Kept by a hash of the identifier: a few bytes a message, whatever
  /// the identifiers' length.
  std::unordered_map<std::size_t, unsigned char> seen_;
  int unread_ = 0, looked_at_ = 0, screened_ = 0, deleted_ = 0;
  int challenged_ = 0;
  int challenges_not_sent_ = 0;
  std::chrono::steady_clock::duration smtp_time_{};
  Listener listener_;
};

/// Whether the host has been asked to stop (SIGINT, SIGTERM).
using StopRequested = std::function<bool()>;

/// The messaging library the add-in gets: `inner`'s sessions, counted
/// into `tally`.  Once `stopping` answers true, collecting the Inbox fails
/// ("Quellbox is stopping"), which ends a run at its next batch.  The
/// identifiers of a collection are read as it is made, which costs
/// nothing on a Maildir.  The messages keep what the safe wrappers need
/// of the ones they wrap.
class ObservedMessaging final : public MessagingLibrary {
 public:
  ObservedMessaging(MessagingLibrary& inner, RunTally& tally, StopRequested stopping = {})
      : inner_(inner), tally_(tally), stopping_(std::move(stopping)) {}
  Result<std::shared_ptr<MessagingSession>> CreateSession() override;

 private:
  MessagingLibrary& inner_;
  RunTally& tally_;
  StopRequested stopping_;
};

/// The mail sender the add-in gets: `inner`, timed and counted.
class ObservedMailSender final : public MailSender {
 public:
  ObservedMailSender(MailSender& inner, RunTally& tally) : inner_(inner), tally_(tally) {}
  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail) override;

 private:
  MailSender& inner_;
  RunTally& tally_;
};

/// The clock the add-in gets: `inner`, except that once `stopping`
/// answers true the monotonic time leaps a day ahead, so a screening batch
/// ends after the message in hand as if it had reached its deadline.
class StoppingClock final : public Clock {
 public:
  StoppingClock(Clock& inner, StopRequested stopping) : inner_(inner), stopping_(std::move(stopping)) {}
  LocalTime Now() override { return inner_.Now(); }
  std::chrono::steady_clock::time_point Monotonic() override;

 private:
  Clock& inner_;
  StopRequested stopping_;
};

}  // namespace qb
