// What the log tests share: a world on the fake clock (14 March 2003,
// 14:05:33) with the user's folders made, and file helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/clock.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"

namespace qb::logtest {

inline Date Ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

inline std::string Read(const std::string& path) { return files::ReadAll(path).ValueOr("<missing>"); }

/// Sets the file's modification time to noon of `day` (the tests run in UTC).
inline void SetModified(const std::string& path, Date day) {
  const auto seconds = std::chrono::sys_days{day}.time_since_epoch() + std::chrono::hours{12};
  const timespec t{static_cast<time_t>(std::chrono::seconds{seconds}.count()), 0};
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

/// The mode bits of a file or folder; 0 when missing.
inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { w.SetUpAccount(); }
  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(files::ReplaceAtomically(path, text));
  }
  void SetToday(Date day) { w.clock.SetNow(day, 14, 5, 33); }
  std::string InLogs(const std::string& name) const {
    return files::JoinPath(w.ctx.Settings.logs_folder, name);
  }
  fakes::FakeWorld w;
};

}  // namespace qb::logtest
