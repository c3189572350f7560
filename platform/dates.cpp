/*
 * Turns dates into text and back, in the locale's form for the user and in fixed forms for ISO
 * input, archive names and mail headers. Locale output goes through a std::tm filled from the
 * calendar value and then strftime. Writing and parsing a short date both ask for the format anew
 * on each call, so a text reads back only while LC_TIME stays the same in between. Parsers answer
 * nullopt for text they refuse.
 */
#include "platform/dates.h"

#include <langinfo.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace qb {
namespace {

std::string Widen(std::string format) {
  // Steps over two characters at a time, so the second "%" of a literal "%%" is not taken for the
  // start of a conversion: "%%y" stays as it is.
  for (std::size_t at = 0; (at = format.find('%', at)) != std::string::npos; at += 2) {
    if (at + 1 >= format.size()) break;
    char& conversion = format[at + 1];
    if (conversion == 'y') {
      conversion = 'Y';
    } else if (conversion == 'D') {
      format.replace(at, 2, "%m/%d/%Y");
      // The replacement is eight characters long: six here and two from the loop step go past it.
      at += 6;
    }
  }
  return format;
}

// Splits the local time by plain calendar arithmetic, with no time zone conversion; sys_days
// serves only as a day count.
std::tm TmOf(LocalTime time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day ymd{sys_days{day.time_since_epoch()}};
  const hh_mm_ss hms{time - day};
  std::tm tm{};
  tm.tm_year = int(ymd.year()) - 1900;
  tm.tm_mon = int(unsigned(ymd.month())) - 1;
  tm.tm_mday = int(unsigned(ymd.day()));
  tm.tm_hour = int(hms.hours().count());
  tm.tm_min = int(hms.minutes().count());
  tm.tm_sec = int(hms.seconds().count());
  tm.tm_wday = int(weekday{sys_days{day.time_since_epoch()}}.c_encoding());
  const auto jan1 = sys_days{ymd.year() / January / 1};
  tm.tm_yday = int((sys_days{day.time_since_epoch()} - jan1).count());
  // Negative means that it is not known whether daylight saving time applies.
  tm.tm_isdst = -1;
  return tm;
}

std::string Strftime(const std::string& format, const std::tm& tm) {
  if (format.empty()) return {};
  char buffer[256];
  // The format is the locale's own date or time format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
#pragma GCC diagnostic pop
  // strftime returns 0 when the text does not fit, which gives an empty string here.
  return std::string(buffer, n);
}

LocalTime MidnightOf(Date date) {
  return LocalTime{std::chrono::sys_days{date}.time_since_epoch()};
}

}  // namespace

std::string ShortDateFormat() { return Widen(nl_langinfo(D_FMT)); }

std::string FormatShortDate(Date date) { return Strftime(ShortDateFormat(), TmOf(MidnightOf(date))); }

std::string FormatGeneralDate(LocalTime time) {
  const std::tm tm = TmOf(time);
  return Strftime(ShortDateFormat(), tm) + " " + Strftime(nl_langinfo(T_FMT), tm);
}

std::optional<Date> ParseShortDate(std::string_view text) {
  const std::string input(text);
  std::tm tm{};
  // A zeroed tm has day 0, which is no calendar day; a format that sets no day then gives the
  // first.
  tm.tm_mday = 1;
  const char* end = strptime(input.c_str(), ShortDateFormat().c_str(), &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const Date date{std::chrono::year{tm.tm_year + 1900},
                  std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                  std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  // Refuses days the month lacks, such as 30 February, which strptime lets through.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Date> ParseIsoDate(std::string_view text) {
  // The fixed length also keeps every index used below within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto number = [text](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  const Date date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                  std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

Date AddDays(Date date, int days) {
  // Counting in days carries over month and year ends: 2003-02-27 plus 2 is 2003-03-01.
  return Date{std::chrono::sys_days{date} + std::chrono::days{days}};
}

std::string ArchiveDateText(Date date) {
  char text[32];
  std::snprintf(text, sizeof text, "%u-%u-%04d", unsigned(date.month()), unsigned(date.day()),
                int(date.year()));
  return text;
}

std::string Rfc5322Date(std::time_t when, DayDigits day) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&when, &tm);
  const long offset_minutes = tm.tm_gmtoff / 60;
  // The sign is written apart, so the remainder must not be negative: -12600 seconds are -210
  // minutes, written "-0330".
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text,
                day == DayDigits::kTwo ? "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld"
                                       : "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld",
                kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace qb
