/*
 * Hands out the namespace and send-and-receive group given at construction, failing where one is
 * null, and turns Quit into a flag and a callback.
 */
#include "platform/linux/host_application.h"

#include <string>
#include <utility>

namespace qb {

HostApplication::HostApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync,
                                 std::function<void()> on_quit)
    : ns_(std::move(ns)), sync_(std::move(sync)), on_quit_(std::move(on_quit)) {}

Result<std::shared_ptr<Namespace>> HostApplication::GetNamespace(std::string_view name) {
  if (name != "MAPI") return Fail("There is no namespace named " + std::string(name));
  if (!ns_) return Fail("The mail store is not open");
  return ns_;
}

Result<std::shared_ptr<SyncObject>> HostApplication::FirstSyncObject() {
  if (!sync_) return Fail("There is no send-and-receive group");
  return sync_;
}

Status HostApplication::Quit() {
  // Set before the callback runs, so a callback that asks quit_requested() already gets true.
  quit_requested_ = true;
  if (on_quit_) on_quit_();
  return {};
}

}  // namespace qb
