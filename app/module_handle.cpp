/*
 * Keeps one dlopen() reference per object: a move leaves the source null, so the reference is
 * closed once; with a null handle_ the destructor does nothing and Entry gives null.
 */
#include "app/module_handle.h"

#include <dlfcn.h>

#include <utility>

namespace qb {

Result<ModuleHandle> ModuleHandle::Open(const std::string& path) {
  if (path.empty() || path.front() != '/') return Fail("The module path \"" + path + "\" is not absolute");
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(why ? why : "cannot load " + path);
  }
  return ModuleHandle(handle, path);
}

ModuleHandle::ModuleHandle(ModuleHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept {
  // Without this test, a self-move would close the module still in use.
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

ModuleHandle::~ModuleHandle() {
  if (handle_) ::dlclose(handle_);
}

void* ModuleHandle::Entry(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace qb
