// The lines of a list or log file, one entry each, as the list managers
// and the log viewer show them; a read that fails keeps the lines read
// before the failure.
#pragma once

#include <string>
#include <vector>

namespace qb {

struct FileEntries {
  enum class Outcome { kRead, kMissing, kOpenFailed, kReadFailed };

  Outcome outcome = Outcome::kRead;
  /// The lines without their line ends (CR LF or LF), empty ones included;
  /// a last line without a line end counts.
  std::vector<std::string> lines;
  /// For kOpenFailed and kReadFailed: the path and the system's reason.
  std::string failure;
};

FileEntries ReadEntries(const std::string& path);

}  // namespace qb
