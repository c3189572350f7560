// A fake messaging session with its Inbox, fake messages, and the fake
// safe wrappers that read them (and host items).
//
// A FakeMessage holds two views of one message: what the messaging session
// reads (ID, Field(tag), Subject, Text) and what the safe wrapper reads
// (sender address, original subject, display-to, bodies, sender entry).
// A property left unset (nullopt / absent from `fields`) fails to read.
// Wrapper reads of a message can be failed on the message itself, with
// operations named "Safe.SetItem", "Safe.Field 0x0C1F001E", "Safe.Sender",
// "Safe.Text", "Safe.HTMLBody".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messaging.h"
#include "platform/safe_items.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/scriptable.h"

namespace qb::fakes {

// An address-book entry that gives its list of proxy addresses. Made without arguments it has
// none, and reading them then succeeds with an empty list; a failure has to be scripted.
class FakeAddressEntry final : public AddressEntry, public Scriptable {
 public:
  FakeAddressEntry() = default;
  explicit FakeAddressEntry(std::vector<std::string> proxy_list) : proxies(std::move(proxy_list)) {}
  Result<std::vector<std::string>> ProxyAddresses() override {
    if (auto f = Call("ProxyAddresses")) return *f;
    return proxies;
  }
  std::vector<std::string> proxies;
};

// A message made by a test, outside any folder and journal until FakeMessageFolder::Add takes it
// in. Deleting or holding it sets flags and leaves the object whole, so a test can still look at
// it afterwards.
class FakeMessage final : public Message, public Scriptable {
 public:
  /// An ordinary mail ("IPM.Note"): identifier `id` for both identifier
  /// properties and Message.ID, the given sender, subject and body (for
  /// both the session's and the wrapper's plain-text body).
  static std::shared_ptr<FakeMessage> Mail(const std::string& id, const std::string& sender,
                                           const std::string& subject, const std::string& body) {
    auto m = std::make_shared<FakeMessage>();
    m->set_name("Message[" + id + "]");
    m->id = id;
    // Both identifier properties and `id` get the same text but are stored separately, so a test
    // can drop or change one of them to see which the program falls back on.
    m->fields[PropTag::kLongTermEntryIdFromTable] = id;
    m->fields[PropTag::kEntryId] = id;
    m->fields[PropTag::kMessageClass] = "IPM.Note";
    // The subject is held twice, as a property for Field and as the member for Subject(); changing
    // one later does not change the other.
    m->fields[PropTag::kSubject] = subject;
    m->subject = subject;
    m->text = body;
    // The sender is known to the wrapper's view alone. The original subject, display-to and
    // original message ID stay unset, so reading them through the wrapper fails until a test fills
    // them in.
    m->sender_email = sender;
    m->safe_text = body;
    return m;
  }

  // Fluent adjustments, for tests that read like the situation.
  FakeMessage& WithClass(const std::string& message_class) {
    fields[PropTag::kMessageClass] = message_class;
    return *this;
  }
  /// A body in HTML only.
  FakeMessage& WithHtmlOnly(const std::string& html) {
    // Both plain-text bodies are emptied, not unset: Text() still succeeds on either side and
    // gives "", which is what makes a reader turn to the HTML body.
    text.clear();
    safe_text.clear();
    html_body = html;
    return *this;
  }

