// The messaging session: the store's Inbox and its unread messages, the
// properties of a message, and its deletion.
//
// A session is created by a MessagingLibrary and logged on to share the
// profile the host uses.  Messages are handles: reading the identifier of
// a message is cheap (no parsing); other reads may parse the message and
// fail with a description for a message that vanished or cannot be read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
};

/// A folder's messages.  Filtering to unread happens before the walk.
class Messages {
 public:
  virtual ~Messages() = default;
  /// Messages.Filter.Unread = true: the walk then yields unread ones only.
  virtual Status FilterUnread() = 0;
  /// The messages in the order the session yields them: a snapshot.
  virtual Result<std::vector<std::shared_ptr<Message>>> Walk() = 0;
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
};

/// Creates messaging sessions.
class MessagingLibrary {
 public:
  virtual ~MessagingLibrary() = default;
  virtual Result<std::shared_ptr<MessagingSession>> CreateSession() = 0;
};

}  // namespace qb
