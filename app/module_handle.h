// A module file loaded with dlopen(): the add-in's, or the window module.
#pragma once

#include <string>

#include "platform/result.h"

namespace qb {

/// A loaded module file, unloaded when the handle goes.
class ModuleHandle {
 public:
  /// dlopen()s the module at `path`, which must be absolute.  A failure
  /// gives the loader's own words (dlerror).
  static Result<ModuleHandle> Open(const std::string& path);
  ModuleHandle(ModuleHandle&& other) noexcept;
  ModuleHandle& operator=(ModuleHandle&& other) noexcept;
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  ~ModuleHandle();

  /// The entry point `name`, or null when the module has none.
  void* Entry(const char* name) const;
  const std::string& path() const { return path_; }
  /// Keeps the module loaded when the handle goes (another object of it
  /// is still alive).
  void Keep() { handle_ = nullptr; }

 private:
  ModuleHandle(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace qb
