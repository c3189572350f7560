/*
 * Runs g_mime_init once per process; concurrent first callers wait for it.
 */
#include "platform/linux/gmime_support.h"

#include <gmime/gmime.h>

#include <mutex>

namespace qb::gmime {

void EnsureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace qb::gmime
