#include "ui/file_entries.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/text_files.h"

namespace qb {

FileEntries ReadEntries(const std::string& path) {
  FileEntries entries;
  if (!files::Exists(path)) {
    entries.outcome = FileEntries::Outcome::kMissing;
    return entries;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    entries.outcome = FileEntries::Outcome::kOpenFailed;
    entries.failure = "Cannot open " + path + ": " + std::strerror(errno);
    return entries;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries.lines.push_back(std::move(line));
    line.clear();
  }
  if (in.bad()) {
    entries.outcome = FileEntries::Outcome::kReadFailed;
    entries.failure = "Cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
  }
  return entries;
}

}  // namespace qb
