// The window module's entry point (window_module.h).  Only it leaves the
// module: the module is built with hidden symbols, so the commands run on
// the module's own copies of the libraries.
#include "app/window_module.h"

#include <exception>
#include <string>

#include "app/desktop_host.h"
#include "app/setup_window.h"

namespace qb {
namespace {

/// Runs `command` with the streams the program passed; an exception that
/// escaped it is a failure, as every other problem is.
template <int (*command)(const CommandIo&)>
int Guarded(std::FILE* in, std::FILE* out, std::FILE* err) {
  const CommandIo io{in, out, err};
  try {
    return command(io);
  } catch (const std::exception& error) {
    return Failed(io, std::string("the window could not be shown: ") + error.what());
  }
}

constexpr QuellboxWindowCommandTable kCommands{
    Guarded<RunDesktopHost>,
    Guarded<ShowSetupWindow>,
};

}  // namespace
}  // namespace qb

const QuellboxWindowCommandTable* QuellboxWindowCommands(int interface_version) {
  return interface_version == qb::kWindowCommandsVersion ? &qb::kCommands : nullptr;
}
