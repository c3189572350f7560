// The messaging session on a mail store (mail_store.h): its Inbox is the
// store's, the unread filter is the store's, a message's ID is its
// identifier in the store, and Delete moves the message into the store's
// Trash folder.
//
// Walking the Inbox and reading IDs read no message content; a message's
// other properties parse it once, on first use.  Logon reaches the store
// (for a server: connects and logs in).  Failures carry their kind: a
// message that vanished, a missing folder or a property a message does not
// have is kNotFound (mail_store.h).
#pragma once

#include <memory>

#include "platform/linux/mail_store.h"
#include "platform/messaging.h"

namespace qb {

class StoreMessagingLibrary final : public MessagingLibrary {
 public:
  explicit StoreMessagingLibrary(std::shared_ptr<MailStore> store) : store_(std::move(store)) {}
  /// A new session; it reaches the Inbox only once logged on.
  Result<std::shared_ptr<MessagingSession>> CreateSession() override;

 private:
  std::shared_ptr<MailStore> store_;
};

}  // namespace qb
