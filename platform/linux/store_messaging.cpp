#include "platform/linux/store_messaging.h"

namespace qb {
namespace {

// The bytes of a message read for its header block in an aside listing.
constexpr std::size_t kAsideHeaderBytes = 64u << 10;

class InboxMessage final : public Message, public MimeBacked {
 public:
  InboxMessage(std::shared_ptr<MailStore> store, std::shared_ptr<StoreMessage> message)
      : stored_(std::move(store), std::move(message)) {}

  Result<std::string> ID() override { return stored_.Identifier(); }

  Result<std::string> Field(PropTag tag) override {
    // Both tags are answered from the store's identifier, so asking for them does not load the
    // content.
    if (tag == PropTag::kLongTermEntryIdFromTable || tag == PropTag::kEntryId) return stored_.Identifier();
    auto content = Content();
    if (!content.ok()) return content.failure();
    return ReadProperty(*content.value(), tag);
  }

  Result<std::string> Subject() override { return Field(PropTag::kSubject); }

  Result<std::string> Text() override {
    auto content = Content();
    if (!content.ok()) return content.failure();
    return content.value()->PlainText();
  }

  Status Delete() override { return stored_.MoveToTrash(); }
  Status Hold() override { return stored_.MoveTo(StoreFolder::kHeld); }
  void ReadAhead() override { stored_.ReadAhead(); }

  Result<std::shared_ptr<MimeMessage>> Content() override { return stored_.Content(); }

 private:
  StoredMessage stored_;
};

class InboxMessages final : public Messages {
 public:
  explicit InboxMessages(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

  Status FilterUnread() override {
    // Only noted here: it takes effect at the next Walk, and nothing sets this object back to all
    // messages.
    which_ = StoreWhich::kUnread;
    return {};
  }

  Result<MessageWalk> Walk() override {
    auto walked = store_->Walk(StoreFolder::kInbox, which_);
    if (!walked.ok()) return walked.failure();
    const StoreWalk& walk = walked.value();
    // Both functions hold their own copies of the walk, and the first also the store, so the
    // result stays usable after this object and the local listing are gone.
    return MessageWalk(
        walk.size(),
        [store = store_, walk](std::size_t i) {
          return std::shared_ptr<Message>(std::make_shared<InboxMessage>(store, walk.Take(i)));
        },
        [walk](std::size_t i) { return walk.Identifier(i); });
  }

 private:
  std::shared_ptr<MailStore> store_;
  StoreWhich which_ = StoreWhich::kAll;
};

class StoreInbox final : public MessageFolder {
 public:
  explicit StoreInbox(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  Result<std::shared_ptr<Messages>> GetMessages() override {
    // A new list each time, so a filter set on one does not carry over to the next.
    return std::shared_ptr<Messages>(std::make_shared<InboxMessages>(store_));
  }

 private:
  std::shared_ptr<MailStore> store_;
};

// What the aside listing shows of a message: read from its header block
// alone, so that a folder of many messages is listed quickly.
AsideHeaders ReadAsideHeaders(const StoreMessage& message, const std::optional<std::string>& block,
                              const MimeLimits& limits) {
  AsideHeaders headers;
  headers.date = message.ArrivalTime();
  // Without a block, or with one that does not parse, the message is still listed, with its
  // arrival time and no other headers.
  if (!block) return headers;
  auto parsed = MimeMessage::Parse(*block, limits);
  if (!parsed.ok()) return headers;
  const MimeMessage& mime = *parsed.value();
  headers.sender = mime.SenderAddress().ValueOr("");
  headers.subject = mime.Subject();
  headers.message_id = mime.MessageId().ValueOr("");
  if (!headers.date) headers.date = mime.Date();
  return headers;
}

// One aside listing: its messages' headers are read together, the first
// time one is asked for (a run that only looks at arrival times reads
// none).
struct AsideListing {
  std::shared_ptr<MailStore> store;
  StoreMessages messages;
  // Empty until first needed; afterwards entry n belongs to messages[n].
  std::vector<AsideHeaders> headers;

