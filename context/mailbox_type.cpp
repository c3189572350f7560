/*
 * Searches the host's top-level folders in order, afresh at each call, and stops at the first
 * match.
 */
#include "context/mailbox_type.h"

namespace qb {

Result<std::string> GetMailboxType(Context& ctx) {
  if (!ctx.OutlookNS) return Fail("The host's namespace is not available.");
  Result<std::vector<std::shared_ptr<Folder>>> stores = ctx.OutlookNS->Folders();
  if (!stores) return stores.failure();
  for (const std::shared_ptr<Folder>& store : stores.value()) {
    // An unreadable name ends the search, though a later folder might match.
    Result<std::string> name = store->Name();
    if (!name) return name.failure();
    if (name.value() == kServerFoldersName) return std::string("EXCHANGE");
  }
  return std::string("POP3");
}

}  // namespace qb
