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

}  // namespace

std::string BundledModulePath() {
  const std::string folder = ProgramFolder();
  const std::string installed = files::JoinPath(folder, QB_MODULE_FROM_BINDIR);
  const std::string built = files::JoinPath(folder, QB_MODULE_IN_BUILD_TREE);
  if (files::IsFile(installed)) return Resolved(installed);
  if (files::IsFile(built)) return Resolved(built);
  return installed;
}

}  // namespace qb
