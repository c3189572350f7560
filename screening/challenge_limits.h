// The limits on challenges (ctx.Challenges): one to an address in a
// period, so many in 24 hours; read from the record of challenges sent.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb::screening {

/// Why no challenge may go to `address` now, as a text for the log ("x was
/// challenged on 2003-03-14T14:05:33, less than 7 days ago"); empty when
/// one may.  A failure when the record of challenges cannot be read.
Result<std::string> ChallengeLimitReason(Context& ctx, std::string_view address);

}  // namespace qb::screening
