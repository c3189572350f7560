/*
 * Checks how the toolbar's position is stored as three text lines, from the conversion of one line
 * up to the whole file. Reading hands back the lines as text and leaves their conversion to
 * PositionValue(), so a bad number and a short file are separate failures. Writing takes three
 * numbers and ends each line with CR LF.
 */
#include "addin/position_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

TEST(PositionValueTest, WholeNumbersWithBlanksAndSignOnly) {
  struct Case {
    const char* line;
    // No value marks a line that must be refused; the failure text then applies.
    std::optional<int> value;
    const char* failure;
  };
  // Blanks around a number are accepted, but a tab is not. The int range is the limit: -2147483648
  // still fits, while 2147483648 is one too large and gives "Overflow" instead of "Type mismatch".
  const Case cases[] = {
      {"12", 12, ""},          {" 7 ", 7, ""},
      {"-3", -3, ""},          {"+4", 4, ""},
      {"0", 0, ""},            {"-2147483648", std::numeric_limits<int>::min(), ""},
      {"", std::nullopt, "Type mismatch"},      {"  ", std::nullopt, "Type mismatch"},
      {"abc", std::nullopt, "Type mismatch"},   {"12a", std::nullopt, "Type mismatch"},
      {"1.5", std::nullopt, "Type mismatch"},   {"+", std::nullopt, "Type mismatch"},
      {"+-1", std::nullopt, "Type mismatch"},   {"1 2", std::nullopt, "Type mismatch"},
      {"\t3", std::nullopt, "Type mismatch"},   {"2147483648", std::nullopt, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\"");
    auto v = PositionValue(c.line);
    if (c.value) {
      ASSERT_TRUE(v.ok()) << v.description();
      EXPECT_EQ(v.value(), *c.value);
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_THAT(v.description(), ::testing::StartsWith(c.failure));
    }
  }
}

TEST(PositionFileReadTest, MissingShortAndUnreadableFiles) {
  fakes::TempDir dir;
  auto missing = ReadPositionFile(dir / "pos.dat");
  ASSERT_TRUE(missing.ok());
  // A missing file is no failure; it reads as empty lines.
  EXPECT_EQ(missing.value().top, "");

  // Lines after the third are ignored.
  ASSERT_TRUE(files::ReplaceAtomically(dir / "pos.dat", "1\r\n2\r\n3\r\nextra\r\n").ok());
  auto extra = ReadPositionFile(dir / "pos.dat");
  ASSERT_TRUE(extra.ok());
  EXPECT_EQ(extra.value().row_index, "3");

  // The third line is missing here, which fails the whole read, unlike a missing file.
  ASSERT_TRUE(files::ReplaceAtomically(dir / "pos.dat", "1\r\n2").ok());
  EXPECT_THAT(ReadPositionFile(dir / "pos.dat").description(), ::testing::StartsWith("Input past end of file"));

  ASSERT_TRUE(files::CreateFolder(dir / "folder.dat").ok());
  EXPECT_FALSE(ReadPositionFile(dir / "folder.dat").ok());
}

TEST(PositionFileWriteTest, ThreeDecimalLinesWithCrLf) {
  fakes::TempDir dir;
  ASSERT_TRUE(WritePositionFile(dir / "pos.dat", -12, 340, 2).ok());
  EXPECT_EQ(files::ReadAll(dir / "pos.dat").value(), "-12\r\n340\r\n2\r\n");
}

}  // namespace
}  // namespace qb