  // `i` must be below messages.size(). The vector is filled once and not changed afterwards, so
  // the returned reference stays good as long as the listing lives.
  const AsideHeaders& HeadersOf(std::size_t i) {
    if (headers.empty()) {
      const std::vector<std::optional<std::string>> blocks = store->HeaderBlocks(messages, kAsideHeaderBytes);
      headers.reserve(messages.size());
      for (std::size_t n = 0; n < messages.size(); ++n) {
        // If the store returns fewer blocks than messages, the rest get nullopt and keep their
        // place, so the indices still match.
        headers.push_back(
            ReadAsideHeaders(*messages[n], n < blocks.size() ? blocks[n] : std::nullopt, store->limits()));
      }
    }
    return headers[i];
  }
};

class StoreAsideMessage final : public AsideMessage {
 public:
  StoreAsideMessage(std::shared_ptr<AsideListing> listing, std::size_t index)
      : listing_(std::move(listing)), index_(index) {}

  std::optional<std::int64_t> ArrivalTime() const override { return message().ArrivalTime(); }
  const AsideHeaders& Headers() const override { return listing_->HeadersOf(index_); }
  Status MoveToInbox() override { return message().MoveTo(StoreFolder::kInbox); }
  Status MoveToTrash() override { return message().MoveTo(StoreFolder::kTrash); }

 private:
  StoreMessage& message() const { return *listing_->messages[index_]; }

  // Shared by the messages of one listing; each keeps the whole of it alive.
  std::shared_ptr<AsideListing> listing_;
  std::size_t index_;
};

class StoreSession final : public MessagingSession {
 public:
  explicit StoreSession(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

  // There are no profiles here: the session opens the host's own store (for
  // a server: connects and logs in).  A store without its Inbox folders is
  // kNotFound.
  Status Logon() override {
    if (Status s = store_->Open(); !s.ok()) return s;
    logged_on_ = true;
    return {};
  }

  Status Logoff() override {
    // Just closes the gate on Inbox and ListAside; the store is not closed, and folders already
    // handed out keep their pointer to it.
    logged_on_ = false;
    return {};
  }

  Result<std::shared_ptr<MessageFolder>> Inbox() override {
    if (!logged_on_) return Fail("The messaging session is not logged on");
    return std::shared_ptr<MessageFolder>(std::make_shared<StoreInbox>(store_));
  }

  Result<AsideMessages> ListAside(AsideFolder folder) override {
    if (!logged_on_) return Fail("The messaging session is not logged on");
    const StoreFolder where = folder == AsideFolder::kHeld ? StoreFolder::kHeld : StoreFolder::kTrash;
    if (Status there = store_->Check(where); !there.ok()) {
      // A folder that does not exist means nothing was set aside, so the list is empty rather than
      // a failure.
      if (there.kind() == FailureKind::kNotFound) return AsideMessages();
      return there.failure();
    }
    auto listed = store_->List(where, StoreWhich::kAll);
    if (!listed.ok()) return listed.failure();
    auto listing = std::make_shared<AsideListing>(AsideListing{store_, std::move(listed.value()), {}});
    AsideMessages messages;
    messages.reserve(listing->messages.size());
    for (std::size_t i = 0; i < listing->messages.size(); ++i) {
      messages.push_back(std::make_shared<StoreAsideMessage>(listing, i));
    }
    return messages;
  }

 private:
  std::shared_ptr<MailStore> store_;
  bool logged_on_ = false;
};

}  // namespace

Result<std::shared_ptr<MessagingSession>> StoreMessagingLibrary::CreateSession() {
  // Sessions share the store, but each has its own logged-on flag.
  return std::shared_ptr<MessagingSession>(std::make_shared<StoreSession>(store_));
}

}  // namespace qb
