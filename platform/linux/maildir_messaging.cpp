/*
 * Offers the store's Inbox as a messaging session. A logged-on session gives the Inbox, the Inbox
 * gives a Messages collection, and walking that turns a directory listing into message objects.
 * Each object holds the shared store itself, so it stays usable after the session that led to it
 * is gone. A message hands its work to one StoredMessage, which gives the identifier, the content
 * and the move to Trash.
 */
#include "platform/linux/maildir_messaging.h"

namespace qb {
namespace {

class MaildirMessage final : public Message, public MimeBacked {
 public:
  MaildirMessage(std::shared_ptr<MailStore> store, maildir::Entry entry)
      : stored_(store, store->inbox(), std::move(entry)) {}

  Result<std::string> ID() override { return stored_.Identifier(); }

  Result<std::string> Field(PropTag tag) override {
    // Both entry ID tags give the same identifier, and are answered before Content() so that they
    // do not depend on the message being readable.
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

class MaildirMessages final : public Messages {
 public:
  explicit MaildirMessages(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

  // Only sets the filter for later walks; messages already handed out stay as they are. Nothing
  // resets it, so an unfiltered walk needs another Messages object.
  Status FilterUnread() override {
    which_ = maildir::Which::kUnread;
    return {};
  }

  Result<std::vector<std::shared_ptr<Message>>> Walk() override {
    // Every walk asks for a listing again, so two walks of one object can differ.
    auto entries = store_->inbox().List(which_);
    if (!entries.ok()) return entries.failure();
    std::vector<std::shared_ptr<Message>> messages;
    messages.reserve(entries.value().size());
    for (maildir::Entry& e : entries.value()) {
      messages.push_back(std::make_shared<MaildirMessage>(store_, std::move(e)));
    }
    return messages;
  }

 private:
  std::shared_ptr<MailStore> store_;
  maildir::Which which_ = maildir::Which::kAll;
};

class MaildirInbox final : public MessageFolder {
 public:
  explicit MaildirInbox(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  Result<std::shared_ptr<Messages>> GetMessages() override {
    // A new object for each call, so that a filter set on one does not narrow another.
    return std::shared_ptr<Messages>(std::make_shared<MaildirMessages>(store_));
  }

 private:
  std::shared_ptr<MailStore> store_;
};

class MaildirSession final : public MessagingSession {
 public:
  explicit MaildirSession(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}

  // There are no profiles here: the session opens the host's own store.  A
  // store without its Inbox folders is kNotFound.
  Status Logon() override {
    // A failed check leaves logged_on_ as it was, so a session that was logged on before stays so.
    if (Status s = store_->inbox().Check(); !s.ok()) return s;
    logged_on_ = true;
    return {};
  }

  Status Logoff() override {
    logged_on_ = false;
    return {};
  }

  Result<std::shared_ptr<MessageFolder>> Inbox() override {
    // The flag is tested only here: after Logoff no further Inbox is given, but those given
    // earlier go on working.
    if (!logged_on_) return Fail("The messaging session is not logged on");
    return std::shared_ptr<MessageFolder>(std::make_shared<MaildirInbox>(store_));
  }

 private:
  std::shared_ptr<MailStore> store_;
  bool logged_on_ = false;
};

}  // namespace

Result<std::shared_ptr<MessagingSession>> MaildirMessagingLibrary::CreateSession() {
  return std::shared_ptr<MessagingSession>(std::make_shared<MaildirSession>(store_));
}

}  // namespace qb
