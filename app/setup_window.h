// `quellbox setup` without options: the setup window on the desktop.  It
// runs in the window module (window_module.h).
#pragma once

#include "app/arguments.h"

namespace qb {

/// Shows the setup window until it closes; OK there saves the setup.
/// Without a desktop, one line and kExitFailure.
int ShowSetupWindow(const CommandIo& io);

}  // namespace qb
