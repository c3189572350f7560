// The safe item wrappers: read a message's or host item's properties,
// sender, recipients and bodies without the host's security prompt.
//
// A wrapper is created empty from the SafeLibrary and given its item with
// SetItem(); an item of a kind the wrapper does not take is refused with a
// failure.  Wrappers live for one message's screening, one send, or one
// import run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mapi.h"
#include "platform/result.h"

namespace qb {

/// An address-book entry (a message's sender, or a recipient's entry).
class AddressEntry {
 public:
  virtual ~AddressEntry() = default;
  /// PR_EMS_AB_PROXY_ADDRESSES: each a type, a colon and an address; the
  /// primary internet address is typed "SMTP" in upper case.
  virtual Result<std::vector<std::string>> ProxyAddresses() = 0;
};

/// One recipient of a wrapped item.
class SafeRecipient {
 public:
  virtual ~SafeRecipient() = default;
  virtual Status Resolve() = 0;
  /// The address: an SMTP address, or an address-book address without "@".
  virtual Result<std::string> Address() = 0;
  /// The display name.
  virtual Result<std::string> Name() = 0;
  virtual Result<std::shared_ptr<AddressEntry>> GetAddressEntry() = 0;
};

/// The safe mail-item wrapper.
class SafeMailItem {
 public:
  virtual ~SafeMailItem() = default;
  virtual Status SetItem(std::shared_ptr<MapiObject> item) = 0;
  /// Fields(tag): sender address, original subject, display-to.
  virtual Result<std::string> Field(PropTag tag) = 0;
  /// The sender's address-book entry.
  virtual Result<std::shared_ptr<AddressEntry>> Sender() = 0;
  /// The plain-text body.
  virtual Result<std::string> Text() = 0;
  /// The HTML source of the body.
  virtual Result<std::string> HTMLBody() = 0;
  /// Saves the wrapped item.
  virtual Status Save() = 0;
  /// The recipients, in order.
  virtual Result<std::vector<std::shared_ptr<SafeRecipient>>> Recipients() = 0;
  /// The text of the To line.
  virtual Result<std::string> To() = 0;
};

/// The safe contact-item wrapper.
class SafeContactItem {
 public:
  virtual ~SafeContactItem() = default;
  virtual Status SetItem(std::shared_ptr<MapiObject> item) = 0;
  /// "IPM.Contact" for a contact; distribution lists carry another class.
  virtual Result<std::string> MessageClass() = 0;
  virtual Result<std::string> Email1Address() = 0;
};

/// Makes wrappers.  Creation fails recognisably when the wrappers are not
/// available at all.
class SafeLibrary {
 public:
  virtual ~SafeLibrary() = default;
  virtual Result<std::unique_ptr<SafeMailItem>> CreateSafeMailItem() = 0;
  virtual Result<std::unique_ptr<SafeContactItem>> CreateSafeContactItem() = 0;
};

}  // namespace qb
