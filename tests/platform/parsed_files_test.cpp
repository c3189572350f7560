#include "platform/parsed_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/text_files.h"
#include "tests/fakes/settled_file.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

void EditInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct Counted {
  std::string text;
};

class ParsedFilesTest : public ::testing::Test {
 protected:
  Result<std::string> Get(const std::string& path) {
    auto got = files_.Get<Counted>(path, [this](files::StampedText read) {
      ++parses_;
      return std::make_shared<const Counted>(Counted{std::move(read.text)});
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
  EXPECT_EQ(Get(path).value(), "one");
  EXPECT_EQ(Get(path).value(), "one");
  EXPECT_EQ(parses_, 1);  // read again, but the same text
  EditInPlace(path, "two");
  EXPECT_EQ(Get(path).value(), "two");
  EXPECT_EQ(parses_, 2);
}

struct Lines {
  explicit Lines(std::string t) : text(std::move(t)) {}
  const std::string& Text() const { return text; }
  void Take(std::string_view written) {
    text += written;
    ++extended;
  }
  std::string text;
  int extended = 0;
};

// The kept Lines of one file, counting how often it was parsed.
struct KeptLines {
  explicit KeptLines(std::string file) : path(std::move(file)) {}
  Result<std::shared_ptr<const Lines>> Get() {
    return kept.Get<Lines>(path, [this](files::StampedText read) {
      ++parses;
      return std::make_shared<const Lines>(std::move(read.text));
    });
  }
  static void Take(Lines& lines, std::string_view written) { lines.Take(written); }

  std::string path;
  ParsedFiles kept;
  int parses = 0;
};

TEST(ParsedFilesAppendTest, OwnAppendsExtendTheKeptFormAndOthersChangesAreSeen) {
  fakes::TempDir dir;
  const std::string path = dir / "sent.txt";
  ASSERT_TRUE(files::Append(path, "a\r\n", files::IfMissing::kCreate));
  KeptLines kept(path);
  ASSERT_EQ(kept.Get().value()->Text(), "a\r\n");

  // This program's append: no read, the kept form grows.
  auto appended = files::AppendStamped(path, "b\r\n", files::IfMissing::kFail);
  ASSERT_TRUE(appended.ok());
  kept.kept.Appended<Lines>(path, appended.value(), "b\r\n", KeptLines::Take);
  auto after = kept.Get();
  EXPECT_EQ(after.value()->Text(), "a\r\nb\r\n");
  EXPECT_EQ(after.value()->extended, 1);
  EXPECT_EQ(kept.parses, 1);

  // Another program's append in between: the kept form is dropped.
  ASSERT_TRUE(files::Append(path, "other\r\n", files::IfMissing::kFail));
  appended = files::AppendStamped(path, "c\r\n", files::IfMissing::kFail);
  ASSERT_TRUE(appended.ok());
  kept.kept.Appended<Lines>(path, appended.value(), "c\r\n", KeptLines::Take);
  EXPECT_EQ(kept.Get().value()->Text(), "a\r\nb\r\nother\r\nc\r\n");
  EXPECT_EQ(kept.parses, 2);
}

// What another program does to a file between this program's lookup and
// its next append.
enum class OtherWriter { kNone, kAppends, kReplacesByRename, kTruncatesInPlace, kRewritesSameSize };

TEST(ParsedFilesAppendTest, AnAppendTakesItsLinesWithoutReadingAndAnotherWritersChangeIsSeen) {
  struct Case {
    OtherWriter other;
    const char* file_after;  // before this program's append of "mine"
  };
  const Case cases[] = {
      {OtherWriter::kNone, "a\r\nb\r\n"},
      {OtherWriter::kAppends, "a\r\nb\r\nother\r\n"},
      {OtherWriter::kReplacesByRename, "x\r\n"},
      {OtherWriter::kTruncatesInPlace, "a\r\n"},
      {OtherWriter::kRewritesSameSize, "c\r\nd\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_after);
    fakes::TempDir dir;
    const std::string path = dir / "log.txt";
    ASSERT_TRUE(files::ReplaceAtomically(path, "a\r\nb\r\n"));
    KeptLines kept(path);
    ASSERT_EQ(kept.Get().value()->Text(), "a\r\nb\r\n");
    switch (c.other) {
      case OtherWriter::kNone:
        break;
      case OtherWriter::kAppends:
        ASSERT_TRUE(files::Append(path, "other\r\n", files::IfMissing::kFail));
        break;
      case OtherWriter::kReplacesByRename:
        ASSERT_TRUE(files::ReplaceAtomically(path, c.file_after));
        break;
      case OtherWriter::kRewritesSameSize:
        // In a later tick of the file clock than the lookup's read: within
        // the same tick a same-size edit without the files lock can leave
        // every stamp as it was.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EditInPlace(path, c.file_after);
        break;
      case OtherWriter::kTruncatesInPlace:
        EditInPlace(path, c.file_after);
        break;
    }
    ASSERT_TRUE(kept.kept.Append<Lines>(path, "mine\r\n", files::IfMissing::kFail, KeptLines::Take));
    const std::string expected = std::string(c.file_after) + "mine\r\n";
    ASSERT_EQ(files::ReadAll(path).value(), expected);
    auto after = kept.Get();
    EXPECT_EQ(after.value()->Text(), expected);
    // Only the program's own append is taken in place; any other change
    // makes the next lookup read the file.
    EXPECT_EQ(kept.parses, c.other == OtherWriter::kNone ? 1 : 2);
    EXPECT_EQ(kept.Get().value()->Text(), expected);
  }
}

TEST(ParsedFilesAppendTest, AnAppendToALastLineWithoutItsLineEndTakesTheLineEndToo) {
  fakes::TempDir dir;
  const std::string path = dir / "list.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "a\r\nb"));
  KeptLines kept(path);
  ASSERT_EQ(kept.Get().value()->Text(), "a\r\nb");
  ASSERT_TRUE(kept.kept.Append<Lines>(path, "c\r\n", files::IfMissing::kFail, KeptLines::Take));
  EXPECT_EQ(kept.Get().value()->Text(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(files::ReadAll(path).value(), "a\r\nb\r\nc\r\n");
}

// Whether the kept version ends with a line end follows the appends told,
// so the next append knows it without reading the file's last byte.
TEST(ParsedFilesAppendTest, AnAppendToldOfALastLineWithoutItsLineEndMakesTheNextAppendEndItFirst) {
  fakes::TempDir dir;
  const std::string path = dir / "list.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "a\r\n"));
  KeptLines kept(path);
  ASSERT_EQ(kept.Get().value()->Text(), "a\r\n");
  auto appended = files::AppendStamped(path, "b", files::IfMissing::kFail);
  ASSERT_TRUE(appended.ok());
  kept.kept.Appended<Lines>(path, appended.value(), "b", KeptLines::Take);
  ASSERT_TRUE(kept.kept.Append<Lines>(path, "c\r\n", files::IfMissing::kFail, KeptLines::Take));
  EXPECT_EQ(files::ReadAll(path).value(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(kept.Get().value()->Text(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(kept.parses, 1);
}

TEST(FileStampTest, AFileIsSettledOnceAnyLaterChangeWouldShowInItsTimes) {
  constexpr std::int64_t kSecond = 1'000'000'000, kMs = 1'000'000;
  const std::int64_t now = 1'700'000'000 * kSecond + 500 * kMs;
  struct Case {
    std::int64_t modified, changed;
    bool settled;
  };
  const Case cases[] = {
      {now - 10 * kMs, now - 10 * kMs, false},          // the clock may not have ticked since
      {now - 100 * kMs, now - 100 * kMs, true},
      {now - 3600 * kSecond, now - 10 * kMs, false},    // times set back: the change time tells
      {now - 500 * kMs - kSecond, now - 500 * kMs - kSecond, false},  // whole seconds, 1.5 s ago
      {now - 500 * kMs - 3 * kSecond, now - 500 * kMs - 3 * kSecond, true},
  };
  for (const auto& c : cases) {
    files::FileStamp stamp;
    stamp.modified_ns = c.modified;
    stamp.changed_ns = c.changed;
    EXPECT_EQ(files::IsSettled(stamp, now), c.settled) << (now - c.changed) / kMs << " ms";
  }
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

// Within a Look a file is looked at once: another program's change shows
// from the next look on; a change this process begins shows at once.
TEST_F(ParsedFilesTest, WithinALookAFileIsLookedAtOnce) {
  const std::string path = dir_ / "list.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "one"));
  ASSERT_TRUE(fakes::WaitSettled(path));
  {
    ParsedFiles::Look look(files_);
    EXPECT_EQ(Get(path).value(), "one");
    EditInPlace(path, "two!");
    EXPECT_EQ(Get(path).value(), "one") << "the state the look first saw";
    look.Again();
    EXPECT_EQ(Get(path).value(), "two!");

    ASSERT_TRUE(fakes::WaitSettled(path));
    EXPECT_EQ(Get(path).value(), "two!");
    ASSERT_TRUE(files::ReplaceAtomically(path, "three"));
    EXPECT_EQ(Get(path).value(), "three") << "this process's own change";

    ASSERT_TRUE(fakes::WaitSettled(path));
    EXPECT_EQ(Get(path).value(), "three");
    {
      ParsedFiles::Look inner(files_);
      EditInPlace(path, "four!");
      EXPECT_EQ(Get(path).value(), "four!") << "a look begun inside is a new look";
    }
  }
  ASSERT_TRUE(fakes::WaitSettled(path));
  EXPECT_EQ(Get(path).value(), "four!");
  EditInPlace(path, "five!");
  EXPECT_EQ(Get(path).value(), "five!") << "every Get looks once the look ended";
}

// So is a missing file: it stays missing for the look, and shows once
// another program makes it from the next look on, or at once when this
// process makes it.
TEST_F(ParsedFilesTest, WithinALookAMissingFileIsLookedForOnce) {
  const std::string path = dir_ / "aside.txt";
  {
    ParsedFiles::Look look(files_);
    EXPECT_EQ(Get(path).kind(), FailureKind::kNotFound);
    EditInPlace(path, "made elsewhere");
    EXPECT_EQ(Get(path).kind(), FailureKind::kNotFound) << "the state the look first saw";
    look.Again();
    EXPECT_EQ(Get(path).value(), "made elsewhere");

    ASSERT_TRUE(files::Remove(path));
    EXPECT_EQ(Get(path).kind(), FailureKind::kNotFound);
    ASSERT_TRUE(files::ReplaceAtomically(path, "made here"));
    EXPECT_EQ(Get(path).value(), "made here") << "this process's own change";
  }
  EXPECT_EQ(Get(dir_ / "never.txt").kind(), FailureKind::kNotFound);
  EditInPlace(dir_ / "never.txt", "now");
  EXPECT_EQ(Get(dir_ / "never.txt").value(), "now") << "every Get looks outside a look";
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
