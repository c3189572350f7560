// Message properties by their MAPI tags, and the base of every object
// that the safe wrappers accept (a message of the messaging session, or
// an item of the host).
#pragma once

#include <cstdint>
#include <string>

namespace qb {

/// The message properties the add-in reads, by their MAPI property tags.
/// Binary values (the entry identifiers) read as upper-case hexadecimal text.
enum class PropTag : std::uint32_t {
  kLongTermEntryIdFromTable = 0x66700102,  // PR_LONGTERM_ENTRYID_FROM_TABLE
  kEntryId = 0x0FFF0102,                   // PR_ENTRYID
  kMessageClass = 0x001A001E,              // PR_MESSAGE_CLASS
  kSubject = 0x0037001E,                   // PR_SUBJECT
  kSenderEmailAddress = 0x0C1F001E,        // PR_SENDER_EMAIL_ADDRESS
  kOriginalSubject = 0x0049001E,           // PR_ORIGINAL_SUBJECT
  kDisplayTo = 0x0E04001E,                 // PR_DISPLAY_TO
  kTransportMessageHeaders = 0x007D001E,   // PR_TRANSPORT_MESSAGE_HEADERS
  kOriginalMessageId = 0x1046001E,         // PidTagOriginalMessageId
  kInternetMessageId = 0x1035001E,         // PR_INTERNET_MESSAGE_ID
  kProxyAddresses = 0x800F101E,            // PR_EMS_AB_PROXY_ADDRESSES (multi-valued)
};

/// The tag written as MAPI tools write it ("0x0037001E"), for descriptions.
std::string PropTagText(PropTag tag);

/// Anything a safe wrapper can be given as its item.  Each platform
/// implementation recognises its own concrete kinds and refuses others.
class MapiObject {
 public:
  virtual ~MapiObject() = default;
};

}  // namespace qb
