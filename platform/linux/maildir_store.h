// The mail store on this machine: a Maildir++ tree whose root is the
// Inbox, with Sent Items, Trash and the held-mail folder as Maildir++
// subfolders (".Quellbox.Held" is what mail programs show as
// "Quellbox/Held").
//
// A message's identifier is the upper-case hex text of its unique name,
// which stays when an MUA changes its flags or moves it from new/ to
// cur/; its handle finds it again there.  Unread is new/, or cur/ without
// the S flag.  Listing reads directory entries only.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/mail_store.h"
#include "platform/linux/maildir.h"

namespace qb {

/// Where the store's parts are; the host fills it from its own settings.
struct MaildirStoreConfig {
  std::string maildir;                               ///< the store's root: the Inbox
  std::string sent_folder = ".Sent";                 ///< Maildir++ subfolder name
  std::string trash_folder = ".Trash";               ///< Maildir++ subfolder name
  std::string held_folder = ".Quellbox.Held";        ///< Maildir++ subfolder name
  std::string contacts;                              ///< the vdir of contacts
  std::string top_folder_name = "Personal Folders";  ///< the store's top-level folder
  MimeLimits limits;
};

class MaildirStore final : public MailStore {
 public:
  explicit MaildirStore(MaildirStoreConfig config);

  /// A failure naming the root unless it is a Maildir that can be listed.
  Status Open() override;
  /// Whether the folder is a Maildir on disk.
  Status Check(StoreFolder folder) override { return FolderOf(folder).Check(); }
  /// Ordered by unique name, which begins with the delivery time.
  Result<StoreMessages> List(StoreFolder folder, StoreWhich which) override;
  Result<StoreWalk> Walk(StoreFolder folder, StoreWhich which) override;
  std::vector<std::optional<std::string>> HeaderBlocks(const StoreMessages& messages,
                                                       std::size_t max_bytes) override;
  /// Delivered as a delivery does it: tmp/, then cur/ with the S flag.
  Status AddRead(StoreFolder folder, std::string_view message) override;
  /// The configured top-level folder name alone.  A user who names it
  /// "Public Folders" makes the Maildir a server-kind mailbox.
  std::vector<std::string> TopFolderNames() const override { return {config_.top_folder_name}; }
  std::string Where() const override { return config_.maildir; }

  const MaildirStoreConfig& config() const { return config_; }
  const maildir::Folder& inbox() const { return inbox_; }
  const maildir::Folder& sent() const { return sent_; }
  const maildir::Folder& trash() const { return trash_; }
  const maildir::Folder& held() const { return held_; }
  const maildir::Folder& FolderOf(StoreFolder folder) const;

 private:
  MaildirStoreConfig config_;
  maildir::Folder inbox_, sent_, trash_, held_;
};

}  // namespace qb
