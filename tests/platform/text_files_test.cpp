/*
 * Runs the text-file helpers against real files, with a fresh temporary folder in each test that
 * touches the disk. A typical test sets the scene with Append, ReplaceAtomically or CreateFolder,
 * runs one operation, then reads the bytes back with ReadAll and, where it matters, checks the
 * permission bits, the failure or the names left in the folder. AppendStamped also reports the
 * file as it stood before and after the write, and a later append can be handed that earlier
 * stamp. The pure string helpers are checked without a folder, and the last test races threads
 * over the same path.
 */
#include "platform/text_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/parsed_files.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/fakes/temp_dir.h"
#include "tests/support/test_names.h"

namespace qb::files {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The mask drops the file type bits, so a regular file's 0100600 compares as 0600. The struct
// starts zeroed, so a failed stat gives 0, which matches none of the modes expected here.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Names that start with a dot are kept, which is how the tests notice a temporary file left
// behind. readdir promises no order, so a folder with several entries has to be compared without
// regard to order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

TEST(SplitLinesTest, AcceptsCrLfAndLf) {
  EXPECT_THAT(SplitLines(""), IsEmpty());
  EXPECT_THAT(SplitLines("a\r\nb\r\n"), ElementsAre("a", "b"));
  EXPECT_THAT(SplitLines("a\nb\n"), ElementsAre("a", "b"));
  // A last line without a line end still counts as a line, while a final line end opens no further
  // empty one.
  EXPECT_THAT(SplitLines("a\r\nb"), ElementsAre("a", "b"));
  // Cut one by one: "a" up to the LF, an empty line ended by CR LF, an empty line ended by LF,
  // then "b" at the end of the text.
  EXPECT_THAT(SplitLines("a\n\r\n\nb"), ElementsAre("a", "", "", "b"));
  // A line end alone is one empty line; no text at all, as above, is no line.
  EXPECT_THAT(SplitLines("\r\n"), ElementsAre(""));
  // A lone CR inside a line is part of the line.
  EXPECT_THAT(SplitLines("a\rb\r\n"), ElementsAre("a\rb"));
}

TEST(JoinLinesTest, EndsEveryLineWithCrLf) {
  // The last line gets its line end too, so joined text can be appended to without gluing lines
  // together. No lines give an empty string, not a lone line end.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(TextFilesTest, FirstLineWithoutItsLineEnd) {
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "f", "3/14/2003\r\nrest\r\n", IfMissing::kCreate));
  EXPECT_EQ(ReadFirstLine(dir / "f").value(), "3/14/2003");
  // Even an empty append makes the file when asked to create. An empty file has an empty first
  // line, which is a success; only the missing file fails.
  ASSERT_TRUE(Append(dir / "g", "", IfMissing::kCreate));
  EXPECT_EQ(ReadFirstLine(dir / "g").value(), "");
  EXPECT_FALSE(ReadFirstLine(dir / "missing").ok());
}

TEST(TextFilesTest, AppendCreatesPrivateFilesOnlyWhenAsked) {
  fakes::TempDir dir;
  const Status refused = Append(dir / "log.txt", "x", IfMissing::kFail);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.description(), HasSubstr(dir / "log.txt"));
  // A refused append must not leave an empty file behind.
  EXPECT_FALSE(Exists(dir / "log.txt"));

  ASSERT_TRUE(Append(dir / "log.txt", "one\r\n", IfMissing::kCreate));
  ASSERT_TRUE(Append(dir / "log.txt", "two\r\n", IfMissing::kFail));
  EXPECT_EQ(ReadAll(dir / "log.txt").value(), "one\r\ntwo\r\n");
  EXPECT_EQ(ModeOf(dir / "log.txt"), 0600u);
}

// One starting content and the whole content expected after the same append. Both strings also
// supply the sizes the stamps must report, so they must hold the exact bytes.
struct WholeLineRow {
  const char* name;
  const char* before;
  const char* after;
  bool line_end_added;
};

class AppendWholeLinesTest : public ::testing::TestWithParam<WholeLineRow> {};

TEST_P(AppendWholeLinesTest, TheTextStartsOnALineOfItsOwn) {
  const WholeLineRow& row = GetParam();
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "list.txt", row.before, IfMissing::kCreate));
  // kFail suffices for every row, the empty one included, because the append above has already
  // made the file.
  auto appended = AppendStamped(dir / "list.txt", "carol@example.net\r\n", IfMissing::kFail);
  ASSERT_TRUE(appended.ok()) << appended.description();
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), row.after);
  EXPECT_EQ(appended.value().line_end_added, row.line_end_added);
  // The stamps count bytes, any added line end among them. In the first row that is 15 before and
  // 15 + 2 + 19 = 36 after.
  EXPECT_EQ(appended.value().before.size, static_cast<off_t>(std::string(row.before).size()));
  EXPECT_EQ(appended.value().after.size, static_cast<off_t>(std::string(row.after).size()));
}

