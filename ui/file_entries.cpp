/*
 * Reads a file into lines and sorts the result into read, missing, not opened or broken off.
 */
#include "ui/file_entries.h"

#include "platform/text_files.h"

namespace qb {

FileEntries ReadEntries(const std::string& path) {
  FileEntries entries;
  if (!files::Exists(path)) {
    entries.outcome = FileEntries::Outcome::kMissing;
    return entries;
  }
  std::string text;
  const Status read = files::ReadChunks(path, [&text](std::string_view chunk) {
    text.append(chunk);
    return true;
  });
  entries.lines = files::SplitLines(text);
  if (!read.ok()) {
    // The wording of the description decides the outcome: an open failure that no longer began
    // with "Cannot open" would count as kReadFailed.
    entries.outcome = read.description().starts_with("Cannot open") ? FileEntries::Outcome::kOpenFailed
                                                                    : FileEntries::Outcome::kReadFailed;
    entries.failure = read.description();
  }
  return entries;
}

}  // namespace qb
