/*
 * Opens libcurl with dlopen and fills a table of function pointers that callers reach through
 * Api(). One process-wide Loader holds the table, the library name and any failure.
 * EnsureInitialized runs Load under a call_once, so threads that arrive together wait for the same
 * attempt and then share its result. LoadInsteadForTests can change the name only before that
 * attempt begins.
 */
#include "platform/linux/curl_support.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

#ifndef QB_CURL_SONAME
#error "QB_CURL_SONAME, the SONAME of the libcurl the build found, is set by the build"
#endif

namespace qb::curl {
namespace {

struct Loader {
  std::mutex mutex;  // guards `library` and `tried` against LoadInsteadForTests
  std::string library = QB_CURL_SONAME;
  bool tried = false;
  std::once_flag once;
  // Written once, inside the call_once; read only after it.
  Functions functions;
  std::optional<Failure> failure;
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

std::string LoaderError() {
  const char* text = dlerror();
  // dlerror gives null when no error is pending, and a std::string must not be built from null.
  return text ? text : "unknown reason";
}

// Looks up `name` into `function`; false when the library lacks it.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  void* found = dlsym(library, name);
  if (!found) return false;
  function = reinterpret_cast<Function>(found);
  return true;
}

std::optional<Failure> Load(const std::string& name, Functions& f) {
  const std::string where = "Cannot load " + name + ": ";
  (void)dlerror();
  // Local: its symbols are reached only through the table.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return Fail(FailureKind::kTemporary, where + LoaderError());
// QB_CURL_FIND(easy_init) looks up "curl_easy_init" and stores it in f.easy_init.
#define QB_CURL_FIND(member) Find(library, "curl_" #member, f.member)
  // The && chain stops at the first missing symbol, so no later dlsym replaces the error that
  // LoaderError reads below.
  const bool complete = QB_CURL_FIND(global_init) && QB_CURL_FIND(easy_init) && QB_CURL_FIND(easy_cleanup) &&
                        QB_CURL_FIND(easy_reset) && QB_CURL_FIND(easy_setopt) && QB_CURL_FIND(easy_perform) &&
                        QB_CURL_FIND(easy_getinfo) && QB_CURL_FIND(easy_send) && QB_CURL_FIND(easy_recv) &&
                        QB_CURL_FIND(easy_strerror) && QB_CURL_FIND(easy_escape) && QB_CURL_FIND(free) &&
                        QB_CURL_FIND(slist_append) && QB_CURL_FIND(slist_free_all) && QB_CURL_FIND(easy_pause) &&
                        QB_CURL_FIND(multi_init) && QB_CURL_FIND(multi_cleanup) && QB_CURL_FIND(multi_add_handle) &&
                        QB_CURL_FIND(multi_remove_handle) && QB_CURL_FIND(multi_perform) &&
                        QB_CURL_FIND(multi_poll) && QB_CURL_FIND(multi_info_read);
#undef QB_CURL_FIND
  if (!complete) {
    // Built before dlclose, which may itself change what dlerror reports.
    Failure missing = Fail(FailureKind::kTemporary, where + LoaderError());
    dlclose(library);
    // Drops the pointers found before the missing one; they would point into the closed library.
    f = Functions{};
    return missing;
  }
  const CURLcode started = f.global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) {
    return Fail(FailureKind::kTemporary, std::string("Cannot start libcurl: ") + f.easy_strerror(started));
  }
  return std::nullopt;
}

}  // namespace

Status EnsureInitialized() {
  Loader& loader = TheLoader();
  std::call_once(loader.once, [&loader] {
    std::string name;
    {
      const std::lock_guard<std::mutex> lock(loader.mutex);
      // Set under the same lock that copies the name: a test's replacement either lands before the
      // copy or is refused.
      loader.tried = true;
      name = loader.library;
    }
    // Runs without the mutex, so LoadInsteadForTests need not wait for the load. A returned
    // failure still completes the call_once, hence no retry.
    loader.failure = Load(name, loader.functions);
  });
  // Needs no lock, since call_once makes its writes visible to every caller that returns from it.
  if (loader.failure) return *loader.failure;
  return {};
}

const Functions& Api() { return TheLoader().functions; }

bool LoadInsteadForTests(std::string library) {
  Loader& loader = TheLoader();
  const std::lock_guard<std::mutex> lock(loader.mutex);
  if (loader.tried) return false;
  loader.library = std::move(library);
  return true;
}

}  // namespace qb::curl