  Result<std::string> ID() override {
    // Runs before Call, so the hook fires even when reading the identifier is scripted to fail.
    if (on_id) on_id();
    if (auto f = Call("ID")) return *f;
    if (!id) return Fail("The message has no entry identifier");
    return *id;
  }
  Result<std::string> Field(PropTag tag) override {
    // The tag is part of the operation's name, so a test can fail the reading of one property
    // while the others still work.
    if (auto f = Call("Field " + PropTagText(tag))) return *f;
    auto it = fields.find(tag);
    // A property that is absent fails with a MAPI "not found" text, whereas one stored as an empty
    // string is read as a success.
    if (it == fields.end()) return Fail("[Collaboration Data Objects - [MAPI_E_NOT_FOUND(8004010F)]]");
    return it->second;
  }
  Result<std::string> Subject() override {
    if (auto f = Call("Subject")) return *f;
    return subject;
  }
  Result<std::string> Text() override {
    if (auto f = Call("Text")) return *f;
    return text;
  }
  Status Delete() override {
    if (auto f = Call("Delete")) return *f;
    // Called after the scripted failure has been ruled out and before the flag is set, so the hook
    // still sees the message as not deleted.
    if (on_delete) on_delete();
    deleted = true;
    return {};
  }
  /// Held mail leaves the Inbox as deleted mail does; `held` tells them apart.
  Status Hold() override {
    // Does not call on_delete: a test counting deletions with that hook does not count held mail.
    if (auto f = Call("Hold")) return *f;
    held = true;
    deleted = true;
    return {};
  }

  // The messaging session's view.
  std::optional<std::string> id;
  std::map<PropTag, std::string> fields;
  std::string subject;
  std::string text;
  // True from the start, so a new message passes FilterUnread; a test sets it to false for mail
  // that was read already.
  bool unread = true;
  bool deleted = false;
  bool held = false;
  /// Called as a deletion that succeeds happens.
  std::function<void()> on_delete;
  /// Called as the identifier is read, which a run does first.
  std::function<void()> on_id;

  // The safe wrapper's view.
  std::optional<std::string> sender_email;
  // For these optional values, unset and empty differ: FakeSafeMailItem::Field fails for nullopt
  // and succeeds with "" for an empty string.
  std::optional<std::string> original_subject;
  std::optional<std::string> display_to;
  std::optional<std::string> original_message_id;
  std::string safe_text;
  // Not optional, so a message without HTML is read as an empty string and not as an error.
  std::string html_body;
  /// The sender's address-book entry; null makes Sender() fail.
  std::shared_ptr<FakeAddressEntry> sender_entry = std::make_shared<FakeAddressEntry>();
};

// A view of the Inbox with a filter of its own. It refers to the folder's vector instead of
// copying it, so the folder must outlive it, and mail added before a walk is included.
class FakeMessages final : public Messages, public Scriptable {
 public:
  FakeMessages(std::vector<std::shared_ptr<FakeMessage>>& store, Journal* j)
      : Scriptable("Messages", j), store_(store) {}
  Status FilterUnread() override {
    if (auto f = Call("FilterUnread")) return *f;
    // Remembered for later walks of this object. There is no way to take it back, but GetMessages
    // gives a new object without the filter.
    unread_only_ = true;
    return {};
  }
  Result<MessageWalk> Walk() override {
    if (auto f = Call("Walk")) return *f;
    // The list is settled when Walk is called. Deleting a message during the walk just sets its
    // flag and removes nothing from the store, and mail added meanwhile waits for the next walk.
    std::vector<std::shared_ptr<Message>> out;
    for (auto& m : store_) {
      // Deleted mail, and so held mail, is left out with or without the filter. A message that was
      // read is left out once FilterUnread has succeeded: of one read and one unread message, a
      // filtered walk gives one and an unfiltered walk two.
      if (m->deleted || (unread_only_ && !m->unread)) continue;
      out.push_back(m);
    }
    return WalkOf(std::move(out));
  }

 private:
  std::vector<std::shared_ptr<FakeMessage>>& store_;
  bool unread_only_ = false;
};

/// The session's Inbox.
class FakeMessageFolder final : public MessageFolder, public Scriptable {
 public:
  explicit FakeMessageFolder(Journal* j) : Scriptable("CDOInbox", j), journal_(j) {}
  Result<std::shared_ptr<Messages>> GetMessages() override {
    if (auto f = Call("GetMessages")) return *f;
    // A new collection for each call, over the same messages, so a filter set on one does not
    // carry over to the next.
    return std::shared_ptr<Messages>(std::make_shared<FakeMessages>(messages, journal_));
  }

