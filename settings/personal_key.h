// The personal key: made once, when the setup is first saved, and kept by
// every later save.
#pragma once

#include "context/context.h"

namespace qb {

/// If the loaded PKEY is empty or "NONE": makes a new key with NEWID, puts
/// it into ctx.Settings.personal_key and writes PKEY (empty when no identifier
/// could be made, so the next start-up asks for the setup again).
/// Otherwise leaves the key unchanged.  A failed write is passed over.
void CreatePersonalKeyIfMissing(Context& ctx);

}  // namespace qb
