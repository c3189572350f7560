// The real program where two of them meet one Inbox, and where the disk
// will not take what it writes.  (bench/faults drives the same faults, and
// kill -9, at full size.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "platform/file_locks.h"
#include "platform/text_files.h"
#include "tests/e2e/quellbox_user.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string StrangerName(int i) { return "17000002" + std::to_string(10 + i) + ".M" + std::to_string(i) + "P1.mx"; }
std::string StrangerMail(int i) {
  const std::string n = std::to_string(i);
  return "From: Stranger " + n + " <stranger" + n + "@example.net>\r\nTo: Jane Doe <me@example.com>\r\n"
         "Subject: Offer " + n + "\r\nDate: Thu, 16 Mar 2023 09:00:00 +0000\r\nMessage-ID: <" + n +
         "@example.net>\r\n\r\nHello.\r\n";
}

/// How many challenges each address got.
std::map<std::string, int> ChallengesBySender(const testsupport::SmtpSink& sink) {
  std::map<std::string, int> count;
  for (const auto& message : sink.Received()) {
    if (message.data.find("Subject: -=CONFIRM") != std::string::npos) ++count[message.rcpt_to.at(0)];
  }
  return count;
}

/// Whether every line of `text` ends in CR LF, the last included.
bool WholeLines(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos || end == at || text[end - 1] != '\r') return false;
    at = end + 1;
  }
  return true;
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings("");
    user.RegisterAndSetUp(sink.server());
  }
  void Deliver(int count) {
    for (int i = 1; i <= count; ++i) user.Deliver("new", StrangerName(i), StrangerMail(i));
  }
  std::string ScreeningLock() const { return user.Home("Quellbox_Files/.quellbox-screening.lock"); }

  testsupport::SmtpSink::Options SlowServer() {
    testsupport::SmtpSink::Options slow;
    slow.stall_data_seconds = 0.2;
    return slow;
  }
  testsupport::SmtpSink sink{SlowServer()};
  QuellboxUser user;
};

TEST_F(FaultsTest, TwoRunsAtOnceTakeTurnsAndChallengeEachSenderOnce) {
  Deliver(12);
  Running first = user.Start({"run", "--summary"});
  Running second = user.Start({"run", "--summary"});
  const Ran one = first.Wait(120s);
  const Ran two = second.Wait(120s);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(two.status, 0) << two.err;

  const auto challenges = ChallengesBySender(sink);
  EXPECT_EQ(challenges.size(), 12u);
  for (const auto& [sender, count] : challenges) EXPECT_EQ(count, 1) << sender;
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ::testing::SizeIs(12));
  // Each message was screened by one run only.
  const std::vector<std::string> log = user.LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), " |++ Message Deleted. "), 12);
}

TEST_F(FaultsTest, ARunThatFindsAnotherRunningWaitsABoundedTimeThenSaysSoInOneLine) {
  Deliver(1);
  FlockFileLocks other;
  auto held = other.Acquire(ScreeningLock(), 0ms);
  ASSERT_TRUE(held.ok()) << held.description();

  const Ran gave_up = user.Run({"run", "--wait", "1"});
  EXPECT_EQ(gave_up.status, 1);
  EXPECT_EQ(gave_up.err,
            "quellbox: another Quellbox program is screening this Inbox; it still was after 1 second, so this run "
            "did not start\n");
  EXPECT_THAT(user.Names("Maildir/new"), ::testing::SizeIs(1));

  // Let go while it waits: it runs.
  Running waiting = user.Start({"run", "--summary"});
  std::this_thread::sleep_for(1500ms);
  held.value().reset();
  const Ran ran = waiting.Wait(60s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.err, HasSubstr("1 challenged"));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());

  EXPECT_NE(user.Run({"run", "--wait", "soon"}).status, 0);
}

TEST_F(FaultsTest, WatchTriesAgainAtTheNextArrivalWhenAnotherRunHeldTheInbox) {
  FlockFileLocks other;
  auto held = other.Acquire(ScreeningLock(), 0ms);
  ASSERT_TRUE(held.ok()) << held.description();
  Running watch = user.Start({"watch"});
  ASSERT_TRUE(watch.WaitForErr("quellbox: watching", 20s));
  user.Deliver("new", StrangerName(1), StrangerMail(1));
  std::this_thread::sleep_for(2s);
  EXPECT_THAT(user.Names("Maildir/new"), ::testing::SizeIs(1));  // the other program's to screen

  held.value().reset();
  user.Deliver("new", StrangerName(2), StrangerMail(2));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!user.Names("Maildir/new").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  watch.Signal(SIGTERM);
  const Ran ran = watch.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ChallengesBySender(sink).size(), 2u);
}

TEST_F(FaultsTest, AFileSizeLimitIsReportedOnceAndLeavesEveryFileWholeLines) {
  // A log already near the limit: the run's writes to it fail part way.
  const std::string log = user.Home("Quellbox_Files/Logs/log.txt");
  ASSERT_EQ(user.Run({"run"}).status, 0);  // makes the log
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "==|03/16/2023 09:00:00 |++ an earlier line of the day, number " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(files::Append(log, filler, files::IfMissing::kFail));
  Deliver(6);

  // The program, not this test, must ignore SIGXFSZ: the limit is set
  // for the child only while it starts, with the signal's default action.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = files::ReadAll(log).value().size() + 600;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  Running limited = user.Start({"run", "--summary"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  const Ran ran = limited.Wait(120s);

  EXPECT_EQ(ran.status, 0) << ran.err;
  // Neither challenged nor moved while the log could not say why.
  EXPECT_THAT(ran.err, HasSubstr("0 deleted, 0 challenged"));
  const std::regex failure("LogData 3: An error occurred while attempting to write the log file\\. ");
  EXPECT_EQ(std::distance(std::sregex_iterator(ran.err.begin(), ran.err.end(), failure), std::sregex_iterator()), 1)
      << ran.err;
  for (const char* file : {"Quellbox_Files/Logs/log.txt", "Quellbox_Files/Logs/processed.dat",
                           "Quellbox_Files/Sentlog.txt"}) {
    EXPECT_TRUE(WholeLines(user.Read(file))) << file << ":\n" << user.Read(file);
  }
  // With room again, the next run challenges and moves them.
  const Ran again = user.Run({"run", "--summary"});
  EXPECT_THAT(again.err, HasSubstr("6 deleted, 6 challenged")) << again.err;
  EXPECT_EQ(ChallengesBySender(sink).size(), 6u);
  for (const auto& [sender, count] : ChallengesBySender(sink)) EXPECT_EQ(count, 1) << sender;
}

}  // namespace
}  // namespace qb::e2e
