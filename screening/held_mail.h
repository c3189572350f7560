// Mail put aside by the screening, brought back or let go: held mail
// whose sender confirmed or that the user releases goes back into the
// Inbox, unread, and held mail that waited too long goes to the Trash.
// Each move is a line of the activity log (ctx.LogBuffer).
#pragma once

#include <string_view>

#include "context/context.h"
#include "platform/messaging.h"
#include "platform/result.h"

namespace qb {

/// Moves the held mail that arrived more than ctx.Held.days_kept days ago
/// (by ctx.services.clock) into the Trash; nothing when days_kept is 0.
/// Called as a run starts, on ctx.CDOSession.  A held folder that cannot
/// be listed, and a message that cannot be moved, are logged; the run
/// goes on.
void ExpireHeldMail(Context& ctx);

/// Moves every message from `address` (letter case ignored) in `folder`
/// back into the Inbox, unread.  Gives how many moved; a failure when the
/// folder cannot be listed.  A message that cannot be moved is logged and
/// the others still move.
Result<int> MoveBackToInbox(Context& ctx, MessagingSession& session, AsideFolder folder,
                            std::string_view address);

/// How many messages a release moved back.
struct Released {
  int from_held = 0;
  int from_trash = 0;
};

/// The user's rescue of a sender: `address` goes on the white list (and
/// off the black list) unless it is white-listed already, then its mail in
/// the held-mail folder and the Trash moves back into the Inbox, unread.
/// Logged.  A failure when the address cannot be white-listed (nothing is
/// moved then) or a folder cannot be listed.
Result<Released> ReleaseSender(Context& ctx, MessagingSession& session, std::string_view address);

/// The held mail, newest first; messages without a date come last.
Result<AsideMessages> HeldMailNewestFirst(MessagingSession& session);

}  // namespace qb