// A bare LF counts as a line end and is not rewritten, so such a file ends up with mixed line
// ends. An empty file needs none added, since the text already starts a line there.
INSTANTIATE_TEST_SUITE_P(
    Rows, AppendWholeLinesTest,
    ::testing::Values(
        WholeLineRow{"LastLineWithoutLineEnd", "bob@example.org", "bob@example.org\r\ncarol@example.net\r\n",
                     true},
        WholeLineRow{"CrLfEnded", "bob@example.org\r\n", "bob@example.org\r\ncarol@example.net\r\n", false},
        WholeLineRow{"LfEndedByALinuxEditor", "bob@example.org\n", "bob@example.org\ncarol@example.net\r\n",
                     false},
        WholeLineRow{"EmptyFile", "", "carol@example.net\r\n", false}),
    testing_support::NamedByRow{});

TEST(AppendTest, AnEndKnownForAnEarlierVersionIsNotTrusted) {
  fakes::TempDir dir;
  const std::string path = dir / "list.txt";
  // The stamp kept from this append describes a file of 17 bytes that ends in CR LF.
  auto mine = AppendStamped(path, "bob@example.org\r\n", IfMissing::kCreate);
  ASSERT_TRUE(mine.ok()) << mine.description();
  // Another program leaves a line without its line end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "dave", 4), 4);
  ::close(fd);
  auto appended = AppendStamped(path, "carol@example.net\r\n", IfMissing::kFail, mine.value().after);
  ASSERT_TRUE(appended.ok()) << appended.description();
  EXPECT_TRUE(appended.value().line_end_added);
  EXPECT_EQ(ReadAll(path).value(), "bob@example.org\r\ndave\r\ncarol@example.net\r\n");
}

// The missing line end is supplied only ahead of text that follows, so appending nothing must
// leave the unfinished last line alone.
TEST(TextFilesTest, AnEmptyAppendWritesNoLineEnd) {
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "list.txt", "bob@example.org", IfMissing::kCreate));
  ASSERT_TRUE(Append(dir / "list.txt", "", IfMissing::kFail));
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), "bob@example.org");
}

TEST(TextFilesTest, AnAppendCutShortByAFullDiskLeavesTheFileAsItWas) {
  fakes::TempDir dir;
  const std::string before = "bob@example.org\r\ncarol@example.net";  // no final line end
  ASSERT_TRUE(Append(dir / "list.txt", before, IfMissing::kCreate));
  // Declared outside the block so that the result outlives the size limit, which must be gone
  // before the later append.
  Status failed;
  {
    // Room for the line end and part of the entry only.
    fakes::FileSizeLimit limit(before.size() + 10);
    // The file has 34 bytes and the limit is 44, but the line end and the entry need 20 more. Only
    // the CR LF and "dave@exa" would fit.
    failed = Append(dir / "list.txt", "dave@example.com\r\n", IfMissing::kFail);
  }
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.description(), HasSubstr("list.txt"));
  // Both the partial entry and the line end written ahead of it have to be taken back.
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), before);

  // The next append, with room again, is whole.
  ASSERT_TRUE(Append(dir / "list.txt", "dave@example.com\r\n", IfMissing::kFail));
  // The line end is added once more, because the restored file again ends in an unfinished line.
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), before + "\r\ndave@example.com\r\n");
}

// Emptying keeps the file (the next append needs no create) and counts as
// a change; there is nothing to empty where no file is.
TEST(TextFilesTest, AnEmptiedFileStaysEmptyAndTakesTheNextAppend) {
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "note", "bob@example.com\r\n", IfMissing::kCreate));
  // Only growth of the counter is compared, as earlier writes may already have moved it.
  const std::uint64_t changes = ChangesBegun();
  ASSERT_TRUE(Empty(dir / "note"));
  EXPECT_GT(ChangesBegun(), changes);
  EXPECT_EQ(ReadAll(dir / "note").value(), "");
  // kFail makes this append fail if emptying had removed the file.
  ASSERT_TRUE(Append(dir / "note", "carol@example.org\r\n", IfMissing::kFail));
  EXPECT_EQ(ReadAll(dir / "note").value(), "carol@example.org\r\n");
  EXPECT_EQ(Empty(dir / "missing").kind(), FailureKind::kNotFound);
}

