/*
 * Moves messages that were put aside: overdue ones to the Trash, and those of a confirmed or
 * released sender back to the Inbox. Each function lists a folder through the session and then
 * works on the messages it got. A folder that cannot be listed ends that function's work, while a
 * single message that cannot be moved is logged and skipped. ReleaseSender builds on
 * MoveBackToInbox, running it once for each folder after the sender is on the White List.
 */
#include "screening/held_mail.h"

#include <algorithm>

#include "lists/list_editing.h"
#include "lists/sender_lists.h"
#include "logs/log_buffer.h"
#include "platform/text.h"

namespace qb {
namespace {

std::string Sender(const AsideHeaders& headers) {
  return headers.sender.empty() ? std::string("an unknown sender") : headers.sender;
}

}  // namespace

void ExpireHeldMail(Context& ctx) {
  const int days = ctx.Held.days_kept;
  if (days <= 0 || !ctx.CDOSession) return;
  auto held = ctx.CDOSession->ListAside(AsideFolder::kHeld);
  if (!held) {
    LogText(ctx, " |#! Held mail not looked at: " + held.description());
    return;
  }
  // Arrival times are in UTC and the clock is local: a few hours either
  // way do not matter for a limit in days.
  const std::int64_t now = ctx.services.clock.Now().time_since_epoch().count();
  // Times are counted in seconds here. Widening `days` first keeps the whole product in 64 bits;
  // 30 days give 2,592,000 seconds.
  const std::int64_t oldest = now - std::int64_t{days} * 24 * 3600;
  for (const std::shared_ptr<AsideMessage>& message : held.value()) {
    // The headers are read only where the store does not know the arrival.
    std::optional<std::int64_t> arrived = message->ArrivalTime();
    if (!arrived) arrived = message->Headers().date;
    // A message with no known arrival is never expired, and one exactly at the limit stays for
    // now.
    if (!arrived || *arrived >= oldest) continue;
    // Both log lines below use this reference after the move was tried, so it has to remain valid
    // as long as `message` is held.
    const AsideHeaders& headers = message->Headers();
    if (Status moved = message->MoveToTrash(); !moved) {
      LogText(ctx, " |#! Held message from " + Sender(headers) +
                       " not moved to the Trash: " + moved.description());
      continue;
    }
    LogText(ctx, " |++ Held message from " + Sender(headers) + " moved to the Trash after " +
                     std::to_string(days) + " days: " + headers.subject);
  }
}

Result<int> MoveBackToInbox(Context& ctx, MessagingSession& session, AsideFolder folder,
                            std::string_view address) {
  auto listed = session.ListAside(folder);
  if (!listed) return listed.failure();
  const std::string where = folder == AsideFolder::kHeld ? "Held message" : "Message in the Trash";
  int moved = 0;
  for (const std::shared_ptr<AsideMessage>& message : listed.value()) {
    const AsideHeaders& headers = message->Headers();
    // The test for an empty sender matters when `address` is empty too: the two would compare
    // equal, and mail from unknown senders would be moved.
    if (headers.sender.empty() || !EqualsIgnoringCase(headers.sender, address)) continue;
    if (Status back = message->MoveToInbox(); !back) {
      LogText(ctx, " |#! " + where + " from " + headers.sender +
                       " not moved back to the Inbox: " + back.description());
      continue;
    }
    ++moved;
    LogText(ctx,
            " |++ " + where + " from " + headers.sender + " moved back to the Inbox: " + headers.subject);
  }
  // Failed moves are left out of the count: three matching messages with one failure give 2, still
  // as a success.
  return moved;
}

// The White List comes before any move, because mail put back in the Inbox is kept by a later run
// only if its sender is listed by then. A sender already listed skips the addition, so a repeated
// call just moves whatever is still aside.
Result<Released> ReleaseSender(Context& ctx, MessagingSession& session, std::string_view address) {
  const std::string sender(TrimBlanks(address));
  auto listed = IsListed(ctx, sender, ListKind::kWhite);
  if (!listed) return listed.failure();
  if (!listed.value()) {
    if (!ListMgr(ctx).AddToList(sender, ListKind::kWhite, AddMode::kMove)) {
      return Fail("cannot add " + sender + " to the White List");
    }
    LogText(ctx, " |++ " + sender + " released by the user: added to the White List. ");
  }
  Released released;
  auto held = MoveBackToInbox(ctx, session, AsideFolder::kHeld, sender);
  if (!held) return held.failure();
  released.from_held = held.value();
  auto trash = MoveBackToInbox(ctx, session, AsideFolder::kTrash, sender);
  // The held mail has already been moved when this failure is returned, and its count is not
  // passed on.
  if (!trash) return trash.failure();
  released.from_trash = trash.value();
  return released;
}

Result<AsideMessages> HeldMailNewestFirst(MessagingSession& session) {
  auto held = session.ListAside(AsideFolder::kHeld);
  if (!held) return held.failure();
  AsideMessages messages = std::move(held).value();
  std::stable_sort(messages.begin(), messages.end(),
                   [](const std::shared_ptr<AsideMessage>& a, const std::shared_ptr<AsideMessage>& b) {
                     // A missing date counts as the smallest value, which the descending order
                     // puts last. The sort is stable, so messages with equal dates, or with none,
                     // keep the order in which the session listed them.
                     return a->Headers().date.value_or(INT64_MIN) > b->Headers().date.value_or(INT64_MIN);
                   });
  return messages;
}

}  // namespace qb
