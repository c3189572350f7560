// A window module of another build: its entry point offers no table for
// the program's interface version.
#include "app/window_module.h"

const QuellboxWindowCommandTable* QuellboxWindowCommands(int) { return nullptr; }
