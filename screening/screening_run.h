// The screening run: every unread Inbox message not screened before is
// handed, one at a time, to the per-message screening, in batches of at
// most 60 seconds, until a batch hands nothing on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addin/context.h"
#include "platform/messaging.h"
#include "platform/result.h"

namespace qb {

/// Screens the Inbox (ctx.CDOSession, ctx.InboxFolder, the loaded
/// settings) and appends everything it reports to ctx.LogBuffer, ending
/// with the count block.  The caller hands ctx.LogBuffer to LogData and
/// empties it afterwards.
void ProcessInbox(Context& ctx);

/// "EXCHANGE" when a top-level folder of the host's namespace is named
/// exactly "Public Folders", otherwise "POP3".  A failure reaches the caller.
Result<std::string> GetMailboxType(Context& ctx);

}  // namespace qb
