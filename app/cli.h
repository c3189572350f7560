// The quellbox program's command line: the commands, --help, --version.
#pragma once

#include <string>
#include <vector>

#include "app/arguments.h"

namespace qb {

/// Runs the command named by `args` (the arguments after the program
/// name) and gives the exit status.  Without a command it is the
/// desktop host, in the window module (window_module.h).
int RunCommandLine(const std::vector<std::string>& args, const CommandIo& io);

}  // namespace qb
