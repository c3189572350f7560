// What every use of libcurl here shares: the library itself, loaded on
// first use, and an owning handle for an easy session.
//
// The program does not link libcurl: the library and the many it pulls in
// (TLS, Kerberos, LDAP, SSH, ...) would be loaded at every start, yet most
// runs speak to no server.  EnsureInitialized loads it by its SONAME, the
// one the build found, and looks up the functions used here; callers then
// call them through Api():
//
//   if (Status loaded = curl::EnsureInitialized(); !loaded) return ...;
//   const curl::Functions& api = curl::Api();
//   curl::Easy easy(api.easy_init());
//   api.easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
//
// curl.h still gives the types and constants.  Its GCC type checks of
// curl_easy_setopt's and curl_easy_getinfo's arguments do not apply to
// calls through the table, so the values passed must have the types the
// option documents (long, not int).
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/result.h"

namespace qb::curl {

/// The libcurl functions used here, each `curl_` + its member's name,
/// typed from curl.h's own declarations.
struct Functions {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_send) easy_send = nullptr;
  decltype(&curl_easy_recv) easy_recv = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_escape) easy_escape = nullptr;
  decltype(&curl_easy_pause) easy_pause = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

/// Loads libcurl, looks up every function of Functions and calls
/// curl_global_init: once per process, the first time any thread asks.
/// The library stays loaded until the process ends.  Fails, kind
/// temporary (installing the library mends it), with "Cannot load
/// libcurl.so.4: " and the loader's reason when the library or one of the
/// functions is missing, or "Cannot start libcurl: ..." when its start
/// fails; every later call gives the same failure.
[[nodiscard]] Status EnsureInitialized();

/// The loaded library's functions.  Only after EnsureInitialized succeeded;
/// an Easy handle or a curl list exists only then.
const Functions& Api();

/// For tests only: makes the first EnsureInitialized of this process load
/// `library` (a file name or path for dlopen) in place of the build's
/// libcurl, to show how a missing or wrong library is reported.  False,
/// changing nothing, once a load was tried.
bool LoadInsteadForTests(std::string library);

struct EasyCleanup {
  void operator()(CURL* easy) const { Api().easy_cleanup(easy); }
};
/// An easy handle; cleaned up (which closes its connections) when dropped.
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct MultiCleanup {
  void operator()(CURLM* multi) const { Api().multi_cleanup(multi); }
};
/// A multi handle; cleaned up (which closes the connections it keeps) when
/// dropped, after every easy handle was removed from it.
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

struct ListFree {
  void operator()(curl_slist* list) const { Api().slist_free_all(list); }
};
/// A curl string list, freed with all its strings when dropped.
using List = std::unique_ptr<curl_slist, ListFree>;

}  // namespace qb::curl
