// The per-message screening: decides the fate of one unread message.
#pragma once

#include <memory>

#include "context/context.h"
#include "platform/messaging.h"
#include "platform/result.h"

namespace qb {

/// Screens `message` in eighteen steps, in a fixed order, until one
/// decides: leave it in the Inbox (recorded in the process log, so no later
/// run screens it again), or delete it, after black- or white-listing,
/// challenging or confirming its sender.  Sets ctx.SenderAddress and
/// ctx.MessageSubject and appends every step's lines to ctx.LogBuffer.
/// A failure that no step handles (the process log cannot be written, the
/// subject of an unrecognised item cannot be read) is returned; the
/// message is then left unrecorded.
Status CDOProcessMail(Context& ctx, const std::shared_ptr<Message>& message);

}  // namespace qb
