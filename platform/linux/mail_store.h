// The local mail store as the messaging session and the host see it: a
// Maildir++ tree whose root is the Inbox, with Sent Items and Trash as
// Maildir++ subfolders, and a vdir of contacts beside it.
//
// Messages are handles (StoredMessage) on a unique name in one folder.
// Making a handle and reading its identifier touch no file content; the
// other reads parse the message once, lazily, and the store keeps the last
// few parsed messages so that the reads of one screening share one parse
// while memory stays flat over a run of any length.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/maildir.h"
#include "platform/linux/mime_message.h"
#include "platform/linux/vcard.h"
#include "platform/mapi.h"
#include "platform/result.h"

namespace qb {

/// Where the store's parts are; the host fills it from its own settings.
struct MailStoreConfig {
  std::string maildir;                              ///< the store's root: the Inbox
  std::string sent_folder = ".Sent";                ///< Maildir++ subfolder name
  std::string trash_folder = ".Trash";              ///< Maildir++ subfolder name
  std::string contacts;                             ///< the vdir of contacts
  std::string top_folder_name = "Personal Folders";  ///< the store's top-level folder
  MimeLimits limits;
};

class MailStore {
 public:
  explicit MailStore(MailStoreConfig config);

  const MailStoreConfig& config() const { return config_; }
  const maildir::Folder& inbox() const { return inbox_; }
  const maildir::Folder& sent() const { return sent_; }
  const maildir::Folder& trash() const { return trash_; }
  const ContactBook& contacts() const { return contacts_; }

  /// Keeps `parsed` (made of `bytes` bytes) among the last few parsed
  /// messages: at most four, and at most 12 MiB of them beside the last.
  void KeepRecent(std::shared_ptr<MimeMessage> parsed, std::size_t bytes);

 private:
  MailStoreConfig config_;
  maildir::Folder inbox_, sent_, trash_;
  ContactBook contacts_;
  struct Recent {
    std::shared_ptr<MimeMessage> parsed;
    std::size_t bytes;
  };
  std::deque<Recent> recent_;
  std::size_t recent_bytes_ = 0;
};

/// Anything whose content is a parsed message: the safe mail wrapper
/// accepts these items.
class MimeBacked {
 public:
  virtual ~MimeBacked() = default;
  /// The parsed message, or a failure saying why there is none.
  virtual Result<std::shared_ptr<MimeMessage>> Content() = 0;
};

/// One message of a store folder.
class StoredMessage {
 public:
  StoredMessage(std::shared_ptr<MailStore> store, const maildir::Folder& folder, maildir::Entry entry);

  /// The upper-case hex text of the unique name; no file is touched.
  std::string Identifier() const { return maildir::IdentifierOf(entry_.unique); }

  /// The parsed message.  A message that moved inside its folder (flags
  /// changed, new/ to cur/) is found again; one that vanished (kNotFound),
  /// is not a regular file (a symbolic link is never followed) or cannot be
  /// read (the read's kind) or parsed (kPermanent) gives a failure naming
  /// it and the reason, and keeps giving it.
  Result<std::shared_ptr<MimeMessage>> Content();

  /// Moves the message into the store's Trash folder, creating the folder
  /// when missing.  A message no longer in its folder is kNotFound; one
  /// that kept moving while it was looked for is kTemporary; a file system
  /// failure has the kind its error gives (KindOfSystemError).
  Status MoveToTrash();

 private:
  std::shared_ptr<MailStore> store_;
  const maildir::Folder& folder_;
  maildir::Entry entry_;
  std::weak_ptr<MimeMessage> parsed_;
  std::optional<Failure> failure_;
};

/// A property of a parsed message by its tag: message class, subject,
/// sender address, original subject, display-to, original message ID.  Identifier tags are
/// answered by the message handles, not here; any other tag is kNotFound.
Result<std::string> ReadProperty(const MimeMessage& message, PropTag tag);

}  // namespace qb
