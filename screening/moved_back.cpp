// After step 5: a message the screening put aside before (deleted or held)
// and that is back in the Inbox was moved there by the user or released:
// it stays.

#include "screening/aside_record.h"
#include "screening/steps.h"

namespace qb::screening {

Decision KeepMovedBack(Screening& s) {
  s.read_sender = s.ctx.SenderAddress;
  s.message_id = s.message->Field(PropTag::kInternetMessageId).ValueOr("");
  const Result<bool> known = WasPutAside(s.ctx, {s.id, s.read_sender, s.message_id});
  if (!known) {
    // Screening it now could delete what the user just rescued.
    Log(s, " |## Message left in the Inbox: the record of mail put aside cannot be read. " +
               known.description());
    return Decision::Ended(Status::Success());
  }
  if (!known.value()) return Decision::GoOn();
  Log(s, " |++ Message was put aside before and is back in the Inbox: kept. ");
  Log(s, " |++ Left in Inbox.");
  return Leave(s);
}

}  // namespace qb::screening
