// What the hosts' applications share, whether they have a screen or not:
// the namespace and the send-and-receive group they are handed, the send
// event, and the note that the add-in asked the host to shut down.  Each
// host adds its own explorers and inspectors.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/host.h"

namespace qb {

class HostApplication : public Application {
 public:
  /// The namespace for "MAPI"; a failure for any other name, or when the
  /// host was handed none.
  Result<std::shared_ptr<Namespace>> GetNamespace(std::string_view name) override;
  /// The group handed in; a failure when there is none.
  Result<std::shared_ptr<SyncObject>> FirstSyncObject() override;
  /// Notes that the add-in asked the host to shut down and tells the host
  /// (see the constructor); the host shuts down once the add-in's call
  /// has returned.
  Status Quit() override;
  Event<std::shared_ptr<HostItem>, bool*>& ItemSend() override { return item_send_; }

  bool quit_requested() const { return quit_requested_; }

 protected:
  /// `ns` answers GetNamespace("MAPI"); `sync` is the first (only)
  /// send-and-receive group; `on_quit`, when given, is called by Quit and
  /// must return at once.
  HostApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync,
                  std::function<void()> on_quit = {});

 private:
  std::shared_ptr<Namespace> ns_;
  std::shared_ptr<SyncObject> sync_;
  std::function<void()> on_quit_;
  bool quit_requested_ = false;
  Event<std::shared_ptr<HostItem>, bool*> item_send_;
};

}  // namespace qb
