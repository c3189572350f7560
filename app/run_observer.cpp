/*
 * Wraps a messaging session and a mail sender so that a RunTally learns what a run does while the
 * calls pass through with their results unchanged. The wrapping follows the path of the calls: a
 * session gives a wrapped Inbox, that gives wrapped messages, and their walk announces its
 * identifiers to the tally before it hands out single messages, which report looks, reads,
 * deletions and holds. The tally keeps one set of marks per message key, so repeated reports of
 * one message count once. The wrappers keep a plain reference to the tally, which must outlive
 * them.
 */
#include "app/run_observer.h"

#include <algorithm>
#include <optional>

#include "mail/tags.h"
#include "platform/linux/mail_store.h"

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;

/// One message as the add-in sees it: `inner`, counted.  It is also what
/// the safe wrappers take, when `inner` is.
class ObservedMessage final : public Message, public MimeBacked {
 public:
  ObservedMessage(std::shared_ptr<Message> inner, RunTally::Key key, RunTally& tally)
      : inner_(std::move(inner)), key_(key), tally_(tally) {}

  // Asking for the identifier counts as looking at the message, not as screening it. The key comes
  // from the identifier just returned, not from key_, and a failed call counts nothing.
  Result<std::string> ID() override {
    auto id = inner_->ID();
    if (id.ok()) {
      const RunTally::Key key = RunTally::KeyOf(id.value());
      if (key != looked_at_) tally_.LookedAt(key);
      looked_at_ = key;
    }
    return id;
  }
  // Counted before the inner call, so a message whose read fails still counts as screened.
  Result<std::string> Field(PropTag tag) override {
    Screened();
    return inner_->Field(tag);
  }
  Result<std::string> Subject() override {
    Screened();
    return inner_->Subject();
  }
  Result<std::string> Text() override {
    Screened();
    return inner_->Text();
  }
  // Marked as screened first, even when the deletion then fails; such a message counts as kept.
  Status Delete() override {
    Screened();
    Status deleted = inner_->Delete();
    if (deleted.ok()) tally_.Deleted(key_);
    return deleted;
  }
  Status Hold() override {
    Screened();
    Status held = inner_->Hold();
    if (held.ok()) tally_.Held(key_);
    return held;
  }
  // Not yet screened: the read is only early.
  void ReadAhead() override { inner_->ReadAhead(); }
  // Gives the inner message's content without counting a read. The cast fails, and so does the
  // call, when the inner message is not MimeBacked.
  Result<std::shared_ptr<MimeMessage>> Content() override {
    auto* backed = dynamic_cast<MimeBacked*>(inner_.get());
    if (!backed) return Fail("The message has no MIME content");
    return backed->Content();
  }

 private:
  // The tally hears of the first read only: a message is read many
  // times, and each mark is a search among every message of the run.
  void Screened() {
    if (screened_) return;
    screened_ = true;
    tally_.Screened(key_);
  }

  std::shared_ptr<Message> inner_;
  RunTally::Key key_;
  RunTally& tally_;
  bool screened_ = false;
  // The key last reported by ID(), which spares the tally a search when the same identifier is
  // asked for again.
  std::optional<RunTally::Key> looked_at_;
};

class ObservedMessages final : public Messages {
 public:
  ObservedMessages(std::shared_ptr<Messages> inner, RunTally& tally)
      : inner_(std::move(inner)), tally_(tally) {}

  Status FilterUnread() override { return inner_->FilterUnread(); }