// Writes to a missing (made private) or empty file only; a file holding
// anything, even a line end alone, is left as it is; a folder in the way
// is a failure.
TEST(TextFilesTest, AppendIfEmptyWritesOnlyToAnEmptyOrMissingFile) {
  fakes::TempDir dir;
  auto made = AppendIfEmpty(dir / "note", "bob@example.com\r\n");
  ASSERT_TRUE(made.ok());
  // Two layers: ok() says whether the call failed, the inner value whether anything was written. A
  // refusal is therefore a success with nothing inside.
  ASSERT_TRUE(made.value());
  EXPECT_EQ(made.value()->before.size, 0);
  // The returned stamp equals one taken afresh from the file.
  EXPECT_EQ(made.value()->after, StampOf(dir / "note").value());
  EXPECT_EQ(ModeOf(dir / "note"), 0600u);

  for (const char* held : {"bob@example.com\r\n", "\r\n"}) {
    ASSERT_TRUE(ReplaceAtomically(dir / "note", held));
    auto refused = AppendIfEmpty(dir / "note", "carol@example.org\r\n");
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused.value());
    EXPECT_EQ(ReadAll(dir / "note").value(), held);
  }

  ASSERT_TRUE(Empty(dir / "note"));
  ASSERT_TRUE(AppendIfEmpty(dir / "note", "carol@example.org\r\n").value());
  EXPECT_EQ(ReadAll(dir / "note").value(), "carol@example.org\r\n");

  ASSERT_TRUE(CreateFolder(dir / "folder"));
  EXPECT_FALSE(AppendIfEmpty(dir / "folder", "x\r\n").ok());
}

// Only a dot, the file's own name, another dot and exactly six letters or digits make a stray. The
// survivors each miss one part: eight characters, a hyphen among the six, another file's name, no
// leading dot.
TEST(TextFilesTest, StrayTemporariesOfInterruptedRewritesAreRemoved) {
  fakes::TempDir dir;
  for (const char* name : {"list.txt", ".list.txt.Ab12Cd", ".list.txt.x9Y8z7", ".list.txt.toolong1",
                           ".list.txt.ab-12c", ".other.txt.Ab12Cd", "list.txt.Ab12Cd"}) {
    ASSERT_TRUE(Append(dir / name, "x\r\n", IfMissing::kCreate));
  }
  ASSERT_TRUE(RemoveStrayTemporaries(dir / "list.txt"));
  EXPECT_THAT(Names(dir.path()), ::testing::UnorderedElementsAre("list.txt", ".list.txt.toolong1", ".list.txt.ab-12c",
                                                                 ".other.txt.Ab12Cd", "list.txt.Ab12Cd"));
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), "x\r\n");
  EXPECT_FALSE(RemoveStrayTemporaries(dir / "missing/list.txt").ok());
}

TEST(TextFilesTest, ReplaceAtomicallyLeavesOnlyTheNewPrivateFile) {
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "list.txt", "old\r\n", IfMissing::kCreate));
  ::chmod((dir / "list.txt").c_str(), 0644);
  // The old file was opened up to 0644 just before; the replacement must come out as 0600 instead
  // of inheriting that mode.
  ASSERT_TRUE(ReplaceAtomically(dir / "list.txt", "new\r\n"));
  EXPECT_EQ(ReadAll(dir / "list.txt").value(), "new\r\n");
  EXPECT_EQ(ModeOf(dir / "list.txt"), 0600u);
  EXPECT_THAT(Names(dir.path()), ElementsAre("list.txt"));
}

TEST(TextFilesTest, FailedReplaceKeepsWhatStoodThereAndLeavesNoTemporaryFile) {
  fakes::TempDir dir;
  ASSERT_TRUE(CreateFolder(dir / "list.txt"));  // a folder where the file must go
  const Status s = ReplaceAtomically(dir / "list.txt", "new\r\n");
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.description(), HasSubstr("list.txt"));
  EXPECT_TRUE(IsFolder(dir / "list.txt"));
  // The listing includes dot names, so a temporary left by the failed replace would show up here.
  EXPECT_THAT(Names(dir.path()), ElementsAre("list.txt"));

  EXPECT_FALSE(ReplaceAtomically(dir / "no/such/folder.txt", "x").ok());
}

TEST(TextFilesTest, MoveNeverReplacesAnExistingFile) {
  fakes::TempDir dir;
  ASSERT_TRUE(Append(dir / "a", "A", IfMissing::kCreate));
  ASSERT_TRUE(Append(dir / "b", "B", IfMissing::kCreate));
  // The refusal must leave both files untouched, source as well as target.
  EXPECT_FALSE(MoveNoReplace(dir / "a", dir / "b").ok());
  EXPECT_EQ(ReadAll(dir / "a").value(), "A");
  EXPECT_EQ(ReadAll(dir / "b").value(), "B");
  ASSERT_TRUE(MoveNoReplace(dir / "a", dir / "c"));
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_EQ(ReadAll(dir / "c").value(), "A");
}

