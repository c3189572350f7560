/*
 * Checks the conversions between dates and text against fixed examples: the locale's short form,
 * the ISO form, the archive form and the mail header form. Tests on the DatesTest fixture start
 * from the C locale, so their expected texts do not depend on the user's settings. The mail header
 * test stands apart from it and works through the TZ variable, which is shared by the whole
 * process and therefore has to be put back at the end.
 */
#include "platform/dates.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>

namespace qb {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

Date Ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DatesTest, TwoDigitYearsOfTheLocaleAreWidened) {
  // The C locale's D_FMT is "%m/%d/%y".
  EXPECT_EQ(ShortDateFormat(), "%m/%d/%Y");
  EXPECT_EQ(FormatShortDate(Ymd(2003, 3, 14)), "03/14/2003");
}

TEST_F(DatesTest, GeneralDateIsShortDateBlankTime) {
  // The day count since the epoch is taken over as local midnight without any zone conversion, so
  // the result reads 14:05:33 whatever TZ says.
  const LocalTime t = LocalTime{std::chrono::sys_days{Ymd(2003, 3, 14)}.time_since_epoch()} +
                      std::chrono::hours{14} + std::chrono::minutes{5} + std::chrono::seconds{33};
  EXPECT_EQ(FormatGeneralDate(t), "03/14/2003 14:05:33");
}

TEST_F(DatesTest, WrittenDatesReadBack) {
  for (const Date d : {Ymd(2003, 3, 14), Ymd(2004, 1, 5), Ymd(1999, 12, 31), Ymd(2024, 2, 29)}) {
    const auto back = ParseShortDate(FormatShortDate(d));
    ASSERT_TRUE(back.has_value()) << FormatShortDate(d);
    EXPECT_EQ(*back, d);
  }
}

TEST_F(DatesTest, OnlyWholeRealDatesCount) {
  struct Case {
    const char* text;
    bool counts;
  };
  const Case cases[] = {
      {"03/14/2003", true},
      {"3/4/2003", true},
      {"", false},
      {"WHITE LIST CREATED.", false},
      {"03/14/2003 junk", false},  // glibc would accept the prefix
      {"14/03/2003", false},       // no month 14
      {"02/30/2003", false},       // no such day
      {"03/14", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseShortDate(c.text).has_value(), c.counts) << '"' << c.text << '"';
  }
}

TEST_F(DatesTest, IsoDatesAreReadWholeAndReal) {
  EXPECT_EQ(ParseIsoDate("2003-03-14"), Ymd(2003, 3, 14));
  EXPECT_EQ(ParseIsoDate("2024-02-29"), Ymd(2024, 2, 29));
  // Each text breaks the ten-character shape or names a day that does not exist. "20O3" contains
  // the letter O, and "+003" keeps the right length with a sign that a lenient number parser would
  // take.
  for (const char* text : {"", "2003-3-14", "2003-03-14 ", "2003/03/14", "2003-02-30", "2003-13-01",
                           "20O3-03-14", "+003-03-14", "03/14/2003"}) {
    EXPECT_FALSE(ParseIsoDate(text).has_value()) << '"' << text << '"';
  }
}

TEST_F(DatesTest, ArchiveDatesHaveNoLeadingZeros) {
  EXPECT_EQ(ArchiveDateText(Ymd(2004, 1, 5)), "1-5-2004");
  EXPECT_EQ(ArchiveDateText(Ymd(2003, 3, 14)), "3-14-2003");
  EXPECT_EQ(ArchiveDateText(Ymd(2003, 12, 31)), "12-31-2003");
}

TEST_F(DatesTest, AddDaysCrossesMonthsAndYears) {
  EXPECT_EQ(AddDays(Ymd(2003, 3, 1), -1), Ymd(2003, 2, 28));
  EXPECT_EQ(AddDays(Ymd(2003, 12, 31), 1), Ymd(2004, 1, 1));
  EXPECT_EQ(AddDays(Ymd(2004, 2, 28), 1), Ymd(2004, 2, 29));
}

}  // namespace
TEST(Rfc5322DateTest, IsInEnglishWithTheZoneOffset) {
  const char* saved = getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv gave. Afterwards only the pointer's
  // being null matters, which tells an unset TZ from an empty one.
  const std::string previous = saved ? saved : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Berlin, without tzdata
  tzset();
  // 2023-03-14 08:12:40 UTC is 09:12:40 in Berlin (+0100); in summer +0200.
  EXPECT_EQ(Rfc5322Date(1678781560), "Tue, 14 Mar 2023 09:12:40 +0100");
  EXPECT_EQ(Rfc5322Date(1689321600), "Fri, 14 Jul 2023 10:00:00 +0200");
  setenv("TZ", "NST3:30NDT,M3.2.0,M11.1.0", 1);  // St. John's
  tzset();
  // Summer time there began on 12 March, so 08:12:40 UTC less 2:30 is 05:42:40.
  EXPECT_EQ(Rfc5322Date(1678781560), "Tue, 14 Mar 2023 05:42:40 -0230");
  // Early in the month: one digit, or two as the mail library writes it.
  EXPECT_EQ(Rfc5322Date(1677920000), "Sat, 4 Mar 2023 05:23:20 -0330");
  EXPECT_EQ(Rfc5322Date(1677920000, DayDigits::kTwo), "Sat, 04 Mar 2023 05:23:20 -0330");
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace qb
