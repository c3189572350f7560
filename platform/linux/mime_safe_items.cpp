/*
 * Wraps mail and contact items behind the safe-item interfaces and answers their reads from parsed
 * messages and contact cards. The library creates an empty wrapper, and SetItem must succeed
 * before the other calls do; until then they fail. A mail wrapper shares the item's MimeMessage
 * and reads fields, bodies and recipients from it. Senders and recipients lead to address entries
 * that carry a copy of the contact book, so a bare name is looked up only when its proxy addresses
 * are asked for.
 */
#include "platform/linux/mime_safe_items.h"

#include "platform/linux/mail_items.h"
#include "platform/linux/mail_store.h"

namespace qb {
namespace {

// The address may be an addr-spec or a bare address-book name; which one it is gets decided in
// ProxyAddresses.
class ContactsEntry final : public AddressEntry {
 public:
  ContactsEntry(ContactBook contacts, std::string address)
      : contacts_(std::move(contacts)), address_(std::move(address)) {}

  Result<std::vector<std::string>> ProxyAddresses() override {
    if (address_.find('@') != std::string::npos) return std::vector<std::string>{"SMTP:" + address_};
    auto contact = contacts_.FindByName(address_);
    if (!contact.ok()) return contact.failure();
    // An unknown name is an empty list, not a failure; failures are kept for a lookup that itself
    // went wrong.
    if (!contact.value()) return std::vector<std::string>();
    return contact.value()->ProxyAddresses();
  }

 private:
  ContactBook contacts_;
  std::string address_;
};

class MimeRecipient final : public SafeRecipient {
 public:
  MimeRecipient(MailboxText mailbox, ContactBook contacts)
      : mailbox_(std::move(mailbox)), contacts_(std::move(contacts)) {}

  // Addresses in a message are resolved already; a name without "@" stays
  // an address-book address for GetAddressEntry.
  Status Resolve() override { return {}; }
  Result<std::string> Address() override { return mailbox_.address; }
  // Falls back on the address, so a mailbox without a display name still shows something.
  Result<std::string> Name() override { return mailbox_.name.empty() ? mailbox_.address : mailbox_.name; }
  Result<std::shared_ptr<AddressEntry>> GetAddressEntry() override {
    return std::shared_ptr<AddressEntry>(std::make_shared<ContactsEntry>(contacts_, mailbox_.address));
  }

 private:
  MailboxText mailbox_;
  ContactBook contacts_;
};

class MimeSafeMailItem final : public SafeMailItem {
 public:
  explicit MimeSafeMailItem(ContactBook contacts) : contacts_(std::move(contacts)) {}

  Status SetItem(std::shared_ptr<MapiObject> item) override {
    // Cleared first, so that a failed SetItem leaves nothing wrapped rather than the previous
    // item's message.
    message_.reset();
    // Null for an item that is not being sent, which makes Recipients() read the message headers.
    // It may stay set when a later step fails, but the reads test message_ first.
    outgoing_ = std::dynamic_pointer_cast<OutgoingMailItem>(item);
    // A null item also ends in the failure below, since the cast of a null pointer is null.
    auto* backed = dynamic_cast<MimeBacked*>(item.get());
    if (!backed) return Fail("The item is not a mail item");
    auto content = backed->Content();
    if (!content.ok()) return content.failure();
    message_ = content.value();
    return {};
  }

  Result<std::string> Field(PropTag tag) override {
    if (!message_) return NotWrapped();
    return ReadProperty(*message_, tag);
  }

  Result<std::shared_ptr<AddressEntry>> Sender() override {
    if (!message_) return NotWrapped();
    auto address = message_->SenderAddress();
    if (!address.ok()) return address.failure();
    // SenderAddress may give the plain From text when there is no addr-spec; the entry then looks
    // that name up in the contacts.
    return std::shared_ptr<AddressEntry>(std::make_shared<ContactsEntry>(contacts_, address.value()));
  }

  Result<std::string> Text() override {
    if (!message_) return NotWrapped();
    return message_->PlainText();
  }

  Result<std::string> HTMLBody() override {
    if (!message_) return NotWrapped();
    return message_->Html();
  }

  // The wrapped items keep their changes themselves (a message being sent
  // is held in memory until it is submitted); there is nothing to write.
  Status Save() override {
    if (!message_) return NotWrapped();
    return {};
  }

  Result<std::vector<std::shared_ptr<SafeRecipient>>> Recipients() override {
    if (!message_) return NotWrapped();
    // A message being sent has the recipients it is submitted to.
    std::vector<std::shared_ptr<SafeRecipient>> recipients;
    // Both branches yield a temporary list that lives for the whole loop, so moving the mailboxes
    // out leaves the outgoing item and the message unchanged.
    for (MailboxText& m : outgoing_ ? outgoing_->SubmittedRecipients() : message_->Recipients()) {
      recipients.push_back(std::make_shared<MimeRecipient>(std::move(m), contacts_));
    }
    return recipients;
  }

  Result<std::string> To() override {
    if (!message_) return NotWrapped();
    return message_->ToLine();
  }

 private:
  static Failure NotWrapped() { return Fail("No item is wrapped"); }

  ContactBook contacts_;
  std::shared_ptr<MimeMessage> message_;
  std::shared_ptr<OutgoingMailItem> outgoing_;
};

class MimeSafeContactItem final : public SafeContactItem {
 public:
  Status SetItem(std::shared_ptr<MapiObject> item) override {
    // A failed cast also drops the contact wrapped before, so later reads fail instead of
    // answering for the old one.
    contact_ = std::dynamic_pointer_cast<ContactItem>(item);
    if (!contact_) return Fail("The item is not a contact item");
    return {};
  }
  Result<std::string> MessageClass() override {
    if (!contact_) return Fail("No item is wrapped");
    return contact_->card().MessageClass();
  }
  /// The first e-mail address; empty for a card without one.
  Result<std::string> Email1Address() override {
    if (!contact_) return Fail("No item is wrapped");
    return contact_->card().FirstEmail();
  }

 private:
  std::shared_ptr<ContactItem> contact_;
};

}  // namespace

Result<std::unique_ptr<SafeMailItem>> MimeSafeLibrary::CreateSafeMailItem() {
  // The wrapper gets the contact book to pass on to its address entries; the contact wrapper below
  // needs none, as it reads its own card.
  return std::unique_ptr<SafeMailItem>(std::make_unique<MimeSafeMailItem>(contacts_));
}

Result<std::unique_ptr<SafeContactItem>> MimeSafeLibrary::CreateSafeContactItem() {
  return std::unique_ptr<SafeContactItem>(std::make_unique<MimeSafeContactItem>());
}

}  // namespace qb
