// The mail store behind the messaging session, the host's folders and the
// safe wrappers: where the Inbox, Sent Items and Trash are, what messages
// they hold, and a message's bytes.  Two stores implement it: a Maildir
// on this machine (maildir_store.h) and an IMAP account (imap_store.h).
//
// A listing gives handles (StoreMessage); making one and reading its
// identifier and read state touch no message content.  Content is read
// on demand, bounded, and never marks a message read.  The contacts are a
// local vdir whatever the store.
//
// Failures carry their kind (platform/result.h).  A store on a server
// gives a temporary failure when the server cannot be reached now: the
// screening then stops instead of taking the message for unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/linux/mime_message.h"
#include "platform/linux/vcard.h"
#include "platform/lazy_walk.h"
#include "platform/mapi.h"
#include "platform/result.h"

namespace qb {

/// The folders a host reaches by their role: the Inbox, Sent Items, the
/// held-mail folder (where the screening keeps mail of unknown senders
/// when asked to) and the Trash.
enum class StoreFolder { kInbox, kSent, kHeld, kTrash };

/// All messages of a folder, or the unread ones only.
enum class StoreWhich { kAll, kUnread };

/// One message of a store folder, as a listing found it.
class StoreMessage {
 public:
  virtual ~StoreMessage() = default;
  /// Stable across runs and listings; what Message.ID gives.
  virtual const std::string& Identifier() const = 0;
  /// Unread when listed.
  virtual bool Unread() const = 0;
  /// When it arrived, if the store knows without reading it (seconds
  /// since the epoch).
  virtual std::optional<std::int64_t> ArrivalTime() const = 0;
  /// Its first `limit` bytes.  Never marks it read.  A failure names the
  /// message: kNotFound when it is gone, kTemporary when the store is out
  /// of reach for now, else the kind of the fault.
  virtual Result<std::string> Read(std::size_t limit) = 0;
  /// Moves it into the store's Trash folder, creating that when missing:
  /// no listing of its folder gives it again.  A message no longer in its
  /// folder is kNotFound; one that kept moving while it was looked for, or
  /// a store out of reach, is kTemporary; a file system failure has the
  /// kind its error gives (KindOfSystemError).
  virtual Status MoveToTrash() = 0;
  /// Moves it into `target` as MoveToTrash does: the held-mail folder and
  /// the Trash are created when missing; in the Inbox it arrives unread
  /// (its other flags kept).  Sent Items is no target (kPermanent).
  virtual Status MoveTo(StoreFolder target) = 0;
};

using StoreMessages = std::vector<std::shared_ptr<StoreMessage>>;

/// A walk of a folder's messages (lazy_walk.h): handles made as taken.
using StoreWalk = LazyWalk<StoreMessage>;

class MailStore {
 public:
  virtual ~MailStore() = default;

  /// Reaches the Inbox (for a server: connects and logs in).  A failure
  /// is one line saying why the Inbox cannot be screened.
  virtual Status Open() = 0;
  /// Whether the folder is there and can be reached; a failure says why
  /// not.  Cheap: no message is listed.
  virtual Status Check(StoreFolder folder) = 0;
  /// The folder's messages, oldest first.
  virtual Result<StoreMessages> List(StoreFolder folder, StoreWhich which) = 0;
  /// The same messages as List, each handle made when the walk takes it,
  /// so that a walk of a large folder holds little more than its listing.
  /// This default lists them.
  virtual Result<StoreWalk> Walk(StoreFolder folder, StoreWhich which);
  /// The header block (up to and including the empty line, at most
  /// `max_bytes`) of each message, in order; nothing for one that cannot
  /// be read now.  A server's store fetches them in batches.
  virtual std::vector<std::optional<std::string>> HeaderBlocks(const StoreMessages& messages,
                                                               std::size_t max_bytes) = 0;
  /// Adds `message` (RFC 5322 text) to the folder as read: the copy a
  /// mail program keeps of what it sent.  The folder is created when
  /// missing.
  virtual Status AddRead(StoreFolder folder, std::string_view message) = 0;

  /// The top-level folders of the host's namespace, one per open store:
  /// the mailbox's own, and for a server mailbox its shared folders
  /// (kServerFoldersName, platform/host.h).
  virtual std::vector<std::string> TopFolderNames() const = 0;
  /// Where the mailbox is, for messages to the user: a path or a URL.
  virtual std::string Where() const = 0;

  const ContactBook& contacts() const { return contacts_; }
  const MimeLimits& limits() const { return limits_; }
  /// Whether the mailbox is of the server kind: new mail is screened as
  /// it arrives (the item-added trigger), not after a Send/Receive.
  bool ServerKind() const;

  /// Keeps `parsed` (made of `bytes` bytes) among the last few parsed
  /// messages: at most four, and at most 12 MiB of them beside the last.
  void KeepRecent(std::shared_ptr<MimeMessage> parsed, std::size_t bytes);

 protected:
  MailStore(ContactBook contacts, MimeLimits limits) : contacts_(std::move(contacts)), limits_(limits) {}

 private:
  ContactBook contacts_;
  MimeLimits limits_;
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

/// A listed message with its content parsed once, lazily.
class StoredMessage {
 public:
  StoredMessage(std::shared_ptr<MailStore> store, std::shared_ptr<StoreMessage> message);

  const std::string& Identifier() const { return message_->Identifier(); }

  /// The parsed message (at most the store's limit of bytes read, and one
  /// more so that the parse can say it left some out).  A message that
  /// cannot be parsed, or is gone, or is not a regular file (a Maildir's
  /// symbolic link is never followed), gives a failure naming it and the
  /// reason, and keeps giving it; a temporary failure (the server out of
  /// reach) is not kept, so a later read tries again.
  Result<std::shared_ptr<MimeMessage>> Content();

  Status MoveToTrash() { return message_->MoveToTrash(); }
  Status MoveTo(StoreFolder target) { return message_->MoveTo(target); }

  /// Content() now, unless the store is a server's: fetching it could
  /// take longer than the wait it is meant to fill.
  void ReadAhead();

 private:
  std::shared_ptr<MailStore> store_;
  std::shared_ptr<StoreMessage> message_;
  std::weak_ptr<MimeMessage> parsed_;
  std::optional<Failure> failure_;
};

/// A property of a parsed message by its tag: message class, subject,
/// sender address, original subject, display-to, original message ID,
/// the message's own Message-ID.  Identifier tags are
/// answered by the message handles, not here; any other tag is kNotFound.
Result<std::string> ReadProperty(const MimeMessage& message, PropTag tag);

/// The header block of `bytes`: up to and including the first empty line
/// (all of it when there is none).
std::string_view HeaderBlock(std::string_view bytes);

}  // namespace qb
