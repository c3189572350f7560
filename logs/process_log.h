// The process log (setting PLP): the identifiers of the messages the
// screening has finished with and left in the Inbox, so that later runs
// skip them.  Trimmed, and archived in the logs folder, when it is at
// least 2 days old and longer than 150 lines.
#pragma once

#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// Appends "<short date today>-<id>" to the process log, creating the log
/// (with its header) first when missing.  Failures reach the caller.
Status RecordProcessed(Context& ctx, std::string_view id);

/// Whether the process log holds `id`: a record line whose text after its
/// last "-" equals `id` exactly; header lines never match.  A missing log
/// is created and answers false.  A log that cannot be read is a failure
/// (the caller logs it and screens the message as new): never a reason to
/// skip a message.  So is a line holding `id` by its hash that cannot be
/// read back to confirm it (the log was cut since it was read).
Result<bool> IsProcessed(Context& ctx, std::string_view id);

/// Creates the process log when missing, and trims it when due.
/// Failures end in the activity-log entry " |## !777 ..." or the message
/// box "Error Recycling Process Log. ...", never to the caller.
void MaintainProcessLog(Context& ctx);

}  // namespace qb
