// The messaging session: the store's Inbox and its unread messages, the
// properties of a message, its deletion or holding, and the folders that
// screened mail is put aside in (held mail, the Trash).
//
// A session is created by a MessagingLibrary and logged on to share the
// profile the host uses.  Messages are handles: reading the identifier of
// a message is cheap (no parsing); other reads may parse the message and
// fail with a description for a message that vanished or cannot be read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lazy_walk.h"
#include "platform/mapi.h"
#include "platform/result.h"

namespace qb {

/// One message of the messaging session.
class Message : public MapiObject {
 public:
  /// Message.ID: the entry identifier as hexadecimal text; the same text
  /// the identifier properties give through Field() for this message.
  virtual Result<std::string> ID() = 0;
  /// Message.Fields(tag): a property's value; a failure when it is missing.
  virtual Result<std::string> Field(PropTag tag) = 0;
  virtual Result<std::string> Subject() = 0;
  /// The plain-text body.
  virtual Result<std::string> Text() = 0;
  /// Removes the message; no collection yields it again.
  virtual Status Delete() = 0;
  /// Moves the message into the held-mail folder (made when missing): no
  /// collection of the Inbox yields it again, and it can be brought back.
  virtual Status Hold() = 0;
  /// Reads now what the screening reads of every message (its content,
  /// parsed), where that costs no round trip to a server, so that it is at
  /// hand when asked for: work to do while waiting for something else.
  /// What the later reads give is as it would have been; nothing changes.
  virtual void ReadAhead() {}
};

/// The folders the screening puts mail aside in.
enum class AsideFolder { kHeld, kTrash };

/// What a listing of an aside folder reads of one message's header.
struct AsideHeaders {
  /// The sender's address as the screening reads it; empty when none.
  std::string sender;
  std::string subject;
  /// The Message-ID as written; empty when there is none.
  std::string message_id;
  /// When it arrived (seconds since the epoch): the store's arrival
  /// time, else its Date; nothing when neither is known.
  std::optional<std::int64_t> date;
};

/// A message in an aside folder.
class AsideMessage {
 public:
  virtual ~AsideMessage() = default;
  /// When it arrived, when the store knows without reading the message
  /// (seconds since the epoch).
  virtual std::optional<std::int64_t> ArrivalTime() const = 0;
  /// Read on first use (for all the messages of one listing at once).
  virtual const AsideHeaders& Headers() const = 0;
  /// Moves it back into the Inbox, unread.  A message no longer there is
  /// kNotFound.
  virtual Status MoveToInbox() = 0;
  /// Moves it into the Trash (made when missing).
  virtual Status MoveToTrash() = 0;
};

using AsideMessages = std::vector<std::shared_ptr<AsideMessage>>;

/// A walk of a folder's messages (lazy_walk.h): each message is made when
/// the walk takes it, and its identifier is known before.
using MessageWalk = LazyWalk<Message>;

/// A walk of messages made already.
inline MessageWalk WalkOf(std::vector<std::shared_ptr<Message>> messages) {
  return MessageWalk::Of(std::move(messages), [](Message& m) { return m.ID().ValueOr(""); });
}

/// A folder's messages.  Filtering to unread happens before the walk.
class Messages {
 public:
  virtual ~Messages() = default;
  /// Messages.Filter.Unread = true: the walk then yields unread ones only.
  virtual Status FilterUnread() = 0;
  /// The messages in the order the session yields them: a snapshot of
  /// which messages, each made when the walk takes it.
  virtual Result<MessageWalk> Walk() = 0;
};

/// A folder of the messaging session.
class MessageFolder {
 public:
  virtual ~MessageFolder() = default;
  virtual Result<std::shared_ptr<Messages>> GetMessages() = 0;
};

/// A messaging session ("MAPI.Session").
class MessagingSession {
 public:
  virtual ~MessagingSession() = default;
  /// Logs on to the profile the host uses: the session shares the host's
  /// store, without a dialog or a session of its own.
  virtual Status Logon() = 0;
  virtual Status Logoff() = 0;
  virtual Result<std::shared_ptr<MessageFolder>> Inbox() = 0;
  /// The messages of an aside folder, oldest first; none when the folder
  /// does not exist (yet).  Their headers are read when first asked for; a
  /// message whose header cannot be read has what could be read (an empty
  /// sender).
  virtual Result<AsideMessages> ListAside(AsideFolder folder) = 0;
};

/// Creates messaging sessions.
class MessagingLibrary {
 public:
  virtual ~MessagingLibrary() = default;
  virtual Result<std::shared_ptr<MessagingSession>> CreateSession() = 0;
};

}  // namespace qb
