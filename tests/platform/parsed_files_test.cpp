#include "platform/parsed_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

void EditInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct Counted {
  const std::string& Text() const { return text; }
  std::string text;
};

class ParsedFilesTest : public ::testing::Test {
 protected:
  Result<std::string> Get(const std::string& path) {
    auto got = files_.Get<Counted>(path, [this](std::string text) {
      ++parses_;
      return std::make_shared<const Counted>(Counted{std::move(text)});
    });
    if (!got) return got.failure();
    return got.value()->text;
  }
  fakes::TempDir dir_;
  ParsedFiles files_;
  int parses_ = 0;
};

TEST_F(ParsedFilesTest, AFreshlyChangedFileIsReadAgainEveryTimeAndParsedWhenItsTextChanged) {
  const std::string path = dir_ / "list.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "one"));
  auto read = files::ReadStamped(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().text, "one");
  EXPECT_FALSE(read.value().settled);
  EXPECT_EQ(Get(path).value(), "one");
  EXPECT_EQ(Get(path).value(), "one");
  EXPECT_EQ(parses_, 1);  // read again, but the same text
  EditInPlace(path, "two");
  EXPECT_EQ(Get(path).value(), "two");
  EXPECT_EQ(parses_, 2);

  // Setting the modification time back does not make it old: the change
  // time moved with it.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  EXPECT_FALSE(files::ReadStamped(path).value().settled);
}

TEST_F(ParsedFilesTest, ASettledFileIsParsedOnceUntilItChanges) {
  const std::string path = dir_ / "list.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "one"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_TRUE(files::ReadStamped(path).value().settled);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(path).value(), "one");
  EXPECT_EQ(parses_, 1);

  EditInPlace(path, "two");  // same size, same inode
  EXPECT_EQ(Get(path).value(), "two");
  EXPECT_EQ(parses_, 2);

  ASSERT_TRUE(files::Remove(path));
  EXPECT_FALSE(Get(path).ok());
  ASSERT_TRUE(files::ReplaceAtomically(path, "three"));
  EXPECT_EQ(Get(path).value(), "three");
  EXPECT_EQ(parses_, 3);
}

TEST_F(ParsedFilesTest, AFileThatCannotBeReadIsAFailure) {
  ASSERT_TRUE(files::CreateFolder(dir_ / "folder"));
  EXPECT_FALSE(Get(dir_ / "folder").ok());
  EXPECT_FALSE(Get(dir_ / "missing").ok());
  EXPECT_EQ(parses_, 0);
}

TEST(ModificationDateTest, IsTheLocalDayOfTheLastChange) {
  fakes::TempDir dir;
  const std::string path = dir / "log.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "x"));
  // 2004-01-05 12:00 UTC; the tests run with TZ=UTC.
  const timespec times[2] = {{1073304000, 0}, {1073304000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto date = files::ModificationDate(path);
  ASSERT_TRUE(date.ok());
  EXPECT_EQ(date.value(), Date(std::chrono::year{2004}, std::chrono::January, std::chrono::day{5}));
  EXPECT_FALSE(files::ModificationDate(dir / "missing").ok());
}

}  // namespace
}  // namespace qb
