#include "platform/numbered_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "platform/parsed_files.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using ::testing::ElementsAreArray;

using Taken = std::vector<std::pair<std::uint32_t, std::string>>;

// Writes `text` to the file without looking at its last line, as another
// program may.
void AppendRaw(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The lines of the file at `path` as `read`, and what Add gave.
struct Numbered {
  Numbered(const std::string& path, files::StampedText read) : lines(path, std::move(read.file)) {
    Add(read.text);
  }
  void Add(std::string_view text) {
    lines.Add(text, [&](std::uint32_t number, std::string_view line) { taken.emplace_back(number, line); });
  }
  NumberedLines lines;
  Taken taken;
};

TEST(NumberedLinesTest, LinesAreNumberedInTheOrderOfTheFileAndReadBackFromIt) {
  struct Case {
    const char* file;
    const char* appended;  // by this program, told to Add
    Taken taken;
    std::vector<std::string> lines;  // read back
  };
  const Case cases[] = {
      {"a\r\nb\n\r\nc", "", {{0, "a"}, {1, "b"}, {2, ""}, {3, "c"}}, {"a", "b", "", "c"}},
      {"", "a\r\nb\r\n", {{0, "a"}, {1, "b"}}, {"a", "b"}},
      {"a\r\n", "b\r\n", {{0, "a"}, {1, "b"}}, {"a", "b"}},
      // A last line without its line end, ended first: nothing new on it.
      {"a\r\nb", "\r\nc\r\n", {{0, "a"}, {1, "b"}, {2, "c"}}, {"a", "b", "c"}},
      {"a\r", "\nb\r\n", {{0, "a"}, {1, "b"}}, {"a", "b"}},
      // Continued by another program's bytes: taken again, whole.
      {"a\r\nb", "c\r\nd", {{0, "a"}, {1, "b"}, {1, "bc"}, {2, "d"}}, {"a", "bc", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + "|" + c.appended);
    fakes::TempDir dir;
    const std::string path = dir / "log.txt";
    ASSERT_TRUE(files::ReplaceAtomically(path, c.file));
    Numbered numbered(path, files::ReadStamped(path).value());
    AppendRaw(path, c.appended);
    numbered.Add(c.appended);
    EXPECT_EQ(numbered.taken, c.taken);
    ASSERT_EQ(numbered.lines.Count(), c.lines.size());
    for (std::uint32_t k = 0; k < c.lines.size(); ++k)
      EXPECT_EQ(numbered.lines.Line(k).value(), c.lines[k]) << k;
  }
}

// Lines that start past 4 GiB (a sparse file: the lines before them are
// numbered but never read back) are read from where they start.
TEST(NumberedLinesTest, LinesPastFourGibibytesAreReadFromWhereTheyStart) {
  fakes::TempDir dir;
  const std::string path = dir / "log.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, ""));
  Numbered numbered(path, files::ReadStamped(path).value());
  const std::string mebibyte_line = std::string((1u << 20) - 1, 'x') + "\n";
  for (int i = 0; i < 4096; ++i) numbered.lines.Add(mebibyte_line, [](std::uint32_t, std::string_view) {});
  // The first of these starts at 4 GiB exactly.
  const std::string tail = "first past\nsecond\n";
  numbered.Add(tail);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff{1} << 32);
    out << tail;
  }
  ASSERT_EQ(numbered.lines.Count(), 4098u);
  EXPECT_EQ(numbered.lines.Line(4096).value(), "first past");
  EXPECT_EQ(numbered.lines.Line(4097).value(), "second");
}

// Every text collides with every other.
std::uint64_t OneHash(std::string_view) { return 42; }

TEST(NumberedLinesTest, AHitIsConfirmedByTheLineReadBackAndACollisionRefused) {
  fakes::TempDir dir;
  const std::string path = dir / "log.txt";
  ASSERT_TRUE(files::ReplaceAtomically(path, "x-1\r\ny-2\r\n"));
  Numbered numbered(path, files::ReadStamped(path).value());
  HashedPostings postings(&OneHash);
  for (const auto& [number, line] : numbered.taken) postings.Add(line, number);
  postings.Seal();
  std::vector<std::string> read_back;
  const auto match = [&](std::string_view key) {
    return [&read_back, key](std::string_view line) {
      read_back.emplace_back(line);
      return line == key;
    };
  };
  EXPECT_TRUE(numbered.lines.AnyLine(postings, "y-2", match("y-2")).value());
  EXPECT_THAT(read_back, ElementsAreArray({"x-1", "y-2"}));
  read_back.clear();
  EXPECT_FALSE(numbered.lines.AnyLine(postings, "z-3", match("z-3")).value());
  EXPECT_THAT(read_back, ElementsAreArray({"x-1", "y-2"}));
}

// What another program does to the file after it was read.
enum class Other { kReplacesByRename, kRemoves, kCutsInPlace };

TEST(NumberedLinesTest, LinesReadBackAreTheVersionReadOrAFailureWhenCut) {
  struct Case {
    Other other;
    bool readable;  // the lines as they were read
  };
  for (const Case& c : {Case{Other::kReplacesByRename, true}, Case{Other::kRemoves, true},
                        Case{Other::kCutsInPlace, false}}) {
    SCOPED_TRACE(static_cast<int>(c.other));
    fakes::TempDir dir;
    const std::string path = dir / "log.txt";
    ASSERT_TRUE(files::ReplaceAtomically(path, "a-1\r\nb-2\r\n"));
    Numbered numbered(path, files::ReadStamped(path).value());
    HashedPostings postings;
    for (const auto& [number, line] : numbered.taken) postings.Add(line, number);
    postings.Seal();
    switch (c.other) {
      case Other::kReplacesByRename:
        ASSERT_TRUE(files::ReplaceAtomically(path, "c-3\r\nd-4\r\n"));
        break;
      case Other::kRemoves:
        ASSERT_TRUE(files::Remove(path));
        break;
      case Other::kCutsInPlace:
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "a-1\r\n";
        break;
    }
    const auto same = [](std::string_view key) {
      return [key](std::string_view line) { return line == key; };
    };
    EXPECT_EQ(numbered.lines.Line(0).value(), "a-1");
    EXPECT_TRUE(numbered.lines.AnyLine(postings, "a-1", same("a-1")).value());
    EXPECT_FALSE(numbered.lines.AnyLine(postings, "c-3", same("c-3")).value())
        << "no line filed: nothing read";
    const auto hit = numbered.lines.AnyLine(postings, "b-2", same("b-2"));
    EXPECT_EQ(hit.ok(), c.readable) << hit.description();
    if (c.readable) {
      EXPECT_TRUE(hit.value());
      EXPECT_EQ(numbered.lines.Line(1).value(), "b-2");
    }
  }
}

}  // namespace
}  // namespace qb
