// How the program calls into the window module (window_module.h).
#include "app/module_handle.h"
#include "app/module_location.h"
#include "app/window_module.h"

namespace qb {

int RunWindowCommand(WindowCommand command, const CommandIo& io) {
  const auto cannot = [&io](const std::string& why) { return Failed(io, "cannot show windows: " + why); };
  auto module = ModuleHandle::Open(WindowModulePath());
  if (!module.ok()) return cannot(module.description());
  const auto get =
      reinterpret_cast<decltype(&QuellboxWindowCommands)>(module.value().Entry("QuellboxWindowCommands"));
  if (!get) return cannot(module.value().path() + " is not the Quellbox window module");
  const QuellboxWindowCommandTable* commands = get(kWindowCommandsVersion);
  if (!commands) return cannot(module.value().path() + " belongs to another build of Quellbox");
  // Qt's libraries stay loaded until the program ends: their threads and
  // exit handlers may outlive the command.
  module.value().Keep();
  switch (command) {
    case WindowCommand::kDesktop:
      return commands->run_desktop(io.in, io.out, io.err);
    case WindowCommand::kSetupWindow:
      return commands->show_setup_window(io.in, io.out, io.err);
  }
  return kExitFailure;
}

}  // namespace qb
