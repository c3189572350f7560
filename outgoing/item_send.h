// The send hook: every item the user sends passes through it before it
// leaves.  It authorises the recipients (adds them to the white list when
// the setting QSA is "1"), and marks mail the user sends to himself with
// the personal key under a watermark line, so that it survives the
// screening.  It never stops an item from being sent.
#pragma once

#include <memory>
#include <string_view>

#include "context/context.h"
#include "platform/host.h"

namespace qb {

/// The watermark markers: the lower-case spelling for a recipient that is
/// the user by display name or exact address, and for an address-book
/// recipient whose addresses cannot be read; the title-case spelling for
/// an address-book recipient whose primary address is one of the user's.
inline constexpr std::string_view kWatermarkMarker = "+++ Quellbox Watermark for your protection:";
inline constexpr std::string_view kWatermarkMarkerTitleCase = "+++ Quellbox Watermark For Your Protection:";

/// Handles the host's ItemSend for `item`.  Reads the recipients through
/// the safe mail wrapper, in order:
///  - a recipient whose display name equals MDN, or whose address equals
///    ADR (both exact, case-sensitive), is the user: the watermark with the
///    lower-case marker is appended and no further recipient is looked at;
///  - a recipient with "@" is added to the white list when QSA is "1" and
///    the list does not hold it yet;
///  - on an Exchange mailbox, a recipient without "@" is an address-book
///    entry: its primary proxy address ("SMTP:...") is compared with the
///    user's own addresses ignoring case (title-case watermark, then the
///    handler ends) and otherwise authorised like the others;
///  - on another mailbox it is passed over.
/// The watermark is CR LF, CR LF, the marker, CR LF, the key (PKEY), CR LF,
/// appended to the item's plain-text body in two writes.
///
/// Failures end the handler at the next of its numbered checks with a
/// message box "Error N at ItemSend: " + description (N from 1 to 12, no 6
/// or 7), OK only, title "Quellbox"; what was done before stays done.  An
/// address-book entry that cannot be read ends it silently.  `cancel` is
/// never set: the item is sent in every case.
void objOutlook_ItemSend(Context& ctx, const std::shared_ptr<HostItem>& item, bool* cancel);

}  // namespace qb
