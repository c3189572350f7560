// How a host loads its add-ins.
//
// Every registration file in the user's registration folder
// (addin/registration.h) whose LoadBehavior is 3 names a module and the
// ProgId of its connection class.  For each, the host dlopen()s the
// module, asks its QuellboxGetClassObject for the class factory of that
// ProgId and of the interface version the host was built with, creates
// the connection object on the host's Context, and from then on calls its
// events (addin/module.h).  At shutdown it disconnects the add-in,
// destroys the connection object, and unloads the module once the module
// says it may.
//
// A module that is missing, is not an add-in module, was built for
// another interface version or does not offer the registered ProgId is a
// failure naming the module and saying what to do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addin/module.h"
#include "addin/registration.h"
#include "app/module_handle.h"
#include "context/context.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/result.h"

namespace qb {

/// One add-in, loaded and created: its module, its registration, the
/// host's object for it, and its connection object.
class LoadedAddin {
 public:
  LoadedAddin(ModuleHandle module, AddinRegistration registration, Context& ctx,
              std::unique_ptr<AddinConnection> connection);
  /// Destroys the connection object, forgets what the add-in kept in the
  /// Context (its parsed files are its module's objects), then unloads
  /// the module if it says it may.
  ~LoadedAddin();
  LoadedAddin(const LoadedAddin&) = delete;
  LoadedAddin& operator=(const LoadedAddin&) = delete;

  const AddinRegistration& registration() const { return registration_; }

  /// The host has started: OnConnection, then OnStartupComplete.  The
  /// first failure the add-in handed back.
  Status Connect(std::shared_ptr<Application> app);
  /// The host is shutting down: OnBeginShutdown, then OnDisconnection.
  /// Failures are the add-in's own business; the host goes on.
  void Disconnect();

 private:
  ModuleHandle module_;
  AddinRegistration registration_;
  Context& ctx_;
  std::unique_ptr<AddInInstance> instance_;
  std::unique_ptr<AddinConnection> connection_;
  bool connected_ = false;
};

/// Loads every add-in registered to load at start-up, in the order of
/// their ProgIds, creating each connection object on `ctx`, which must
/// outlive them.  No registration at all gives an empty list.
Result<std::vector<std::unique_ptr<LoadedAddin>>> LoadStartupAddins(Environment& environment, Context& ctx);

}  // namespace qb
