/*
 * Answers how recently and how often challenges went out by reading the send log afresh for each
 * question and splitting it into lines, each giving an address and perhaps a time. Nothing is kept
 * between calls, so every answer costs a pass over the whole log. A missing log reads as empty
 * text and yields no time or a count of zero, while a failed read goes back to the caller.
 */
#include "mail/challenge_history.h"

#include <cstdio>
#include <vector>

#include "mail/challenge.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// The address is a view, not a copy: use it only while the line it was read from lives.
struct SentLine {
  std::string_view address;
  std::optional<LocalTime> time;
};

SentLine ReadLine(std::string_view line) {
  const std::size_t tab = line.find('\t');
  // Without a tab, find gives npos and substr takes the whole line, so an address-only line still
  // yields its address, with no time.
  SentLine sent{TrimBlanks(line.substr(0, tab)), std::nullopt};
  if (tab != std::string_view::npos) {
    std::string_view rest = line.substr(tab + 1);
    sent.time = ParseRecordTime(rest.substr(0, rest.find('\t')));
  }
  return sent;
}

// The send log's text; empty when there is none.
Result<std::string> SendLogText(Context& ctx) {
  if (IsUnset(ctx.Settings.user_files_folder)) return std::string();
  const std::string path = files::JoinPath(ctx.Settings.user_files_folder, kSendLogName);
  if (!files::Exists(path)) return std::string();
  return files::ReadAll(path);
}

}  // namespace

std::string FormatRecordTime(LocalTime time) {
  // Floor, not truncation: one second before midnight of 1970-01-01 belongs to the day before, as
  // 23:59:59, and the clock part never goes negative.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

std::optional<LocalTime> ParseRecordTime(std::string_view text) {
  text = TrimBlanks(text, " \r\n");
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      // One non-digit makes the whole field -1, which the range checks below refuse; signs and
      // blanks inside a field therefore fail too.
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches what the digit checks let through, such as month 13 or 2003-02-29, before the date is
  // turned into days.
  if (!date.ok()) return std::nullopt;
  return LocalTime{std::chrono::local_days{date}.time_since_epoch()} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

Result<std::optional<LocalTime>> LastChallengeTo(Context& ctx, std::string_view address) {
  Result<std::string> text = SendLogText(ctx);
  if (!text.ok()) return text.failure();
  std::optional<LocalTime> last;
  for (const std::string& line : files::SplitLines(text.value())) {
    const SentLine sent = ReadLine(line);
    // The latest time wins, not the last line, so lines out of order do no harm.
    if (sent.time && EqualsIgnoringCase(sent.address, address) && (!last || *sent.time > *last)) {
      last = sent.time;
    }
  }
  return last;
}

Result<std::size_t> ChallengesSince(Context& ctx, LocalTime since) {
  Result<std::string> text = SendLogText(ctx);
  if (!text.ok()) return text.failure();
  std::size_t count = 0;
  for (const std::string& line : files::SplitLines(text.value())) {
    const SentLine sent = ReadLine(line);
    if (sent.time && *sent.time >= since) ++count;
  }
  return count;
}

}  // namespace qb
