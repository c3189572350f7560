/*
 * Serves a Maildir store to the host as a namespace, folders and items. The namespace makes its
 * folder objects once and hands out those same objects, checking on disk each time that the
 * default folder asked for is there. A mail folder makes its MaildirItems on first use and keeps
 * it, because handlers are attached to that object's event. MaildirItems remembers the unique
 * names of its last good listing, and a rescan raises the event for names not among them. Contacts
 * and the top folder build a new item list at each GetItems.
 */
#include "platform/linux/maildir_host.h"

#include "platform/linux/mail_items.h"
#include "platform/text_files.h"

namespace qb {
namespace {

class MaildirView final : public View {
 public:
  Status Save() override { return {}; }
};

Result<std::shared_ptr<View>> NewView() { return std::shared_ptr<View>(std::make_shared<MaildirView>()); }

// A snapshot: the list is set at construction, and nothing here raises ItemAdd. A later change in
// the source shows only in a newly made FixedItems.
class FixedItems final : public Items {
 public:
  explicit FixedItems(std::vector<std::shared_ptr<HostItem>> items) : items_(std::move(items)) {}
  Result<std::vector<std::shared_ptr<HostItem>>> All() override { return items_; }
  Event<std::shared_ptr<HostItem>>& ItemAdd() override { return item_add_; }

 private:
  std::vector<std::shared_ptr<HostItem>> items_;
  Event<std::shared_ptr<HostItem>> item_add_;
};

// The contacts vdir; its items are read afresh on every GetItems.
class ContactsFolder final : public Folder {
 public:
  explicit ContactsFolder(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  Result<std::string> Name() override { return std::string("Contacts"); }
  Result<std::shared_ptr<Items>> GetItems() override {
    auto cards = store_->contacts().All();
    // Passing the failure on keeps an unreadable contacts folder from looking like an empty one.
    if (!cards.ok()) return cards.failure();
    std::vector<std::shared_ptr<HostItem>> items;
    for (VCard& card : cards.value()) items.push_back(std::make_shared<ContactItem>(std::move(card)));
    return std::shared_ptr<Items>(std::make_shared<FixedItems>(std::move(items)));
  }
  Result<std::shared_ptr<View>> CurrentView() override { return NewView(); }

 private:
  std::shared_ptr<MailStore> store_;
};

// The store's top-level folder: the root above the Inbox, holding no items.
class TopFolder final : public Folder {
 public:
  explicit TopFolder(std::string name) : name_(std::move(name)) {}
  Result<std::string> Name() override { return name_; }
  Result<std::shared_ptr<Items>> GetItems() override {
    return std::shared_ptr<Items>(std::make_shared<FixedItems>(std::vector<std::shared_ptr<HostItem>>()));
  }
  Result<std::shared_ptr<View>> CurrentView() override { return NewView(); }

