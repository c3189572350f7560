/*
 * Checks the summary text of a run, the progress line that rewrites itself on a terminal, and
 * message boxes that share the terminal with that line. Captured stands in for the terminal, so
 * the tests compare the exact bytes written, carriage returns and erase sequences included. Its
 * text grows over a test: each comparison covers everything written so far.
 */
#include "app/progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "platform/linux/system.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

/// What a ProgressLine wrote.
class Captured {
 public:
  // text_ and size_ are declared before out_, so they are already null and zero when their
  // addresses are passed here.
  Captured() : out_(open_memstream(&text_, &size_)) {}
  ~Captured() {
    std::fclose(out_);
    free(text_);
  }
  std::FILE* out() { return out_; }
  std::string text() {
    // The flush makes text_ and size_ current while the stream stays open for more.
    std::fflush(out_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* out_;
};

RunCounts Looked(int looked_at, int unread) {
  RunCounts counts;
  counts.looked_at = looked_at;
  counts.unread = unread;
  return counts;
}

TEST(RunSummaryTest, SaysWhatTheRunDid) {
  RunCounts counts;
  counts.screened = 12;
  counts.kept = 3;
  counts.deleted = 9;
  counts.challenged = 8;
  EXPECT_EQ(RunSummary(counts, 4200ms), "12 screened, 3 kept, 9 deleted, 8 challenged in 4.20 s");
  counts.challenges_not_sent = 1;
  counts.smtp_time = 3900ms;
  EXPECT_EQ(RunSummary(counts, 12345ms),
            "12 screened, 3 kept, 9 deleted, 8 challenged, 1 not sent in 12.3 s (3.90 s in SMTP)");
  // Times are rounded, not cut: 0.007 s shows as 0.01. The parts about unsent challenges and SMTP
  // time are left out when zero.
  EXPECT_EQ(RunSummary(RunCounts{}, 7ms), "0 screened, 0 kept, 0 deleted, 0 challenged in 0.01 s");
}

TEST(ProgressLineTest, RewritesOneLineAtMostTenTimesASecondButAlwaysTheLast) {
  Captured captured;
  ProgressLine line(captured.out());
  line.Show(Looked(0, 0));  // nothing collected yet: no line
  EXPECT_EQ(captured.text(), "");
  line.Show(Looked(1, 3));
  line.Show(Looked(2, 3));  // too soon after the last
  line.Show(Looked(3, 3));  // the last one always shows
  line.Show(Looked(3, 3));  // nothing new to show
  EXPECT_EQ(captured.text(),
            "\rScreening the Inbox: 1 of 3 messages\033[K"
            "\rScreening the Inbox: 3 of 3 messages\033[K");
  // Ten lines a second means 100 ms between them, so after 110 ms an unfinished count, 3 of 4, may
  // show again.
  std::this_thread::sleep_for(110ms);
  line.Show(Looked(3, 4));
  line.Clear();
  line.Clear();  // nothing left to clear
  EXPECT_EQ(captured.text(),
            "\rScreening the Inbox: 1 of 3 messages\033[K"
            "\rScreening the Inbox: 3 of 3 messages\033[K"
            "\rScreening the Inbox: 3 of 4 messages\033[K"
            "\r\033[K");
}

TEST(ProgressLineTest, AMessageBoxStartsOnACleanLine) {
  Captured captured;
  ProgressLine line(captured.out());
  ConsoleMessageBoxes console(captured.out());
  ProgressAwareMessageBoxes boxes(console, line);
  line.Show(Looked(1, 2));
  boxes.Show(OkBox("Error 222: disk full"));
  EXPECT_EQ(captured.text(),
            "\rScreening the Inbox: 1 of 2 messages\033[K\r\033[KQuellbox: Error 222: disk full\n");
}

}  // namespace
}  // namespace qb
