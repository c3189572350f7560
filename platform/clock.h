// The clock: the local wall-clock time for dates in files and log lines,
// and a monotonic clock for measuring elapsed time (batch deadlines).
#pragma once

#include <chrono>

namespace qb {

/// Local wall-clock time, to the second.
using LocalTime = std::chrono::local_seconds;
/// A calendar date (no time of day).
using Date = std::chrono::year_month_day;

class Clock {
 public:
  virtual ~Clock() = default;
  /// The local date and time now.
  virtual LocalTime Now() = 0;
  /// A monotonic instant; only differences between two readings mean anything.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;

  /// Today's local date.
  Date Today() { return DateOf(Now()); }

  static Date DateOf(LocalTime t) {
    return Date{std::chrono::sys_days{std::chrono::floor<std::chrono::days>(t).time_since_epoch()}};
  }
};

}  // namespace qb
