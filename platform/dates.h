// Dates as the user reads and writes them: the short date of the user's
// LC_TIME locale with the year always in four digits, and the general date
// (short date, a blank, the locale's time).  What is written with
// FormatShortDate is read back by ParseShortDate.
//
// These use the process's LC_TIME locale; programs call
// setlocale(LC_ALL, "") once at start.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace qb {

/// The strftime format of the short date: the locale's D_FMT with "%y"
/// widened to "%Y" ("%m/%d/%y" becomes "%m/%d/%Y").
std::string ShortDateFormat();

/// `date` in the short date format, for example "03/14/2003".
std::string FormatShortDate(Date date);

/// `time` as short date, a blank, and the locale's time format.
std::string FormatGeneralDate(LocalTime time);

/// Reads a short date written by FormatShortDate.  Only a text that the
/// format consumes whole and that names a real calendar day counts.
std::optional<Date> ParseShortDate(std::string_view text);

/// Reads an ISO 8601 calendar date, "2003-03-14": four digits, "-", two,
/// "-", two, and nothing else, naming a real calendar day.
std::optional<Date> ParseIsoDate(std::string_view text);

/// Adds (or with a negative count subtracts) whole days.
Date AddDays(Date date, int days);

/// "M-D-YYYY": month and day without leading zeros, the year in four
/// digits, as archived file names carry them.
std::string ArchiveDateText(Date date);

/// How the day of the month is written in an RFC 5322 date.
enum class DayDigits {
  kAsNeeded,  ///< "4 Mar"
  kTwo,       ///< "04 Mar", as the mail library writes its dates
};

/// "Tue, 14 Mar 2023 09:12:40 +0100": the local time `when` in the form
/// of RFC 5322, with English day and month names whatever the locale.
std::string Rfc5322Date(std::time_t when, DayDigits day = DayDigits::kAsNeeded);

}  // namespace qb