 private:
  std::string name_;
};

}  // namespace

MaildirItems::MaildirItems(std::shared_ptr<MailStore> store, const maildir::Folder& folder)
    : store_(std::move(store)), folder_(folder) {
  auto entries = folder_.List(maildir::Which::kAll);
  // A constructor has no status to return. After a failed listing known_ stays empty, and the next
  // rescan that succeeds counts every message as new.
  if (!entries.ok()) return;
  for (const maildir::Entry& e : entries.value()) known_.insert(e.unique);
}

Result<std::vector<std::shared_ptr<HostItem>>> MaildirItems::All() {
  auto entries = folder_.List(maildir::Which::kAll);
  if (!entries.ok()) return entries.failure();
  std::vector<std::shared_ptr<HostItem>> items;
  items.reserve(entries.value().size());
  for (maildir::Entry& e : entries.value()) {
    items.push_back(std::make_shared<StoredMailItem>(store_, folder_, std::move(e)));
  }
  return items;
}

Status MaildirItems::RaiseItemAddForNewMessages() {
  auto entries = folder_.List(maildir::Which::kAll);
  // Returning before known_ is touched keeps the old names, so what arrived in the meantime is
  // still found by the next listing that succeeds.
  if (!entries.ok()) return entries.status();
  std::set<std::string> present;
  std::vector<maildir::Entry> arrived;
  // With known_ = {A, B} and a listing of B and C, present becomes {B, C} and only C counts as
  // arrived. A is dropped from known_, so it would be raised again if it came back.
  for (maildir::Entry& e : entries.value()) {
    present.insert(e.unique);
    if (known_.count(e.unique) == 0) arrived.push_back(std::move(e));
  }
  // Forget what left, so a message that comes back counts as new again.
  known_ = std::move(present);
  Status first;
  // known_ is already replaced here, so a handler that causes another rescan does not get the same
  // messages twice, and a message whose handler failed is not raised again by the next rescan.
  for (maildir::Entry& e : arrived) {
    Status s = item_add_.Raise(std::make_shared<StoredMailItem>(store_, folder_, std::move(e)));
    // A failing handler does not stop the loop: the remaining messages are still raised, and only
    // the first failure is returned.
    if (!s.ok() && first.ok()) first = std::move(s);
  }
  return first;
}

// The folder is held by reference, so it must outlive this object and the items made from it.
MaildirFolder::MaildirFolder(std::shared_ptr<MailStore> store, const maildir::Folder& folder, std::string name)
    : store_(std::move(store)), folder_(folder), name_(std::move(name)) {}

Result<std::shared_ptr<Items>> MaildirFolder::GetItems() {
  // Checked at every call, even when items_ exists already, so a folder removed since then is
  // reported.
  if (Status s = folder_.Check(); !s.ok()) return s.failure();
  return std::shared_ptr<Items>(items());
}

// Makes the object without looking at the disk first. GetItems goes through here too, so whoever
// asks first, all callers share one object and one event.
std::shared_ptr<MaildirItems> MaildirFolder::items() {
  if (!items_) items_ = std::make_shared<MaildirItems>(store_, folder_);
  return items_;
}

Result<std::shared_ptr<View>> MaildirFolder::CurrentView() { return NewView(); }

// store is copied into store_ rather than moved, because the initializers after it still read it.
MaildirNamespace::MaildirNamespace(std::shared_ptr<MailStore> store)
    : store_(store),
      inbox_(std::make_shared<MaildirFolder>(store, store->inbox(), "Inbox")),
      sent_(std::make_shared<MaildirFolder>(store, store->sent(), "Sent Items")),
      contacts_(std::make_shared<ContactsFolder>(store)),
      top_(std::make_shared<TopFolder>(store->config().top_folder_name)) {}

Result<std::shared_ptr<Folder>> MaildirNamespace::GetDefaultFolder(DefaultFolder which) {
  switch (which) {
    case DefaultFolder::kInbox:
      if (Status s = store_->inbox().Check(); !s.ok()) return s.failure();
      return std::shared_ptr<Folder>(inbox_);
    case DefaultFolder::kSentItems:
      if (Status s = store_->sent().Check(); !s.ok()) {
        // The kind becomes kNotFound whatever Check gave, with its description kept in the text;
        // an Inbox failure is passed on unchanged.
        return Fail(FailureKind::kNotFound, "There is no Sent Items folder: " + s.description());
      }
      return std::shared_ptr<Folder>(sent_);
    case DefaultFolder::kContacts:
      if (!files::IsFolder(store_->contacts().folder())) {
        return Fail(FailureKind::kNotFound, "There is no contacts folder at " + store_->contacts().folder());
      }
      return contacts_;
  }
  // Reached by a value that matches none of the cases, such as one cast from a plain number.
  return Fail(FailureKind::kNotFound,
              "There is no default folder number " + std::to_string(static_cast<int>(which)));
}

Result<std::vector<std::shared_ptr<Folder>>> MaildirNamespace::Folders() {
  return std::vector<std::shared_ptr<Folder>>{top_};
}

}  // namespace qb
