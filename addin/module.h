// The add-in module as a host sees it.
//
// The add-in is a shared library module.  A host finds it through its
// per-user registration file (registration.h), dlopen()s it, and uses its
// four C entry points:
//
//   QuellboxRegisterServer      writes the registration file
//   QuellboxUnregisterServer    removes it
//   QuellboxGetClassObject      gives the class factory of a ProgId
//   QuellboxCanUnloadNow        whether the host may dlclose() the module
//
// and then the two C++ interfaces below:
//
//   void* factory = nullptr;
//   if (QuellboxGetClassObject("Quellbox.Connect", kAddinInterfaceVersion, &factory) != 0) ...;
//   std::unique_ptr<qb::AddinConnection> addin =
//       static_cast<qb::AddinClassFactory*>(factory)->CreateInstance(ctx);
//   addin->OnConnection(app, addin_instance).Ignore();   // at host start-up
//   ...
//   addin->OnDisconnection().Ignore();                    // at host shutdown
//   addin.reset();
//   if (QuellboxCanUnloadNow() == 0) dlclose(module);
//
// Host and module are built together from this source tree (the C++
// interfaces pass Context, shared_ptr and Status by their C++ layout);
// the interface version guards against a host and a module of different
// builds.  Everything is called on the host's one user-interface thread.
// A host never disconnects the add-in from inside one of the add-in's own
// calls: Application::Quit() asks the host to shut down once the call
// that asked for it has returned.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "context/context.h"
#include "platform/host.h"
#include "platform/result.h"

namespace qb {

/// The version of AddinConnection and AddinClassFactory, and of the
/// Context, Services and host interfaces they receive; a host passes the
/// one it was built with to QuellboxGetClassObject.  Raised with every
/// change of their layout or of their virtual functions' signatures: a
/// module built otherwise would be loaded and crash its host, or call the
/// host's functions with arguments they do not take.
inline constexpr int kAddinInterfaceVersion = 6;

/// The ProgId of the connection class: the project name, a point and the
/// class name.
inline constexpr std::string_view kConnectProgId = "Quellbox.Connect";

/// The connection object: receives the host's add-in events.  A handler
/// returns the failure it did not handle; the host shows nothing.
class AddinConnection {
 public:
  virtual ~AddinConnection() = default;
  /// The host has loaded the add-in.  `app` is the host application,
  /// `addin` the host's object for this add-in (it gives the ProgId).
  /// Starts the session unless the host runs without any window.
  virtual Status OnConnection(std::shared_ptr<Application> app, AddInInstance& addin) = 0;
  /// The host is unloading the add-in: ends the session and releases it.
  virtual Status OnDisconnection() = 0;
  virtual Status OnStartupComplete() = 0;
  virtual Status OnBeginShutdown() = 0;
};

/// Makes connection objects.  Lives as long as the module is loaded.
class AddinClassFactory {
 public:
  /// A new connection object working on the host's `ctx`, which must
  /// outlive it.  The object must be destroyed before the module is
  /// unloaded (QuellboxCanUnloadNow says when none is left).
  virtual std::unique_ptr<AddinConnection> CreateInstance(Context& ctx) = 0;

 protected:
  ~AddinClassFactory() = default;
};

}  // namespace qb

/// The entry points stay visible in a module built with hidden symbols.
#define QB_MODULE_ENTRY __attribute__((visibility("default")))

extern "C" {

/// Writes the per-user registration of the add-in, naming this module's
/// file.  0 on success; otherwise non-zero, and the reason (NUL-terminated,
/// cut to `error_size` bytes) in `error` when it is not null.
QB_MODULE_ENTRY int QuellboxRegisterServer(char* error, std::size_t error_size);

/// Removes the registration; a registration that is not there is not a
/// failure.  Returns as QuellboxRegisterServer.
QB_MODULE_ENTRY int QuellboxUnregisterServer(char* error, std::size_t error_size);

/// Sets *factory to the AddinClassFactory of the class named `prog_id` and
/// returns 0.  Returns non-zero and sets *factory to null for another
/// ProgId (1) or an interface version this module does not offer (2).
QB_MODULE_ENTRY int QuellboxGetClassObject(const char* prog_id, int interface_version, void** factory);

/// 0 when no connection object of this module is alive (the host may
/// unload it); 1 otherwise.
QB_MODULE_ENTRY int QuellboxCanUnloadNow(void);

}  // extern "C"