  /// Puts a message into the Inbox (it joins the world's journal).
  FakeMessage& Add(std::shared_ptr<FakeMessage> m) {
    // Until now the message had no journal; what is done to it from here on is recorded with the
    // rest of the session.
    m->set_journal(journal_);
    messages.push_back(m);
    // The reference allows chained changes, as in Add(...).WithClass(...), and stays valid because
    // the folder keeps a share in the message.
    return *m;
  }
  /// The messages still in the Inbox (not deleted).
  std::vector<std::shared_ptr<FakeMessage>> Remaining() const {
    std::vector<std::shared_ptr<FakeMessage>> out;
    for (auto& m : messages) {
      // Held mail is left out too, because Hold sets `deleted` as well.
      if (!m->deleted) out.push_back(m);
    }
    return out;
  }

  std::vector<std::shared_ptr<FakeMessage>> messages;

 private:
  Journal* journal_;
};

/// A message of the session's held-mail folder or Trash.
class FakeAsideMessage final : public AsideMessage, public Scriptable {
 public:
  // Named after the subject, so "Lunch" is journaled as "Aside[Lunch]"; two messages with one
  // subject cannot be told apart there. The arrival time stays unset until a test gives one.
  FakeAsideMessage(const std::string& sender, const std::string& subject, Journal* j = nullptr)
      : Scriptable("Aside[" + subject + "]", j) {
    headers.sender = sender;
    headers.subject = subject;
  }
  std::optional<std::int64_t> ArrivalTime() const override { return arrival; }
  const AsideHeaders& Headers() const override { return headers; }
  Status MoveToInbox() override {
    if (auto f = Call("MoveToInbox")) return *f;
    // Notes the destination and nothing more: the session's `held` and `trash` lists do not
    // change, and a second move overwrites the first.
    moved_to = "Inbox";
    return {};
  }
  Status MoveToTrash() override {
    if (auto f = Call("MoveToTrash")) return *f;
    moved_to = "Trash";
    return {};
  }

  AsideHeaders headers;
  std::optional<std::int64_t> arrival;
  /// Where it was moved: "Inbox", "Trash", or nowhere yet.
  std::string moved_to;
};

// The session with its Inbox and aside folders. Logging on and off sets a flag that the other
// calls do not consult; whether they came in the right order is for the test to check, from the
// journal.
class FakeMessagingSession final : public MessagingSession, public Scriptable {
 public:
  explicit FakeMessagingSession(Journal* j)
      : Scriptable("CDOSession", j), inbox(std::make_shared<FakeMessageFolder>(j)) {}
  Status Logon() override {
    if (auto f = Call("Logon")) return *f;
    logged_on = true;
    return {};
  }
  Status Logoff() override {
    if (auto f = Call("Logoff")) return *f;
    // Reached only if Logoff did not fail, so logged_on stays true after a failed one.
    logged_on = false;
    return {};
  }
  Result<std::shared_ptr<MessageFolder>> Inbox() override {
    if (auto f = Call("Inbox")) return *f;
    return std::shared_ptr<MessageFolder>(inbox);
  }
  /// The aside folders hold what a test puts there.
  Result<AsideMessages> ListAside(AsideFolder folder) override {
    // Each folder has an operation name of its own, so listing the held mail can fail while
    // listing the Trash works.
    if (auto f = Call(folder == AsideFolder::kHeld ? "ListAside Held" : "ListAside Trash")) return *f;
    return folder == AsideFolder::kHeld ? held : trash;
  }

