#include "context/mailbox_type.h"

#include <string_view>

namespace qb {
namespace {

// The store whose presence makes the mailbox an Exchange mailbox.
constexpr std::string_view kExchangeStoreName = "Public Folders";

}  // namespace

Result<std::string> GetMailboxType(Context& ctx) {
  if (!ctx.OutlookNS) return Fail("The host's namespace is not available.");
  Result<std::vector<std::shared_ptr<Folder>>> stores = ctx.OutlookNS->Folders();
  if (!stores) return stores.failure();
  for (const std::shared_ptr<Folder>& store : stores.value()) {
    Result<std::string> name = store->Name();
    if (!name) return name.failure();
    if (name.value() == kExchangeStoreName) return std::string("EXCHANGE");
  }
  return std::string("POP3");
}

}  // namespace qb
