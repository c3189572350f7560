// quellbox register / unregister: the add-in module registers and
// unregisters itself through its entry points, as a COM server does.
#include <limits.h>
#include <stdlib.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "addin/module.h"
#include "addin/registration.h"
#include "app/addin_loader.h"
#include "app/commands.h"
#include "app/module_location.h"
#include "platform/linux/system.h"
#include "platform/text_files.h"

namespace qb {
namespace {

using RegisterServerFn = decltype(&QuellboxRegisterServer);

// Registers or unregisters the add-in by loading a module and calling an entry point in it; no
// registration file is written here. RunRegister and RunUnregister share Registration, which
// chooses the module, and CallEntry, which loads and calls it. The module comes from --module,
// else, when unregistering, from the registration on file, else from BundledModulePath.
constexpr const char* kRegisterUsage =
    "Usage: quellbox register [--module PATH]\n"
    "\n"
    "Registers the Quellbox add-in for you, so that quellbox loads it when it\n"
    "starts: the module writes its registration to\n"
    "$XDG_CONFIG_HOME/quellbox/addins/Quellbox.Connect.ini (~/.config when unset).\n"
    "\n"
    "Options:\n"
    "  --module PATH   the add-in module to register (default: the one that comes\n"
    "                  with this program)\n"
    "  --help          print this help and exit\n";

constexpr const char* kUnregisterUsage =
    "Usage: quellbox unregister [--module PATH]\n"
    "\n"
    "Removes the Quellbox add-in's registration; quellbox then no longer loads it.\n"
    "Your settings, lists and logs stay.\n"
    "\n"
    "Options:\n"
    "  --module PATH   the add-in module that removes it (default: the registered\n"
    "                  one, else the one that comes with this program)\n"
    "  --help          print this help and exit\n";

constexpr std::array<OptionSpec, 1> kModuleOption{{{"--module", true}}};

/// The absolute form of a path given on the command line.
Result<std::string> Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath() also fails for a file that does not exist, so a mistyped path ends here with the
  // system's reason. The result is absolute, as ModuleHandle::Open requires, with symbolic links
  // followed: ./a.so given in /tmp becomes /tmp/a.so.
  if (!::realpath(path.c_str(), resolved)) return Fail(path + ": " + std::strerror(errno));
  return std::string(resolved);
}

/// The module that registered the add-in, while that file is there.
std::string RegisteredModule() {
  SystemEnvironment environment;
  auto text = files::ReadAll(RegistrationPath(environment, kConnectProgId));
  if (!text.ok()) return {};
  auto registration = ParseRegistration(text.value());
  // An unreadable registration and one whose module file is gone both count as none, which sends
  // Registration on to the bundled module.
  if (!registration.ok() || !files::IsFile(registration.value().module_path)) return {};
  return registration.value().module_path;
}

/// Runs the module's entry point `entry`; the failure is the module's
/// reason.
Status CallEntry(const std::string& module_path, const char* entry) {
  // This handle keeps the module loaded until the function returns, which covers the call below;
  // the entry point's address must not be used after that.
  auto module = ModuleHandle::Open(module_path);
  if (!module.ok()) return Fail("cannot load the add-in module: " + module.description());
  auto call = reinterpret_cast<RegisterServerFn>(module.value().Entry(entry));
  if (!call) return Fail(module_path + " is not a Quellbox add-in module");
  // Starts empty, so that a module that fails without writing a reason is told by the first byte
  // and gets the fallback text.
  char error[1024] = "";
  if (call(error, sizeof error) != 0) return Fail(error[0] ? error : "the add-in module gave no reason");
  return {};
}

int Registration(const CommandArgs& args, const CommandIo& io, bool registering) {
  const char* command = registering ? "register" : "unregister";
  auto read = ReadCommandLine(args, {command, registering ? kRegisterUsage : kUnregisterUsage, kModuleOption}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const Arguments& given = std::get<Arguments>(read);

  std::string module;
  if (auto named = given.Value("--module")) {
    auto absolute = Absolute(*named);
    if (!absolute.ok()) return Failed(io, "no add-in module at " + absolute.description());
    module = absolute.value();
  } else if (!registering) {
    // The module that registered the add-in is the one asked to undo it, even when this program
    // comes with another.
    module = RegisteredModule();
  }
  // Still empty when registering without --module, or when unregistering finds no usable
  // registration.
  if (module.empty()) module = BundledModulePath();

  const char* entry = registering ? "QuellboxRegisterServer" : "QuellboxUnregisterServer";
  if (Status done = CallEntry(module, entry); !done.ok()) return Failed(io, done.description());
  std::fprintf(io.out, "%s the Quellbox add-in (%s)\n", registering ? "Registered" : "Unregistered",
               module.c_str());
  return kExitOk;
}

}  // namespace

int RunRegister(const CommandArgs& args, const CommandIo& io) { return Registration(args, io, true); }

int RunUnregister(const CommandArgs& args, const CommandIo& io) { return Registration(args, io, false); }

}  // namespace qb
