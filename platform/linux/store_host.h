// The host's mail-store objects on a mail store (mail_store.h): the
// namespace with its default folders (Inbox and Sent Items of the store,
// Contacts = the vdir) and its top-level folders (the store's own, and for
// a server mailbox "Public Folders"), the folders' items and their views.
//
// A store has no views: a view's Save does nothing.  A folder's Items
// object is made once, so that the host can raise ItemAdd on the very
// object the add-in listens to: after a rescan (new mail seen) the host
// calls StoreItems::RaiseItemAddForNewMessages().
#pragma once

#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/linux/mail_store.h"
#include "platform/digest_set.h"

namespace qb {

/// The items of a store folder: every message, read or not.
class StoreItems final : public Items {
 public:
  /// Takes note of the messages there are now; ItemAdd is raised only for
  /// messages that arrive after this.
  StoreItems(std::shared_ptr<MailStore> store, StoreFolder folder);

  /// One item per message, in the store's order.
  Result<std::vector<std::shared_ptr<HostItem>>> All() override;
  Event<std::shared_ptr<HostItem>>& ItemAdd() override { return item_add_; }

  /// Lists the folder again and raises ItemAdd for every message not seen
  /// before, in order.  Returns the listing's failure, else the first
  /// failure a handler handed back.
  Status RaiseItemAddForNewMessages();

 private:
  std::shared_ptr<MailStore> store_;
  StoreFolder folder_;
  DigestSet known_;
  Event<std::shared_ptr<HostItem>> item_add_;
};

/// A mail folder of the store (the Inbox, Sent Items).
class StoreMailFolder final : public Folder {
 public:
  StoreMailFolder(std::shared_ptr<MailStore> store, StoreFolder folder, std::string name);

  Result<std::string> Name() override { return name_; }
  /// Fails when the folder cannot be listed.
  Result<std::shared_ptr<Items>> GetItems() override;
  Result<std::shared_ptr<View>> CurrentView() override;

  /// The folder's one Items object; made on first use.
  std::shared_ptr<StoreItems> items();

 private:
  std::shared_ptr<MailStore> store_;
  StoreFolder folder_;
  std::string name_;
  std::shared_ptr<StoreItems> items_;
};

class StoreNamespace final : public Namespace {
 public:
  explicit StoreNamespace(std::shared_ptr<MailStore> store);

  /// Inbox, Sent Items or Contacts.  The same object every time; a folder
  /// that is not there is kNotFound.
  Result<std::shared_ptr<Folder>> GetDefaultFolder(DefaultFolder which) override;
  /// The store's top-level folders.
  Result<std::vector<std::shared_ptr<Folder>>> Folders() override;

  /// The Inbox, for the host's rescans.
  std::shared_ptr<StoreMailFolder> inbox() { return inbox_; }

 private:
  std::shared_ptr<MailStore> store_;
  std::shared_ptr<StoreMailFolder> inbox_, sent_;
  std::shared_ptr<Folder> contacts_;
  std::vector<std::shared_ptr<Folder>> top_;
};

}  // namespace qb