  std::shared_ptr<FakeMessageFolder> inbox;
  AsideMessages held, trash;
  bool logged_on = false;
};

class FakeMessagingLibrary final : public MessagingLibrary, public Scriptable {
 public:
  explicit FakeMessagingLibrary(Journal* j)
      : Scriptable("MessagingLibrary", j), session(std::make_shared<FakeMessagingSession>(j)) {}
  Result<std::shared_ptr<MessagingSession>> CreateSession() override {
    if (auto f = Call("CreateSession")) return *f;
    // The same session each time, so what a test put into it beforehand is what the program finds,
    // and its state carries over from one CreateSession to the next.
    return std::shared_ptr<MessagingSession>(session);
  }
  std::shared_ptr<FakeMessagingSession> session;
};

// ---------------------------------------------------------------- safe wrappers

class FakeRecipient final : public SafeRecipient, public Scriptable {
 public:
  // Made without a journal; a test that wants its calls recorded sets one. The address-book entry
  // exists from the start but has no proxy addresses.
  FakeRecipient(const std::string& recipient_address, std::string name_shown)
      : Scriptable("Recipient[" + recipient_address + "]"), address(recipient_address),
        display_name(std::move(name_shown)) {}
  // Changes nothing: address and name can be read without it. It is here so that resolving can be
  // made to fail.
  Status Resolve() override {
    if (auto f = Call("Resolve")) return *f;
    return {};
  }
  Result<std::string> Address() override {
    if (auto f = Call("Address")) return *f;
    return address;
  }
  Result<std::string> Name() override {
    if (auto f = Call("Name")) return *f;
    return display_name;
  }
  Result<std::shared_ptr<AddressEntry>> GetAddressEntry() override {
    if (auto f = Call("GetAddressEntry")) return *f;
    // A test sets `entry` to null for a recipient who has no address-book entry.
    if (!entry) return Fail("The recipient has no address entry");
    return std::shared_ptr<AddressEntry>(entry);
  }

  std::string address;
  std::string display_name;
  std::shared_ptr<FakeAddressEntry> entry = std::make_shared<FakeAddressEntry>();
};

// Keeps no data of its own but reads the wrapped fake. Failures are scripted on that fake as well,
// because the wrapper is made inside CreateSafeMailItem, where a test cannot reach it. The reading
// methods work on a FakeMessage; Save, Recipients and To work on a FakeHostItem.
class FakeSafeMailItem final : public SafeMailItem {
 public:
  Status SetItem(std::shared_ptr<MapiObject> item) override {
    // Both casts are made each time, so wrapping a new item lets go of the previous one. At most
    // one succeeds, as the two classes are final and unrelated; for null or another kind of object
    // both give null and the call fails.
    message_ = std::dynamic_pointer_cast<FakeMessage>(item);
    host_item_ = std::dynamic_pointer_cast<FakeHostItem>(item);
    if (message_) {
      if (auto f = message_->Call("Safe.SetItem")) return *f;
      return {};
    }
    if (host_item_) {
      if (auto f = host_item_->Call("Safe.SetItem")) return *f;
      return {};
    }
    return Fail("The item is not a mail item");
  }
  Result<std::string> Field(PropTag tag) override {
    if (!message_) return Fail("No message is wrapped");
    if (auto f = message_->Call("Safe.Field " + PropTagText(tag))) return *f;
    // Points at the chosen optional, so that the check for an unset value stands once, after the
    // switch, for the four properties.
    const std::optional<std::string>* value = nullptr;
    switch (tag) {
      case PropTag::kSenderEmailAddress:
        value = &message_->sender_email;
        break;
      case PropTag::kOriginalSubject:
        value = &message_->original_subject;
        break;
      case PropTag::kDisplayTo:
        value = &message_->display_to;
        break;
      case PropTag::kOriginalMessageId:
        value = &message_->original_message_id;
        break;
      default:
        // A property outside the four fails here even if the message has it: kSubject can be read
        // through FakeMessage::Field but not through this wrapper. The differing text tells this
        // from a property that is merely unset.
        return Fail("Property " + PropTagText(tag) + " is not available through the wrapper");
    }
    if (!value->has_value()) return Fail("Property " + PropTagText(tag) + " not found");
    return **value;
  }
  Result<std::shared_ptr<AddressEntry>> Sender() override {
    if (!message_) return Fail("No message is wrapped");
    if (auto f = message_->Call("Safe.Sender")) return *f;
    if (!message_->sender_entry) return Fail("The sender has no address entry");
    return std::shared_ptr<AddressEntry>(message_->sender_entry);
  }
  Result<std::string> Text() override {
    if (!message_) return Fail("No message is wrapped");
    if (auto f = message_->Call("Safe.Text")) return *f;
    return message_->safe_text;
  }
  Result<std::string> HTMLBody() override {
    if (!message_) return Fail("No message is wrapped");
    if (auto f = message_->Call("Safe.HTMLBody")) return *f;
    return message_->html_body;
  }
  Status Save() override {
    // A FakeMessage does not count as an item here: saving works on host items alone.
    if (!host_item_) return Fail("No item is wrapped");
    if (auto f = host_item_->Call("Safe.Save")) return *f;
    host_item_->saved = true;
    return {};
  }
  Result<std::vector<std::shared_ptr<SafeRecipient>>> Recipients() override {
    if (!host_item_) return Fail("No item is wrapped");
    if (auto f = host_item_->Call("Safe.Recipients")) return *f;
    // The list is a copy but the recipients are shared, so a failure scripted on one of them takes
    // effect for the program too.
    return std::vector<std::shared_ptr<SafeRecipient>>(host_item_->recipients.begin(),
                                                       host_item_->recipients.end());
  }
  Result<std::string> To() override {
    if (!host_item_) return Fail("No item is wrapped");
    if (auto f = host_item_->Call("Safe.To")) return *f;
    return host_item_->to;
  }

