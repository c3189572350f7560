// The host's mail-store objects on a Maildir store: the namespace with its
// default folders (Inbox = the store's root, Sent Items = its Sent folder,
// Contacts = the vdir) and its one top-level folder (named by the host's
// setting, "Personal Folders" by default, never "Public Folders" unless the
// user names it so), the folders' items and their views.
//
// A Maildir has no views: a view's Save does nothing.  A folder's Items
// object is made once, so that the host can raise ItemAdd on the very
// object the add-in listens to: after a rescan (an inotify event) the host
// calls MaildirItems::RaiseItemAddForNewMessages().
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/linux/mail_store.h"

namespace qb {

/// The items of a Maildir folder: every message, read or not.
class MaildirItems final : public Items {
 public:
  /// Takes note of the messages there are now; ItemAdd is raised only for
  /// messages that arrive after this.
  MaildirItems(std::shared_ptr<MailStore> store, const maildir::Folder& folder);

  /// One item per message, in the order of their unique names.
  Result<std::vector<std::shared_ptr<HostItem>>> All() override;
  Event<std::shared_ptr<HostItem>>& ItemAdd() override { return item_add_; }

  /// Lists the folder again and raises ItemAdd for every message not seen
  /// before, in order.  Returns the listing's failure, else the first
  /// failure a handler handed back.
  Status RaiseItemAddForNewMessages();

 private:
  std::shared_ptr<MailStore> store_;
  const maildir::Folder& folder_;
  std::set<std::string> known_;
  Event<std::shared_ptr<HostItem>> item_add_;
};

/// A Maildir folder of the store (the Inbox, Sent Items).
class MaildirFolder final : public Folder {
 public:
  MaildirFolder(std::shared_ptr<MailStore> store, const maildir::Folder& folder, std::string name);

  Result<std::string> Name() override { return name_; }
  /// Fails when the folder is not a Maildir on disk.
  Result<std::shared_ptr<Items>> GetItems() override;
  Result<std::shared_ptr<View>> CurrentView() override;

  /// The folder's one Items object; made on first use.
  std::shared_ptr<MaildirItems> items();

 private:
  std::shared_ptr<MailStore> store_;
  const maildir::Folder& folder_;
  std::string name_;
  std::shared_ptr<MaildirItems> items_;
};

class MaildirNamespace final : public Namespace {
 public:
  explicit MaildirNamespace(std::shared_ptr<MailStore> store);

  /// Inbox, Sent Items or Contacts.  The same object every time; a folder
  /// that is not there is kNotFound.
  Result<std::shared_ptr<Folder>> GetDefaultFolder(DefaultFolder which) override;
  /// The store's top-level folder.
  Result<std::vector<std::shared_ptr<Folder>>> Folders() override;

  /// The Inbox, for the host's rescans.
  std::shared_ptr<MaildirFolder> inbox() { return inbox_; }

 private:
  std::shared_ptr<MailStore> store_;
  std::shared_ptr<MaildirFolder> inbox_, sent_;
  std::shared_ptr<Folder> contacts_, top_;
};

}  // namespace qb
