// Waiting until a file's next change would show in its stamp, so that a
// kept parsed form of it is used without reading the file again.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/parsed_files.h"

namespace qb::fakes {

/// False when the file is still unsettled after three seconds.
inline bool WaitSettled(const std::string& path) {
  for (int i = 0; i < 150; ++i) {
    auto read = files::ReadStamped(path);
    if (read && read.value().settled) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace qb::fakes
