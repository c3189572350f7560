// The messaging session on a Maildir store: its Inbox is the store's
// root, the unread filter is the Maildir's (new/, or cur/ without the S
// flag), a message's ID is the hex text of its unique name, and Delete
// moves the message into the store's Trash folder.
//
// Walking the Inbox and reading IDs list directory entries only; no
// message is opened until one of its other properties is read.  Failures
// carry their kind: a message that vanished, a missing folder or a property
// a message does not have is kNotFound (mail_store.h, maildir.h).
#pragma once

#include <memory>

#include "platform/linux/mail_store.h"
#include "platform/messaging.h"

namespace qb {

class MaildirMessagingLibrary final : public MessagingLibrary {
 public:
  explicit MaildirMessagingLibrary(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  /// A new session; it reaches the Inbox only once logged on.
  Result<std::shared_ptr<MessagingSession>> CreateSession() override;

 private:
  std::shared_ptr<MailStore> store_;
};

}  // namespace qb
