// The module's four entry points.  Only these leave the module: it is
// built with hidden symbols, so the add-in's code inside it never mixes
// with a host's own copy of the same libraries.
#include "addin/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "addin/connect.h"
#include "addin/registration.h"
#include "platform/linux/system.h"

namespace qb {
namespace {

class ConnectFactory final : public AddinClassFactory {
 public:
  std::unique_ptr<AddinConnection> CreateInstance(Context& ctx) override {
    return std::make_unique<Connect>(ctx);
  }
};

ConnectFactory connect_factory;

/// Copies `description` into the caller's buffer, cut to fit.
int Report(const Status& status, char* error, std::size_t error_size) {
  if (status.ok()) return 0;
  if (error && error_size > 0) {
    const std::string& text = status.description();
    const std::size_t n = std::min(text.size(), error_size - 1);
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
  }
  return 1;
}

/// The absolute path of this module's file.
Result<std::string> ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&QuellboxRegisterServer), &info) == 0 || !info.dli_fname) {
    return Fail("Cannot tell where the add-in module was loaded from");
  }
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) {
    return Fail(std::string("Cannot resolve the module path ") + info.dli_fname + ": " + std::strerror(errno));
  }
  return std::string(resolved);
}

}  // namespace
}  // namespace qb

int QuellboxRegisterServer(char* error, std::size_t error_size) {
  qb::SystemEnvironment environment;
  auto path = qb::ModulePath();
  if (!path.ok()) return qb::Report(path.status(), error, error_size);
  return qb::Report(qb::WriteRegistration(environment, qb::QuellboxRegistration(path.value())), error,
                    error_size);
}

int QuellboxUnregisterServer(char* error, std::size_t error_size) {
  qb::SystemEnvironment environment;
  return qb::Report(qb::RemoveRegistration(environment, qb::kConnectProgId), error, error_size);
}

int QuellboxGetClassObject(const char* prog_id, int interface_version, void** factory) {
  if (!factory) return 1;
  *factory = nullptr;
  if (!prog_id || qb::kConnectProgId != prog_id) return 1;
  if (interface_version != qb::kAddinInterfaceVersion) return 2;
  *factory = static_cast<qb::AddinClassFactory*>(&qb::connect_factory);
  return 0;
}

int QuellboxCanUnloadNow(void) { return qb::Connect::LiveCount() == 0 ? 0 : 1; }
