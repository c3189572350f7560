/*
 * Tests the rule that decides whether a list holds an entry: the text must occur within one line
 * with no address character directly before or after it. A table fixes the rule for single lines,
 * and small fixed lists cover line ends and entries that need a scan. Random lists are then put to
 * the index, to the scan and to a plain reference, which must agree. The last test holds an index
 * grown by appended text against one built from the whole text at once. The seeds are fixed, so
 * with the same standard library a failure can be repeated.
 */
#include "lists/list_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qb {
namespace {

TEST(PresentInLineTest, AnEntryNeedsNoAddressCharacterBesideIt) {
  struct Case {
    const char* line;
    const char* entry;
    bool ignoring_case;
    bool matching_case;
  };
  const Case cases[] = {
      {"bob@example.com", "bob@example.com", true, true},
      {"bob@example.com", "ob@example.com", false, false},
      {"xbob@example.com", "bob@example.com", false, false},
      {"bob@example.com.evil", "bob@example.com", false, false},
      {"bob@example.com-x", "bob@example.com", false, false},
      {"bob@example.com;", "bob@example.com", true, true},
      {"BOB@Example.com", "bob@example.COM", true, false},
      // Domain rules.
      {"*.example.com", "*.example.com", true, true},
      {"*.example.com", "*.example.co", false, false},
      {"*.example.com.au", "*.example.com", false, false},
      {"*.mail.example.com", "*.example.com", false, false},
      {"*.Example.COM", "*.example.com", true, false},
      {"*.example.com", "*.", false, false},
      // Hand-written lines.
      {"Bob <bob@example.com>", "bob@example.com", true, true},
      {"a@example.com, b@example.org", "b@example.org", true, true},
      {"a@example.com,b@example.org", "a@example.com", true, true},
      {"Bob <bob@example.com>", "Bob <bob@example.com>", true, true},
      // Every byte of a UTF-8 character counts as a letter.
      {"j\xc3\xb6rg@example.com", "rg@example.com", false, false},
      {"\xc2\xab" "bob@example.com\xc2\xbb", "bob@example.com", false, false},
      // A later occurrence can count where an earlier one does not.
      {"xbob@example.com bob@example.com", "bob@example.com", true, true},
      // Never: the empty entry, an entry spanning lines.
      {"bob@example.com", "", false, false},
      {"", "", false, false},
      {"bob@example.com", "bob@example.com\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PresentInLine(c.line, c.entry, LetterCase::kIgnore), c.ignoring_case)
        << '"' << c.line << "\" \"" << c.entry << '"';
    EXPECT_EQ(PresentInLine(c.line, c.entry, LetterCase::kMatch), c.matching_case)
        << '"' << c.line << "\" \"" << c.entry << '"';
  }
}

TEST(ListIndexTest, LinesEndInCrLfOrLf) {
  const ListIndex index("03/14/2003\r\nWHITE LIST CREATED.\r\n===\r\nBob@Example.com\r\ncarol@example.org\n*.example.net");
  // Six lines: three of header and three entries, one ended by CR LF, one by LF and the last by
  // the end of the text.
  ASSERT_EQ(index.LineCount(), 6u);
  // Lines are numbered from 0, so 3 is the first entry. A line comes without its CR LF, as written
  // when capitals count and in small letters when they do not.
  EXPECT_EQ(index.Line(3, LetterCase::kMatch), "Bob@Example.com");
  EXPECT_EQ(index.Line(3, LetterCase::kIgnore), "bob@example.com");
  EXPECT_TRUE(index.Holds("bob@example.com", LetterCase::kIgnore));
  EXPECT_FALSE(index.Holds("bob@example.com", LetterCase::kMatch));
  EXPECT_TRUE(index.Holds("Bob@Example.com", LetterCase::kMatch));
  EXPECT_TRUE(index.Holds("CAROL@example.org", LetterCase::kIgnore));
  EXPECT_TRUE(index.Holds("*.EXAMPLE.net", LetterCase::kIgnore));
  // The text is there, but a "t" follows it, so it does not count as the whole rule.
  EXPECT_FALSE(index.Holds("*.example.ne", LetterCase::kIgnore));
  EXPECT_FALSE(index.Holds("org\ncarol", LetterCase::kIgnore));
  EXPECT_FALSE(ListIndex("").Holds("a@b.org", LetterCase::kIgnore));
}

TEST(ListIndexTest, EntriesTheIndexCannotNameAreFoundByScanning) {
  const ListIndex index("a@b.org,c@d.org,e@f.org\r\n*\r\n<>\r\n");
  // Five runs: beyond the stretches kept in the index.
  EXPECT_TRUE(index.Holds("a@b.org,c@d.org,e", LetterCase::kIgnore));
  // The scan must keep the rule about neighbours as well: here a "g" follows the entry.
  EXPECT_FALSE(index.Holds("a@b.org,c@d.org,e@f.or", LetterCase::kIgnore));
  // No address character at all.
  EXPECT_TRUE(index.Holds("*", LetterCase::kIgnore));
  EXPECT_TRUE(index.Holds("<>", LetterCase::kIgnore));
  EXPECT_FALSE(index.Holds(",", LetterCase::kIgnore));  // only ever between letters
  EXPECT_FALSE(index.Holds("@@", LetterCase::kIgnore));
}

// The rule written out once more, position by position, as the reference.
bool Reference(const std::vector<std::string>& lines, const std::string& entry, bool ignore_case) {
  // Must come first: an empty entry would otherwise match at position 0 of an empty line.
  if (entry.empty()) return false;
  // Only A to Z are folded; bytes of other characters must be equal as they stand.
  const auto fold = [ignore_case](char c) {
    return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  // The casts matter where char is signed: a byte from 0x80 up would be negative, which
  // std::isalnum does not accept and which would never pass the last comparison.
  const auto address = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._%+-").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (const auto& line : lines) {
    // Written as a sum because line.size() - entry.size() would wrap around for an entry longer
    // than the line.
    for (std::size_t at = 0; at + entry.size() <= line.size(); ++at) {
      bool same = true;
      for (std::size_t k = 0; k < entry.size() && same; ++k) same = fold(line[at + k]) == fold(entry[k]);
      const std::size_t end = at + entry.size();
      // The tests for the start and the end of the line come before the neighbours are read, so
      // nothing outside the line is touched.
      if (same && (at == 0 || !address(line[at - 1])) && (end == line.size() || !address(line[end]))) return true;
    }
  }
  return false;
}

TEST(ListIndexTest, IndexScanAndReferenceAgreeOnRandomLists) {
  std::mt19937 random(20030314);
  // A small alphabet, so that short random texts often meet. It mixes letters in both cases,
  // address characters, separators and a single byte above 0x7f, and it has no line end, which
  // would make the lines differ from the text built from them.
  const std::string alphabet = "abAB1.-_@*<> ,;\xc3";
  // Both ends are included: pick(1) is a coin toss, and an index needs size() - 1.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
  const auto random_text = [&](std::size_t max_length) {
    std::string text;
    for (std::size_t n = pick(max_length); n > 0; --n) text += alphabet[pick(alphabet.size() - 1)];
    return text;
  };
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    std::string text;
    for (std::size_t n = pick(12); n > 0; --n) {
      lines.push_back(random_text(14));
      text += lines.back() + (pick(1) ? "\r\n" : "\n");
    }
    const ListIndex index(text);
    for (int query = 0; query < 40; ++query) {
      std::string entry = random_text(6);
      if (!lines.empty() && query % 2 == 0) {  // a piece of a line: often present
        const std::string& line = lines[pick(lines.size() - 1)];
        // May equal the line's length. substr allows that and gives an empty entry, which must be
        // reported as absent.
        const std::size_t from = pick(line.size());
        entry = line.substr(from, pick(line.size() - from));
      }
      for (const bool ignore : {true, false}) {
        const LetterCase letter_case = ignore ? LetterCase::kIgnore : LetterCase::kMatch;
        const bool expected = Reference(lines, entry, ignore);
        found += expected;
        ASSERT_EQ(index.Holds(entry, letter_case), expected) << '"' << entry << "\" in \"" << text << '"';
        // Asked separately because Holds may answer from the index alone; both ways must give the
        // reference's answer.
        ASSERT_EQ(index.ScanHolds(entry, letter_case), expected) << '"' << entry << "\" in \"" << text << '"';
      }
    }
  }
  // 300 rounds of 40 queries in two letter cases make 24000 checks, of which more than 1000 must
  // be hits.
  EXPECT_GT(found, 1000);  // the cases are not all "absent"
}

TEST(ListIndexTest, AnIndexExtendedByAppendedLinesAnswersAsOneMadeFromTheWholeText) {
  std::mt19937 random(20030315);
  const std::string alphabet = "abAB1.-_@* ,";
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
  const auto random_text = [&](std::size_t max_length) {
    std::string text;
    for (std::size_t n = pick(max_length); n > 0; --n) text += alphabet[pick(alphabet.size() - 1)];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    // The first text may end within a line (a list saved without a final
    // line end); the append then begins with a line end.
    std::string text;
    for (std::size_t n = pick(6); n > 0; --n) text += random_text(10) + "\r\n";
    if (pick(1)) text += random_text(10);
    ListIndex extended(text);
    // Begins with a line end if the text stops within a line: "ab" and the new line "cd" must
    // become "ab\r\ncd\r\n". Without it, the first new entry would join the last old one.
    std::string written = !text.empty() && text.back() != '\n' ? "\r\n" : "";
    // Adds one to five lines, some of which may be empty.
    for (std::size_t n = pick(4) + 1; n > 0; --n) written += random_text(10) + "\r\n";
    extended.Extend(written);
    const ListIndex whole(text + written);
    // Text and line count are compared first, so a wrong split into lines shows up before the
    // queries do.
    ASSERT_EQ(extended.Text(), whole.Text());
    ASSERT_EQ(extended.LineCount(), whole.LineCount());
    for (int query = 0; query < 30; ++query) {
      const std::string entry = random_text(5);
      for (const LetterCase letter_case : {LetterCase::kIgnore, LetterCase::kMatch}) {
        // The index built at once serves as the reference here; the test before this one ties such
        // an index to the written rule.
        ASSERT_EQ(extended.Holds(entry, letter_case), whole.Holds(entry, letter_case))
            << '"' << entry << "\" in \"" << text << "\" + \"" << written << '"';
      }
    }
  }
}

}  // namespace
}  // namespace qb