TEST(TextFilesTest, FoldersArePrivateAndNeedTheirParent) {
  fakes::TempDir dir;
  ASSERT_TRUE(CreateFolder(dir / "Quellbox_Files"));
  EXPECT_EQ(ModeOf(dir / "Quellbox_Files"), 0700u);
  // Making a folder that exists is a failure here, unlike with CreateFolders, which accepts one
  // already there.
  EXPECT_FALSE(CreateFolder(dir / "Quellbox_Files").ok());
  EXPECT_FALSE(CreateFolder(dir / "missing/Lists").ok());
}

TEST(TextFilesTest, OnlyRegularFilesAreReadOrAppendedToAndNothingWaits) {
  fakes::TempDir dir;
  const std::string fifo = dir / "list.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each of these would wait for ever on a FIFO that nobody writes or reads.
  for (const Status& status :
       {ReadAll(fifo).status(), ReadFirstLine(fifo).status(), Append(fifo, "x\r\n", IfMissing::kCreate),
        Append(fifo, "x", IfMissing::kFail), OpenRegularFile(fifo, O_RDONLY).status()}) {
    ASSERT_FALSE(status.ok());
    // The whole text is compared, so each call must be refused because of the file's type and not
    // through some other error.
    EXPECT_EQ(status.description(), "Cannot open " + fifo + ": it is not a regular file");
  }
  EXPECT_FALSE(ReadAll(dir.path()).ok());
  // A regular file, and one that is missing, are as ever.
  ASSERT_TRUE(Append(dir / "log.txt", "a\r\n", IfMissing::kCreate).ok());
  EXPECT_EQ(ReadAll(dir / "log.txt").value(), "a\r\n");
  EXPECT_THAT(ReadAll(dir / "missing.txt").description(), HasSubstr("No such file"));
}

// A missing parent folder is reported with the same kind as a missing file. A folder standing
// where the file should be gets a different kind, even when creating is allowed.
TEST(TextFilesTest, AMissingFileOrFolderIsNotFoundAndAFolderInTheWayPermanent) {
  fakes::TempDir dir;
  EXPECT_EQ(ReadAll(dir / "missing.txt").kind(), FailureKind::kNotFound);
  EXPECT_EQ(Append(dir / "missing.txt", "x", IfMissing::kFail).kind(), FailureKind::kNotFound);
  EXPECT_EQ(ReplaceAtomically(dir / "no-folder/list.txt", "x").kind(), FailureKind::kNotFound);
  ASSERT_TRUE(CreateFolder(dir / "folder").ok());
  EXPECT_EQ(Append(dir / "folder", "x", IfMissing::kCreate).kind(), FailureKind::kPermanent);
}

TEST(TextFilesTest, JoinPathUsesOneSlash) {
  EXPECT_EQ(JoinPath("/home/mary", "Quellbox_Files"), "/home/mary/Quellbox_Files");
  EXPECT_EQ(JoinPath("/home/mary/", "x"), "/home/mary/x");
  // An empty folder adds no slash, which would turn a relative name into one at the root.
  EXPECT_EQ(JoinPath("", "x"), "x");
}

// Two programs starting at once make the same folders: whichever mkdir
// comes second finds the folder there, which is success for both.
TEST(CreateFoldersTest, FoldersMadeAtOnceByOthersAreNoFailure) {
  fakes::TempDir dir;
  // How the threads interleave varies from run to run, so the race is repeated, each round under a
  // new top folder so that all four levels have to be made.
  for (int round = 0; round < 40; ++round) {
    const std::string path = dir / (std::to_string(round) + "/a/b/c");
    // Holds the threads back until all are started, so that their calls overlap.
    std::atomic<bool> go{false};
    std::vector<Status> made(4);
    std::vector<std::thread> makers;
    // Each thread writes only its own element. The vector has its full size beforehand, so the
    // captured references stay valid.
    for (Status& result : made) {
      makers.emplace_back([&go, &result, &path] {
        while (!go.load()) std::this_thread::yield();
        result = CreateFolders(path);
      });
    }
    go = true;
    // Joining comes before the results are read, and before the locals the threads refer to go
    // away.
    for (std::thread& maker : makers) maker.join();
    for (const Status& result : made) EXPECT_TRUE(result.ok()) << path << ": " << result.description();
    EXPECT_TRUE(IsFolder(path));
  }
}

}  // namespace
}  // namespace qb::files
