// Which kind of mailbox the host serves: the triggers choose by it the host
// event that starts a screening run, and the send hook asks it before it
// resolves an address-book recipient.
#pragma once

#include <string>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// "EXCHANGE" when a top-level folder of the host's namespace
/// (ctx.OutlookNS) is named exactly "Public Folders", otherwise "POP3".  A
/// failure reaches the caller.
Result<std::string> GetMailboxType(Context& ctx);

}  // namespace qb