  Result<MessageWalk> Walk() override {
    auto walked = inner_->Walk();
    if (!walked.ok()) return walked;
    const MessageWalk& walk = walked.value();
    std::vector<RunTally::Key> keys;
    keys.reserve(walk.size());
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const std::string identifier = walk.Identifier(i);
      if (!identifier.empty()) keys.push_back(RunTally::KeyOf(identifier));
    }
    // Reported before a message is taken, so the unread total is known when the first one is
    // looked at. Messages without an identifier are left out of it.
    tally_.Collected(std::move(keys));
    // The functions hold their own copy of the inner walk and refer to the tally itself, not to
    // this object, so the walk can outlive the ObservedMessages that made it.
    return MessageWalk(
        walk.size(),
        [walk, &tally = tally_](std::size_t i) {
          return std::shared_ptr<Message>(std::make_shared<ObservedMessage>(
              walk.Take(i), RunTally::KeyOf(walk.Identifier(i)), tally));
        },
        [walk](std::size_t i) { return walk.Identifier(i); });
  }

 private:
  std::shared_ptr<Messages> inner_;
  RunTally& tally_;
};

class ObservedFolder final : public MessageFolder {
 public:
  ObservedFolder(std::shared_ptr<MessageFolder> inner, RunTally& tally)
      : inner_(std::move(inner)), tally_(tally) {}

  Result<std::shared_ptr<Messages>> GetMessages() override {
    auto messages = inner_->GetMessages();
    if (!messages.ok() || !messages.value()) return messages;
    return std::shared_ptr<Messages>(std::make_shared<ObservedMessages>(std::move(messages.value()), tally_));
  }

 private:
  std::shared_ptr<MessageFolder> inner_;
  RunTally& tally_;
};

class ObservedSession final : public MessagingSession {
 public:
  ObservedSession(std::shared_ptr<MessagingSession> inner, RunTally& tally)
      : inner_(std::move(inner)), tally_(tally) {}

  Status Logon() override { return inner_->Logon(); }
  Status Logoff() override { return inner_->Logoff(); }

  Result<std::shared_ptr<MessageFolder>> Inbox() override {
    auto inbox = inner_->Inbox();
    if (!inbox.ok() || !inbox.value()) return inbox;
    return std::shared_ptr<MessageFolder>(std::make_shared<ObservedFolder>(std::move(inbox.value()), tally_));
  }
  // Passed on unwrapped: what is done to messages set aside does not reach the tally.
  Result<AsideMessages> ListAside(AsideFolder folder) override { return inner_->ListAside(folder); }

 private:
  std::shared_ptr<MessagingSession> inner_;
  RunTally& tally_;
};

}  // namespace

// The listener stays registered and is not called here; it hears of the zeroed figures at the next
// change.
void RunTally::Reset() {
  collections_ = 0;
  keys_.clear();
  marks_.clear();
  unread_ = looked_at_ = screened_ = deleted_ = held_ = 0;
  challenged_ = 0;
  challenges_not_sent_ = 0;
  smtp_time_ = {};
}

RunCounts RunTally::counts() const {
  RunCounts counts;
  counts.collections = collections_;
  counts.unread = unread_;
  counts.looked_at = looked_at_;
  counts.screened = screened_;
  // deleted_ includes the held messages. With 12 screened, deleted_ at 9 and held_ at 2, this
  // gives 7 deleted, 2 held and 3 kept.
  counts.deleted = deleted_ - held_;
  counts.held = held_;
  counts.kept = screened_ - deleted_;  // held mail left the Inbox too
  counts.challenged = challenged_;
  counts.challenges_not_sent = challenges_not_sent_;
  counts.smtp_time = smtp_time_;
  return counts;
}

void RunTally::Changed() {
  if (listener_) listener_(counts());
}

// keys_ is sorted and marks_ runs parallel to it, so both must be changed at the same index. An
// unknown key is inserted with no marks. The reference holds only until the next insertion.
unsigned char& RunTally::MarksOf(Key message) {
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), message);
  const auto i = static_cast<std::size_t>(at - keys_.begin());
  if (at == keys_.end() || *at != message) {
    keys_.insert(at, message);
    marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(i), 0);
  }
  return marks_[i];
}

// Sets one bit and raises its counter only if the bit was clear; the result tells whether anything
// changed, which callers use to decide whether to notify.
bool RunTally::Mark(Key message, Seen seen) {
  unsigned char& marks = MarksOf(message);
  if (marks & seen) return false;
  marks |= seen;
  switch (seen) {
    case kUnread:
      ++unread_;
      break;
    case kLookedAt:
      ++looked_at_;
      break;
    case kScreened:
      ++screened_;
      break;
    case kDeleted:
      ++deleted_;
      break;
  }
  return true;
}

