// What a screening run shows the user: a progress line on a terminal, and
// a one-line summary at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/run_observer.h"
#include "platform/message_box.h"

namespace qb {

/// How a display of a run's progress keeps pace with it: the text
/// "Screening the Inbox: 350 of 1000 messages", due when its figures
/// change, at most ten times a second, and always when the last message is
/// reached.
class ProgressPace {
 public:
  /// The text to show now, or nothing when the display need not change.
  std::optional<std::string> Next(const RunCounts& counts);
  /// Forgets what was shown: the next figures are due at once.
  void Reset() { shown_ = false; }

 private:
  bool shown_ = false;
  int shown_done_ = 0, shown_unread_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

/// The progress on a terminal: one line, rewritten in place.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out) : out_(out) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(const RunCounts& counts);
  /// Erases the line, so that whatever is printed next starts on a clean
  /// line.  Nothing when no line is shown.
  void Clear();

 private:
  std::FILE* out_;
  ProgressPace pace_;
  bool shown_ = false;
};

/// "12 screened, 3 kept, 9 deleted, 8 challenged in 4.2 s (3.9 s in SMTP)";
/// challenges the server did not take follow the challenged ones
/// ("8 challenged, 1 not sent").
std::string RunSummary(const RunCounts& counts, std::chrono::steady_clock::duration elapsed);

/// Message boxes that clear the progress line before `inner` prints.
class ProgressAwareMessageBoxes final : public MessageBoxes {
 public:
  ProgressAwareMessageBoxes(MessageBoxes& inner, ProgressLine& line) : inner_(inner), line_(line) {}
  MessageAnswer Show(const MessageBoxRequest& box) override {
    line_.Clear();
    return inner_.Show(box);
  }

 private:
  MessageBoxes& inner_;
  ProgressLine& line_;
};

}  // namespace qb
