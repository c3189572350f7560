// The final confirmation: thanks a sender whose reply to a challenge was
// accepted, and reminds them to send their first message again.
#pragma once

#include <string>

#include "context/context.h"

namespace qb {

/// Sends the final confirmation to ctx.SenderAddress from the first own
/// address, with "-=AUTHORIZED: " + the sender as subject, marked as an
/// automatic reply.  A failed send is logged as " |#! SendConfirmation: "
/// + its description; the result is kStatusSent either way.
std::string SendConfirmation(Context& ctx);

}  // namespace qb