void RunTally::Collected(std::vector<Key> messages) {
  ++collections_;
  std::sort(messages.begin(), messages.end());
  messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
  // Those collected before are marked where they are; the new ones are
  // merged in at once, not inserted one by one.
  std::erase_if(messages, [this](Key k) {
    // Mark() finds the key present here, so it inserts nothing and keys_ stays as it was during
    // the search.
    if (!std::binary_search(keys_.begin(), keys_.end(), k)) return false;
    Mark(k, kUnread);
    return true;
  });
  if (!messages.empty()) {
    std::vector<Key> keys;
    std::vector<unsigned char> marks;
    keys.reserve(keys_.size() + messages.size());
    marks.reserve(keys_.size() + messages.size());
    std::size_t old = 0;
    // Merges two sorted lists without common keys. With keys_ 2, 5, 9 and new key 7, the loop
    // copies 2 and 5, adds 7 with empty marks, and the tail 9 follows after it.
    for (const Key k : messages) {
      for (; old < keys_.size() && keys_[old] < k; ++old) {
        keys.push_back(keys_[old]);
        marks.push_back(marks_[old]);
      }
      keys.push_back(k);
      marks.push_back(0);
    }
    keys.insert(keys.end(), keys_.begin() + static_cast<std::ptrdiff_t>(old), keys_.end());
    marks.insert(marks.end(), marks_.begin() + static_cast<std::ptrdiff_t>(old), marks_.end());
    keys_ = std::move(keys);
    marks_ = std::move(marks);
    // Only after the merged lists are in place, or Mark() would insert the keys one by one.
    for (const Key k : messages) Mark(k, kUnread);
  }
  Changed();
}

void RunTally::LookedAt(Key message) {
  if (Mark(message, kLookedAt)) Changed();
}

void RunTally::Screened(Key message) {
  if (Mark(message, kScreened)) Changed();
}

// Marking it screened too keeps screened_ from falling below deleted_, so the kept figure cannot
// go negative. One notification covers both marks.
void RunTally::Deleted(Key message) {
  Mark(message, kScreened);
  if (Mark(message, kDeleted)) Changed();
}

// Shares the kDeleted mark with Deleted(), so a message reported both ways counts once, under
// whichever came first.
void RunTally::Held(Key message) {
  Mark(message, kScreened);
  if (Mark(message, kDeleted)) {
    ++held_;
    Changed();
  }
}

// The time of every send is added, failed ones included, but only mail whose subject starts with
// the challenge tag is counted.
void RunTally::Sent(const OutgoingMail& mail, bool ok, Steady::duration took) {
  smtp_time_ += took;
  if (mail.subject.starts_with(kChallengeTag)) {
    ++(ok ? challenged_ : challenges_not_sent_);
  }
  Changed();
}

Result<std::shared_ptr<MessagingSession>> ObservedMessaging::CreateSession() {
  auto session = inner_.CreateSession();
  if (!session.ok() || !session.value()) return session;
  return std::shared_ptr<MessagingSession>(
      std::make_shared<ObservedSession>(std::move(session.value()), tally_));
}

Status ObservedMailSender::Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                const BeforeData& before_data) {
  // Time spent in the caller's before_data is taken off the SMTP time: a send of 900 ms with 250
  // ms in the callback records 650 ms. An empty callback counts as success.
  Steady::duration caller_work{};
  const BeforeData timed = [&]() -> Status {
    const auto started = Steady::now();
    Status done = before_data ? before_data() : Status{};
    caller_work += Steady::now() - started;
    return done;
  };
  const auto started = Steady::now();
  Status sent = inner_.Send(configuration, mail, timed);
  tally_.Sent(mail, sent.ok(), Steady::now() - started - caller_work);
  return sent;
}

}  // namespace qb
