// The safe wrappers on Linux: they read parsed messages (Inbox messages of
// the messaging session, Sent Items messages, a message being sent) and
// the vCards of the contacts vdir.  Nothing prompts here, so "safe" only
// means that every read is bounded and fails with a description.
//
// Address-book entries: an address with "@" is its own entry (proxy
// "SMTP:" + address).  A name without "@" is looked up in the contacts:
// the contact whose FN or NICKNAME equals it gives "SMTP:" + its preferred
// (else first) EMAIL and "smtp:" + each other one; no such contact (or no
// contacts folder) gives an entry without proxies.
#pragma once

#include <memory>

#include "platform/linux/vcard.h"
#include "platform/safe_items.h"

namespace qb {

class MimeSafeLibrary final : public SafeLibrary {
 public:
  explicit MimeSafeLibrary(ContactBook contacts) : contacts_(std::move(contacts)) {}
  Result<std::unique_ptr<SafeMailItem>> CreateSafeMailItem() override;
  Result<std::unique_ptr<SafeContactItem>> CreateSafeContactItem() override;

 private:
  ContactBook contacts_;
};

}  // namespace qb
