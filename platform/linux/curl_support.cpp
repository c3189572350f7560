#include "platform/linux/curl_support.h"

#include <mutex>

namespace qb::curl {

void EnsureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace qb::curl
