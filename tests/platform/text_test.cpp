// The shared text helpers: trimming, ASCII letter case, valid UTF-8.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qb {
namespace {

TEST(TrimBlanksTest, SpacesByDefaultAndWhiteSpaceWhenAsked) {
  struct Row {
    std::string text;
    std::string_view blanks;
    std::string trimmed;
  };
  const Row rows[] = {
      {"  bob@example.com  ", kSpaces, "bob@example.com"},
      // A list line keeps its tab: only blanks are trimmed there.
      {"\tbob@example.com ", kSpaces, "\tbob@example.com"},
      {" a b ", kSpaces, "a b"},
      {"   ", kSpaces, ""},
      {"", kSpaces, ""},
      {" \t failed\r\n", kWhiteSpace, "failed"},
      {"\r\n\t ", kWhiteSpace, ""},
      {"rfc822; a@b.example", kWhiteSpace, "rfc822; a@b.example"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TrimBlanks(row.text, row.blanks), row.trimmed) << '"' << row.text << '"';
  }
}

TEST(LetterCaseTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(LowerCase("IPM.Note J\xc3\x96RG [X]"), "ipm.note j\xc3\x96rg [x]");
  EXPECT_EQ(UpperCase("-=confirm: j\xc3\xb6rg@x.org {a}"), "-=CONFIRM: J\xc3\xb6RG@X.ORG {A}");
  EXPECT_TRUE(EqualsIgnoringCase("Bcc", "BCC"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  EXPECT_FALSE(EqualsIgnoringCase("Bcc", "Bc"));
  // '[' and '{' are 0x20 apart like letters, but are not letters.
  EXPECT_FALSE(EqualsIgnoringCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoringCase("\xc3\x96", "\xc3\xb6"));
}

// The edges of RFC 2045's token: printable ASCII from '!' to '~', less
// the tspecials.
TEST(IsTokenCharTest, PrintableAsciiButBlanksAndTspecials) {
  for (const char c : std::string("!#$%&'*+-.^_`{|}~09AZaz")) EXPECT_TRUE(IsTokenChar(c)) << c;
  for (const char c : std::string("()<>@,;:\\\"/[]?= \t\r\n\x7F\x80\xFF"))
    EXPECT_FALSE(IsTokenChar(c)) << int(c);
  EXPECT_FALSE(IsTokenChar('\0'));
}

// A byte of 0x80 or above is found wherever it stands: in a whole word of
// eight, in the bytes after the last whole word, at either end.
TEST(IsAsciiTest, FindsAHighByteAtEveryPlace) {
  EXPECT_TRUE(IsAscii(""));
  for (std::size_t size = 1; size <= 20; ++size) {
    const std::string ascii(size, '\x7F');
    EXPECT_TRUE(IsAscii(ascii)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string text = ascii;
      text[at] = '\x80';
      EXPECT_FALSE(IsAscii(text)) << size << " " << at;
      text[at] = '\xFF';
      EXPECT_FALSE(IsAscii(std::string_view(text).substr(at))) << size << " " << at;
    }
  }
}

TEST(ValidUtf8Test, EveryByteThatStartsNoWellFormedSequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Row {
    std::string name;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"ascii", "Hello", "Hello"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"noncharacters are characters", "\xEF\xBF\xBE\xEF\xB7\x90", "\xEF\xBF\xBE\xEF\xB7\x90"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"NUL", std::string("a\0b", 3), "a" + r + "b"},
      {"Latin-1", "caf\xE9!", "caf" + r + "!"},
      {"lone continuation", "\x80x", r + "x"},
      {"overlong two bytes", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"overlong four bytes", "\xF0\x80\x80\xAF", r + r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5 and above", "\xF5\x80", r + r},
      {"truncated at the end", "ab\xE2\x82", "ab" + r + r},
      {"interrupted", "\xE2\x28\xA1", r + "(" + r},
  };
  for (const Row& row : rows) EXPECT_EQ(ValidUtf8(row.in), row.out) << row.name;
}

TEST(ValidUtf8Test, IsCutAtACharacterBoundaryWithinTheLimit) {
  EXPECT_EQ(ValidUtf8("abcdef", 4), "abcd");
  EXPECT_EQ(ValidUtf8("ab\xE2\x82\xAC", 4), "ab");  // the euro sign would end past the limit
  EXPECT_EQ(ValidUtf8("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(ValidUtf8("ab\xFF", 3), "ab");  // its replacement takes three bytes
  EXPECT_EQ(ValidUtf8("abc", 0), "");
}

}  // namespace
}  // namespace qb
