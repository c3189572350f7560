// Reading delivered files: bounded, regular files only, and without
// touching their access time.
#include "platform/linux/bounded_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>

#include "platform/unique_fd.h"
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

// A file listed as regular is read without asking its size first: what it
// reads must be what the read that asks gives, at every size around the
// first read's buffer and with bounds below and above it.
TEST(ReadFilePrefixTest, AFileListedAsRegularReadsAsAnyOther) {
  fakes::TempDir dir;
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  for (const std::size_t size : {0, 1, 100, 16383, 16384, 16385, 40000}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir / "message", std::ios::binary | std::ios::trunc) << text;
    for (const std::size_t max : {0, 7, 16384, 20000, 1000000}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", max " + std::to_string(max));
      const auto listed = ReadFilePrefixAt(folder.get(), dir.path(), "message", max, SymbolicLinks::kRefuse,
                                           Listed::kRegular);
      ASSERT_TRUE(listed.ok()) << listed.description();
      EXPECT_EQ(listed.value(), text.substr(0, max));
    }
  }
}

// A name listed as a regular file that is something else by the time it
// is read is refused with its kind, as it would be unlisted.
TEST(ReadFilePrefixTest, AFileListedAsRegularThatIsNotOneIsRefused) {
  fakes::TempDir dir;
  const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  for (const auto& [name, kind] : {std::pair{"fifo", "a FIFO"}, std::pair{"folder", "a folder"}}) {
    const auto read =
        ReadFilePrefixAt(folder.get(), dir.path(), name, 1000, SymbolicLinks::kRefuse, Listed::kRegular);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_NE(read.description().find(std::string("is ") + kind + ", not a regular file"), std::string::npos)
        << read.description();
  }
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
