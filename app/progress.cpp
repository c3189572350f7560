/*
 * Turns the counts of a run into text: ProgressPace decides whether a new progress text is due,
 * ProgressLine writes it over the last one, and RunSummary words the final result. Clear must come
 * before other output to the same terminal, or that would land on the progress line.
 */
#include "app/progress.h"

#include <algorithm>

namespace qb {
namespace {

std::string Seconds(std::chrono::steady_clock::duration duration) {
  const double seconds = std::chrono::duration<double>(duration).count();
  char text[32];
  // Times under ten seconds get two decimals, longer ones one: 4.237 gives 4.24 s and 12.34 gives
  // 12.3 s.
  std::snprintf(text, sizeof text, "%.*f s", seconds < 10 ? 2 : 1, seconds);
  return text;
}

}  // namespace

std::optional<std::string> ProgressPace::Next(const RunCounts& counts) {
  if (counts.unread == 0) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  // Messages looked at may outnumber those counted as unread; the cap keeps the text from saying
  // 11 of 10.
  const int done = std::min(counts.looked_at, counts.unread);
  if (shown_ && done == shown_done_ && counts.unread == shown_unread_) return std::nullopt;
  // The last message skips the 100 ms limit, so the line does not stop short of the total.
  if (shown_ && done < counts.unread && now - last_ < std::chrono::milliseconds(100)) return std::nullopt;
  last_ = now;
  shown_ = true;
  shown_done_ = done;
  shown_unread_ = counts.unread;
  return "Screening the Inbox: " + std::to_string(done) + " of " + std::to_string(counts.unread) +
         " messages";
}

void ProgressLine::Show(const RunCounts& counts) {
  const auto text = pace_.Next(counts);
  if (!text) return;
  shown_ = true;
  // Carriage return, the text, then erase what a longer line left.
  std::fprintf(out_, "\r%s\033[K", text->c_str());
  std::fflush(out_);
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
  // Without the reset, unchanged figures would not bring the erased line back.
  pace_.Reset();
}

std::string RunSummary(const RunCounts& counts, std::chrono::steady_clock::duration elapsed) {
  std::string text = std::to_string(counts.screened) + " screened, " + std::to_string(counts.kept) +
                     " kept, " + std::to_string(counts.deleted) + " deleted, " +
                     (counts.held > 0 ? std::to_string(counts.held) + " held, " : std::string()) +
                     std::to_string(counts.challenged) + " challenged";
  if (counts.challenges_not_sent > 0) {
    text += ", " + std::to_string(counts.challenges_not_sent) + " not sent";
  }
  text += " in " + Seconds(elapsed);
  if (counts.smtp_time > std::chrono::steady_clock::duration::zero()) {
    text += " (" + Seconds(counts.smtp_time) + " in SMTP)";
  }
  return text;
}

}  // namespace qb
