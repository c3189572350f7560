// What the host sees of the add-in's screening runs, through the services
// it lends the add-in: the messaging session and the mail sender are
// wrapped in decorators that count what passes through them, and the
// host's request to stop is handed on as the services' stop request.  The
// screening itself knows nothing of the counting.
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
#include <string_view>
#include <vector>

#include "platform/mail_sender.h"
#include "platform/messaging.h"
#include "platform/stop_request.h"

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
  /// Messages moved out of the Inbox into the Trash, and into the
  /// held-mail folder.
  int deleted = 0;
  int held = 0;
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

  /// A message is known by a hash of its identifier: a few bytes a
  /// message, whatever the identifiers' length.
  using Key = std::size_t;
  static Key KeyOf(std::string_view identifier) { return std::hash<std::string_view>{}(identifier); }

  void Collected(std::vector<Key> messages);
  void LookedAt(Key message);
  void Screened(Key message);
  void Deleted(Key message);
  void Held(Key message);
  void Sent(const OutgoingMail& mail, bool ok, std::chrono::steady_clock::duration took);

 private:
  /// What is known of a message, as bits.
  enum Seen : unsigned char { kUnread = 1, kLookedAt = 2, kScreened = 4, kDeleted = 8 };
  /// Marks `message`; true, and counted, when the mark is
  /// new.
  bool Mark(Key message, Seen seen);
  /// The marks of `message`, none yet when it is new.
  unsigned char& MarksOf(Key message);
  void Changed();

  int collections_ = 0;
  // The messages known, sorted, and their marks: nine bytes a message.
  // Nearly all arrive together, with a collection.
  std::vector<Key> keys_;
  std::vector<unsigned char> marks_;
  int unread_ = 0, looked_at_ = 0, screened_ = 0, deleted_ = 0, held_ = 0;
  int challenged_ = 0;
  int challenges_not_sent_ = 0;
  std::chrono::steady_clock::duration smtp_time_{};
  Listener listener_;
};

/// Whether the host has been asked to stop (SIGINT, SIGTERM).
using StopRequested = std::function<bool()>;

/// The stop request the add-in gets: true once `stopping` answers true.
class HostStopRequest final : public StopRequest {
 public:
  explicit HostStopRequest(StopRequested stopping) : stopping_(std::move(stopping)) {}
  bool Requested() override { return stopping_ && stopping_(); }

 private:
  StopRequested stopping_;
};

/// The messaging library the add-in gets: `inner`'s sessions, counted
/// into `tally`.  The identifiers of a collection are read as it is made,
/// which costs nothing on a Maildir.  The messages keep what the safe
/// wrappers need of the ones they wrap.
class ObservedMessaging final : public MessagingLibrary {
 public:
  ObservedMessaging(MessagingLibrary& inner, RunTally& tally) : inner_(inner), tally_(tally) {}
  Result<std::shared_ptr<MessagingSession>> CreateSession() override;

 private:
  MessagingLibrary& inner_;
  RunTally& tally_;
};

/// The mail sender the add-in gets: `inner`, timed and counted.  The time
/// of the caller's work before the data is not the exchange's.
class ObservedMailSender final : public MailSender {
 public:
  ObservedMailSender(MailSender& inner, RunTally& tally) : inner_(inner), tally_(tally) {}
  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
              const BeforeData& before_data = {}) override;

 private:
  MailSender& inner_;
  RunTally& tally_;
};

}  // namespace qb
