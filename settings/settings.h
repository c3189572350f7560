// Reading and writing settings, and loading them for the session.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

/// Stores `value` under `key`.
Status WriteSetting(Context& ctx, std::string_view key, std::string_view value);

/// The stored text of `key`, or "NONE" when it was never stored.
Result<std::string> ReadSetting(Context& ctx, std::string_view key);

/// Loads every setting into ctx.Settings and creates the user folders.
///
/// Reads PKEY, MDN, ADR, MBU, SVR, WLP, BLP, LFP, PLP, LSP, LGP, LNM, QSA in
/// this order; a read that fails shows "Error N: (GetSettings)" followed by
/// its description (N = 1 for PKEY ... 13 for QSA) and the load goes on,
/// the value keeping what it held.  Then reads USF (a failure is not
/// reported) and creates the folders USF, and, unless LSP is unset, LSP and
/// LGP, each when missing; a folder that cannot be created is passed over
/// silently (whoever writes a file there later reports it).  A folder path
/// that is unset ("NONE" or empty) is never created.
void GetSettings(Context& ctx);

}  // namespace qb