 private:
  std::shared_ptr<FakeMessage> message_;
  std::shared_ptr<FakeHostItem> host_item_;
};

class FakeSafeContactItem final : public SafeContactItem {
 public:
  Status SetItem(std::shared_ptr<MapiObject> item) override {
    // Replaces the item before the check, so after a failed cast nothing is wrapped and the reads
    // below fail, even if an item was wrapped before.
    item_ = std::dynamic_pointer_cast<FakeHostItem>(item);
    if (!item_) return Fail("The item is not a contact item");
    // The prefix differs from the "Safe." of the mail wrapper, so the same host item can fail in
    // one wrapper and work in the other.
    if (auto f = item_->Call("SafeContact.SetItem")) return *f;
    return {};
  }
  Result<std::string> MessageClass() override {
    if (!item_) return Fail("No item is wrapped");
    if (auto f = item_->Call("SafeContact.MessageClass")) return *f;
    // A host item starts as "IPM.Note"; a test that needs another class, such as that of a
    // contact, has to set it.
    return item_->message_class;
  }
  Result<std::string> Email1Address() override {
    if (!item_) return Fail("No item is wrapped");
    if (auto f = item_->Call("SafeContact.Email1Address")) return *f;
    if (!item_->email1) return Fail("The contact has no e-mail address");
    return *item_->email1;
  }

 private:
  std::shared_ptr<FakeHostItem> item_;
};

/// Operations "CreateSafeMailItem" and "CreateSafeContactItem" can be
/// failed, as when the wrapper library is missing.
class FakeSafeLibrary final : public SafeLibrary, public Scriptable {
 public:
  using Scriptable::Scriptable;
  Result<std::unique_ptr<SafeMailItem>> CreateSafeMailItem() override {
    if (auto f = Call("CreateSafeMailItem")) return *f;
    // A new wrapper for each call, owned by the caller and with nothing wrapped, so its methods
    // fail until SetItem has been given an item.
    return std::unique_ptr<SafeMailItem>(std::make_unique<FakeSafeMailItem>());
  }
  Result<std::unique_ptr<SafeContactItem>> CreateSafeContactItem() override {
    if (auto f = Call("CreateSafeContactItem")) return *f;
    return std::unique_ptr<SafeContactItem>(std::make_unique<FakeSafeContactItem>());
  }
};

}  // namespace qb::fakes
