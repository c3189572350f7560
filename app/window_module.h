// The window module: the commands that show windows (the desktop host, and
// the setup window of `quellbox setup` without options) in a shared module
// of their own, so that every other command starts without loading Qt's
// widgets and all they stand on (the display, OpenGL, fonts, D-Bus).
//
// The program finds the module as it finds the add-in's (module_location.h:
// installed in <libdir>/quellbox, else in the build tree), dlopen()s it only
// for a command that shows a window, and calls its one entry point:
//
//   auto get = reinterpret_cast<decltype(&QuellboxWindowCommands)>(
//       dlsym(module, "QuellboxWindowCommands"));
//   const QuellboxWindowCommandTable* commands = get(qb::kWindowCommandsVersion);
//   if (!commands) ...;                       // a module of another build
//   return commands->run_desktop(stdin, stdout, stderr);
//
// A command runs wholly inside the module, on the module's own copies of
// our libraries (it is built with hidden symbols).  The program has only
// read its command line when it calls in, so nothing the commands share
// per process (user-file locks held, files parsed and kept, the count of
// changes begun) is ever split between two copies.  Each command gives the
// program's exit status, prints its problems on `err` as the other commands
// do, and lets no exception out.  The module is never unloaded.
#pragma once

#include <cstdio>

#include "app/arguments.h"

namespace qb {

/// The layout of QuellboxWindowCommandTable; the program passes the one
/// it was built with.
inline constexpr int kWindowCommandsVersion = 1;

/// The commands that show windows.
enum class WindowCommand {
  kDesktop,      ///< `quellbox` without a command
  kSetupWindow,  ///< `quellbox setup` without options
};

/// Loads the window module and runs `command` in it.  When the module is
/// missing or cannot be loaded: "quellbox: cannot show windows: " and why
/// (the loader's own words) as one line on `io.err`, and kExitFailure.
int RunWindowCommand(WindowCommand command, const CommandIo& io);

}  // namespace qb

#define QB_WINDOW_MODULE_ENTRY __attribute__((visibility("default")))

extern "C" {

/// The commands, each taking the command's standard streams and giving
/// its exit status.
struct QuellboxWindowCommandTable {
  /// The desktop host, until its last window closes or it is asked to quit.
  int (*run_desktop)(std::FILE* in, std::FILE* out, std::FILE* err);
  /// The setup window, until it closes.
  int (*show_setup_window)(std::FILE* in, std::FILE* out, std::FILE* err);
};

/// The module's commands; null when `interface_version` is not the
/// module's kWindowCommandsVersion.  The table lives as long as the module.
QB_WINDOW_MODULE_ENTRY const QuellboxWindowCommandTable* QuellboxWindowCommands(int interface_version);

}  // extern "C"
