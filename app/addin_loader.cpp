/*
 * Turns registration files into live add-ins and takes them down again. LoadStartupAddins lists
 * the folder, parses each file and passes those meant for start-up to Load, which opens the
 * module, gets its class factory and creates the connection object. The resulting LoadedAddin owns
 * both module and connection, and no event is sent until Connect is called. Teardown runs the
 * other way, because the connection's code lives in the module and must be gone before the module
 * is unloaded.
 */
#include "app/addin_loader.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text_files.h"

namespace qb {
namespace {

using GetClassObjectFn = decltype(&QuellboxGetClassObject);
using CanUnloadNowFn = decltype(&QuellboxCanUnloadNow);

// These names are looked up at run time, so the compiler does not check them: renaming a function
// in module.h means changing its string here too. The pointer types above do follow the
// declarations.
constexpr const char* kGetClassObject = "QuellboxGetClassObject";
constexpr const char* kCanUnloadNow = "QuellboxCanUnloadNow";
constexpr const char* kRegisterAgain = " (run 'quellbox register' again)";

/// The host's object for one add-in: the ProgId it was registered under.
class RegisteredInstance final : public AddInInstance {
 public:
  explicit RegisteredInstance(std::string prog_id) : prog_id_(std::move(prog_id)) {}
  Result<std::string> ProgId() override { return prog_id_; }

 private:
  std::string prog_id_;
};

/// The registration files in `folder`, by name; none when it is missing.
Result<std::vector<std::string>> RegistrationFiles(const std::string& folder) {
  std::vector<std::string> paths;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return paths;
    return Fail("Cannot read the add-in registrations in " + folder + ": " + std::strerror(errno));
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.front() != '.' && name.ends_with(".ini")) paths.push_back(files::JoinPath(folder, name));
  }
  ::closedir(dir);
  // readdir gives names in no fixed order; sorting makes the load order the same at every start.
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<std::unique_ptr<LoadedAddin>> Load(const std::string& registration_file,
                                          AddinRegistration registration, Context& ctx) {
  const std::string& prog_id = registration.prog_id;
  if (registration.module_path.empty()) {
    return Fail("The add-in registration " + registration_file + " names no module" + kRegisterAgain);
  }
  auto module = ModuleHandle::Open(registration.module_path);
  if (!module.ok())
    return Fail("Cannot load the add-in " + prog_id + ": " + module.description() + kRegisterAgain);
  auto get_class_object = reinterpret_cast<GetClassObjectFn>(module.value().Entry(kGetClassObject));
  // The unload function is required now, although it is first called in ~LoadedAddin, so that a
  // module lacking it is refused before any object is created.
  if (!get_class_object || !module.value().Entry(kCanUnloadNow)) {
    return Fail(registration.module_path + " is not a Quellbox add-in module" + kRegisterAgain);
  }
  void* factory = nullptr;
  switch (get_class_object(prog_id.c_str(), kAddinInterfaceVersion, &factory)) {
    case 0:
      break;
    case 2:
      return Fail("The add-in module " + registration.module_path +
                  " was built for another version of quellbox; install matching versions" + kRegisterAgain);
    default:
      return Fail("The add-in module " + registration.module_path + " does not offer " + prog_id +
                  kRegisterAgain);
  }
  if (!factory) return Fail("The add-in module " + registration.module_path + " gave no class factory");
  // The cast from void* holds only if the module stored a pointer of exactly this type, which is
  // why the interface version is passed along and a mismatch ends above.
  auto connection = static_cast<AddinClassFactory*>(factory)->CreateInstance(ctx);
  if (!connection)
    return Fail("The add-in module " + registration.module_path + " made no connection object");
  return std::make_unique<LoadedAddin>(std::move(module.value()), std::move(registration), ctx,
                                       std::move(connection));
}

}  // namespace

// ---------------------------------------------------------------- add-in

LoadedAddin::LoadedAddin(ModuleHandle module, AddinRegistration registration, Context& ctx,
                         std::unique_ptr<AddinConnection> connection)
    : module_(std::move(module)),
      registration_(std::move(registration)),
      ctx_(ctx),
      instance_(std::make_unique<RegisteredInstance>(registration_.prog_id)),
      connection_(std::move(connection)) {}

// The order matters. The shutdown events need the living connection, and the connection and the
// parsed files in the Context need the module's code to be destroyed. Only then is the module
// asked whether it may go; any answer but 0 keeps it loaded. The members are destroyed after this
// body, with module_ last because it is declared first.
LoadedAddin::~LoadedAddin() {
  Disconnect();
  connection_.reset();
  ctx_.FileIndexes.Clear();
  auto can_unload = reinterpret_cast<CanUnloadNowFn>(module_.Entry(kCanUnloadNow));
  if (!can_unload || can_unload() != 0) module_.Keep();
}

Status LoadedAddin::Connect(std::shared_ptr<Application> app) {
  // Set before the first event, so an add-in whose OnConnection or OnStartupComplete failed still
  // gets both shutdown events and can give back what it had set up.
  connected_ = true;
  if (Status s = connection_->OnConnection(std::move(app), *instance_); !s.ok()) return s;
  return connection_->OnStartupComplete();
}

void LoadedAddin::Disconnect() {
  if (!connected_ || !connection_) return;
  // Cleared before the events go out, so the destructor's call after an explicit Disconnect does
  // nothing.
  connected_ = false;
  connection_->OnBeginShutdown().Ignore();
  connection_->OnDisconnection().Ignore();
}

// ---------------------------------------------------------------- loading

Result<std::vector<std::unique_ptr<LoadedAddin>>> LoadStartupAddins(Environment& environment, Context& ctx) {
  std::vector<std::unique_ptr<LoadedAddin>> addins;
  auto registrations = RegistrationFiles(RegistrationFolder(environment));
  if (!registrations.ok()) return registrations.failure();
  for (const std::string& path : registrations.value()) {
    auto text = files::ReadAll(path);
    if (!text.ok()) return Fail("Cannot read the add-in registration " + text.description());
    auto registration = ParseRegistration(text.value());
    if (!registration.ok()) {
      return Fail("The add-in registration " + path + " cannot be read: " + registration.description() +
                  kRegisterAgain);
    }
    if (registration.value().load_behavior != kLoadAtStartup) continue;
    auto loaded = Load(path, std::move(registration.value()), ctx);
    // One add-in that fails to load fails the whole call. Those loaded before it are destroyed
    // with the list, and get no shutdown events since they were never connected.
    if (!loaded.ok()) return loaded.failure();
    addins.push_back(std::move(loaded.value()));
  }
  return addins;
}

}  // namespace qb
