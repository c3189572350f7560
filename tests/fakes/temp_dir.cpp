/*
 * Ties a uniquely named temporary folder to the lifetime of an object.
 */
#include "tests/fakes/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qb::fakes {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quellbox-test-XXXXXX";
  // mkdtemp writes the final name over the Xs in place.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qb::fakes
