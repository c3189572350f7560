/*
 * Shows a mail store to the host as a namespace of folders, item lists and views. The namespace
 * builds its folder objects in its constructor and keeps them, but asks the store or the disk
 * again whether a default folder is there each time one is requested. Mail folders keep a single
 * item list whose set of message identifiers is the baseline for new mail, so a rescan must go
 * through that same list; contacts and top-level folders get a fresh, fixed list per call.
 */
#include "platform/linux/store_host.h"

#include "platform/linux/mail_items.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// A store keeps no views: saving one does nothing.
class NoView final : public View {
 public:
  Status Save() override { return {}; }
};

Result<std::shared_ptr<View>> NewView() { return std::shared_ptr<View>(std::make_shared<NoView>()); }

// Holds a list settled at construction; All copies the vector of pointers, so callers share the
// items. Nothing here raises its ItemAdd.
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
    if (!cards.ok()) return cards.failure();
    std::vector<std::shared_ptr<HostItem>> items;
    for (VCard& card : cards.value()) items.push_back(std::make_shared<ContactItem>(std::move(card)));
    return std::shared_ptr<Items>(std::make_shared<FixedItems>(std::move(items)));
  }
  Result<std::shared_ptr<View>> CurrentView() override { return NewView(); }

 private:
  std::shared_ptr<MailStore> store_;
};

// A top-level folder: the root above a store's folders, holding no items.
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

// The identifiers of the messages `walk` holds.
DigestSet IdentifiersOf(const StoreWalk& walk) {
  return DigestSet::Of(walk.size(), [&walk](std::size_t i) { return walk.Identifier(i); });
}

}  // namespace

// A failed walk leaves known_ empty, as a constructor has no status to return; the next rescan
// that succeeds then counts each message in the folder as new.
StoreItems::StoreItems(std::shared_ptr<MailStore> store, StoreFolder folder)
    : store_(std::move(store)), folder_(folder) {
  auto walked = store_->Walk(folder_, StoreWhich::kAll);
  if (walked.ok()) known_ = IdentifiersOf(walked.value());
}

Result<std::vector<std::shared_ptr<HostItem>>> StoreItems::All() {
  auto listed = store_->List(folder_, StoreWhich::kAll);
  if (!listed.ok()) return listed.failure();
  std::vector<std::shared_ptr<HostItem>> items;
  items.reserve(listed.value().size());
  for (auto& message : listed.value()) items.push_back(std::make_shared<StoredMailItem>(store_, std::move(message)));
  return items;
}

// With A and B known and a walk that finds B and C, only index 1 is collected, known_ becomes B
// and C, and ItemAdd is raised for C. A failed walk returns before known_ changes, so the next
// rescan still compares against the old set.
Status StoreItems::RaiseItemAddForNewMessages() {
  auto walked = store_->Walk(folder_, StoreWhich::kAll);
  if (!walked.ok()) return walked.status();
  const StoreWalk& walk = walked.value();
  std::vector<std::size_t> arrived;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (!known_.contains(walk.Identifier(i))) arrived.push_back(i);
  }
  // Forget what left, so a message that comes back counts as new again.
  // The old set goes first: the two are never needed at once.
  known_ = DigestSet();
  // Replaced before the handlers run, so a message whose handler fails is not raised again by the
  // next rescan.
  known_ = IdentifiersOf(walk);
  Status first;
  for (const std::size_t i : arrived) {
    Status s = item_add_.Raise(std::make_shared<StoredMailItem>(store_, walk.Take(i)));
    // A failing handler does not stop the loop: the later messages are still raised.
    if (!s.ok() && first.ok()) first = std::move(s);
  }
  return first;
}

StoreMailFolder::StoreMailFolder(std::shared_ptr<MailStore> store, StoreFolder folder, std::string name)
    : store_(std::move(store)), folder_(folder), name_(std::move(name)) {}

Result<std::shared_ptr<Items>> StoreMailFolder::GetItems() {
  // Asked on each call, even when the list exists, so a folder that has gone since is reported.
  if (Status s = store_->Check(folder_); !s.ok()) return s.failure();
  return std::shared_ptr<Items>(items());
}

std::shared_ptr<StoreItems> StoreMailFolder::items() {
  // The first call fixes the baseline: messages that came before it count as known.
  if (!items_) items_ = std::make_shared<StoreItems>(store_, folder_);
  return items_;
}

Result<std::shared_ptr<View>> StoreMailFolder::CurrentView() { return NewView(); }

StoreNamespace::StoreNamespace(std::shared_ptr<MailStore> store)
    : store_(store),
      inbox_(std::make_shared<StoreMailFolder>(store, StoreFolder::kInbox, "Inbox")),
      sent_(std::make_shared<StoreMailFolder>(store, StoreFolder::kSent, "Sent Items")),
      contacts_(std::make_shared<ContactsFolder>(store)) {
  // The names are read this once; later changes in the store do not alter top_.
  for (std::string& name : store->TopFolderNames()) top_.push_back(std::make_shared<TopFolder>(std::move(name)));
}

Result<std::shared_ptr<Folder>> StoreNamespace::GetDefaultFolder(DefaultFolder which) {
  switch (which) {
    case DefaultFolder::kInbox:
      if (Status s = store_->Check(StoreFolder::kInbox); !s.ok()) return s.failure();
      return std::shared_ptr<Folder>(inbox_);
    case DefaultFolder::kSentItems:
      if (Status s = store_->Check(StoreFolder::kSent); !s.ok()) {
        // The kind is kept and only the text extended, so callers can still tell a missing folder
        // from another failure.
        return Fail(s.kind(), "There is no Sent Items folder: " + s.description());
      }
      return std::shared_ptr<Folder>(sent_);
    case DefaultFolder::kContacts:
      if (!files::IsFolder(store_->contacts().folder())) {
        return Fail(FailureKind::kNotFound, "There is no contacts folder at " + store_->contacts().folder());
      }
      return contacts_;
  }
  // Reached when `which` holds a number that matches no case.
  return Fail(FailureKind::kNotFound,
              "There is no default folder number " + std::to_string(static_cast<int>(which)));
}

Result<std::vector<std::shared_ptr<Folder>>> StoreNamespace::Folders() { return top_; }

}  // namespace qb
