// What every use of libcurl here shares: the library's one-time start and
// an owning handle for an easy session.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace qb::curl {

/// curl_global_init, once per process, before the first handle.
void EnsureInitialized();

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
/// An easy handle; cleaned up (which closes its connections) when dropped.
using Easy = std::unique_ptr<CURL, EasyCleanup>;

}  // namespace qb::curl
