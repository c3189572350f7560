// Reading delivered files: bounded, regular files only, and without
// touching their access time.
#include "platform/linux/bounded_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

TEST(ReadFilePrefixTest, ReadsAtMostTheBoundOfARegularFile) {
  fakes::TempDir dir;
  const std::string path = dir / "message";
  std::ofstream(path, std::ios::binary) << "Subject: hello\r\n\r\nbody";
  EXPECT_EQ(ReadFilePrefix(path, 7).value(), "Subject");
  EXPECT_EQ(ReadFilePrefix(path, 1000).value(), "Subject: hello\r\n\r\nbody");

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadFilePrefix(dir / "fifo", 1000).ok());
  ASSERT_EQ(::symlink(path.c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(ReadFilePrefix(dir / "link", 1000, SymbolicLinks::kRefuse).ok());
  EXPECT_EQ(ReadFilePrefix(dir / "missing", 1000).kind(), FailureKind::kNotFound);
}

// An access time older than the last change is one the system would
// otherwise update at the next read.
TEST(ReadFilePrefixTest, LeavesTheAccessTimeAsItWas) {
  fakes::TempDir dir;
  const std::string path = dir / "message";
  std::ofstream(path, std::ios::binary) << "Subject: hello\r\n\r\nbody";
  const timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  ASSERT_TRUE(ReadFilePrefix(path, 1000).ok());

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

}  // namespace
}  // namespace qb
