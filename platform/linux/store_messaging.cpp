#include "platform/linux/store_messaging.h"

namespace qb {
namespace {

class InboxMessage final : public Message, public MimeBacked {
 public:
  InboxMessage(std::shared_ptr<MailStore> store, std::shared_ptr<StoreMessage> message)
      : stored_(std::move(store), std::move(message)) {}

  Result<std::string> ID() override { return stored_.Identifier(); }

  Result<std::string> Field(PropTag tag) override {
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

  Result<std::shared_ptr<MimeMessage>> Content() override { return stored_.Content(); }

 private:
  StoredMessage stored_;
};

class InboxMessages final : public Messages {
 public:
  explicit InboxMessages(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

  Status FilterUnread() override {
    which_ = StoreWhich::kUnread;
    return {};
  }

  Result<std::vector<std::shared_ptr<Message>>> Walk() override {
    auto listed = store_->List(StoreFolder::kInbox, which_);
    if (!listed.ok()) return listed.failure();
    std::vector<std::shared_ptr<Message>> messages;
    messages.reserve(listed.value().size());
    for (auto& message : listed.value()) {
      messages.push_back(std::make_shared<InboxMessage>(store_, std::move(message)));
    }
    return messages;
  }

 private:
  std::shared_ptr<MailStore> store_;
  StoreWhich which_ = StoreWhich::kAll;
};

class StoreInbox final : public MessageFolder {
 public:
  explicit StoreInbox(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  Result<std::shared_ptr<Messages>> GetMessages() override {
    return std::shared_ptr<Messages>(std::make_shared<InboxMessages>(store_));
  }

 private:
  std::shared_ptr<MailStore> store_;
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
    logged_on_ = false;
    return {};
  }

  Result<std::shared_ptr<MessageFolder>> Inbox() override {
    if (!logged_on_) return Fail("The messaging session is not logged on");
    return std::shared_ptr<MessageFolder>(std::make_shared<StoreInbox>(store_));
  }

 private:
  std::shared_ptr<MailStore> store_;
  bool logged_on_ = false;
};

}  // namespace

Result<std::shared_ptr<MessagingSession>> StoreMessagingLibrary::CreateSession() {
  return std::shared_ptr<MessagingSession>(std::make_shared<StoreSession>(store_));
}

}  // namespace qb
