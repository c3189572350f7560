// The error report: sent when the screening of a message stops on a
// failure it cannot handle, with the failure, the account details and the
// activity log of the run so far.
#pragma once

#include <string_view>

#include "context/context.h"

namespace qb {

/// Sends the report, subject "-=ERROR REPORT", from the whole own-address
/// setting to the user's own first address: it lands in the Inbox, where
/// the screening leaves it, so the log and the key it carries stay with
/// the user.  `text` is the caller's description (it may span lines).  A
/// failed send is dropped.
void SendErrorReport(Context& ctx, std::string_view text);

}  // namespace qb
