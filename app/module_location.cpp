#include "app/module_location.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/text_files.h"

namespace qb {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string program(path, static_cast<std::size_t>(n));
  return program.substr(0, program.find_last_of('/'));
}

namespace {

/// `path` without "..": how the module names itself once loaded.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

/// The installed module when it exists, else the build tree's when that
/// exists, else the installed one; both relative to the program's folder.
std::string ModulePath(const char* from_bindir, const char* in_build_tree) {
  const std::string folder = ProgramFolder();
  const std::string installed = files::JoinPath(folder, from_bindir);
  const std::string built = files::JoinPath(folder, in_build_tree);
  if (files::IsFile(installed)) return Resolved(installed);
  if (files::IsFile(built)) return Resolved(built);
  return installed;
}

}  // namespace

std::string BundledModulePath() { return ModulePath(QB_MODULE_FROM_BINDIR, QB_MODULE_IN_BUILD_TREE); }

std::string WindowModulePath() {
  return ModulePath(QB_WINDOW_MODULE_FROM_BINDIR, QB_WINDOW_MODULE_IN_BUILD_TREE);
}

}  // namespace qb
