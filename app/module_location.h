// Where the modules that come with this program lie (the add-in's, and the
// window module of window_module.h): installed, in the program's library
// folder (<prefix>/lib/<arch>/quellbox beside <prefix>/bin); in a build
// tree, where the build put them.  Both are found
// from the program's own path, so an installed tree can be moved.
#pragma once

#include <string>

namespace qb {

/// The folder the running program lies in.
std::string ProgramFolder();

/// The add-in module's absolute path: the installed one when it exists,
/// else the one of the build tree when that exists, else the installed one
/// (which a load then reports missing).
std::string BundledModulePath();

/// The window module's absolute path, found the same way.
std::string WindowModulePath();

}  // namespace qb
