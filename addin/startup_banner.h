// The start-up banner: what the activity log shows where a host run began.
#pragma once

#include "context/context.h"

namespace qb {

/// Appends the banner to ctx.LogBuffer, eight lines each ended by CR LF:
/// 69 underscores, an empty line, the version line (19 blanks, "Quellbox -
/// Version " and major.minor), 69 underscores, an empty line, the rule
/// line, the entry " |## Outlook Startup.  " with the time now, the rule
/// line.
void AppendStartupBanner(Context& ctx);

}  // namespace qb
