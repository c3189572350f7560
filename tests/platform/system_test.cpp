/*
 * Exercises the Linux services against the real system: child processes, the process environment,
 * the wall clock and a temporary stream. Launcher tests judge a program by its exit code, its time
 * limit or the signal that ended it. Several tests change state of the whole process, such as the
 * signal mask, HOME or TZ, so the order of setting, calling and restoring matters.
 */
#include "platform/linux/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "settings/new_id.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

TEST(SystemProcessLauncherTest, GivesTheExitCode) {
  SystemProcessLauncher launcher;
  EXPECT_EQ(launcher.RunAndWait({"true"}, 5s).value(), 0);
  EXPECT_EQ(launcher.RunAndWait({"sh", "-c", "exit 3"}, 5s).value(), 3);
}

TEST(SystemProcessLauncherTest, PassesEachArgumentWholeWithoutAShell) {
  SystemProcessLauncher launcher;
  // With a shell, the semicolon would run a second command and exit 0.
  EXPECT_EQ(launcher.RunAndWait({"test", "a b; exit 0", "=", "a b; exit 0"}, 5s).value(), 0);
  EXPECT_EQ(launcher.RunAndWait({"test", "$HOME", "=", "literal"}, 5s).value(), 1);
}

TEST(SystemProcessLauncherTest, StopsWaitingAtTheLimitAndLeavesTheProgramRunning) {
  SystemProcessLauncher launcher;
  const auto started = std::chrono::steady_clock::now();
  // Reaching the limit is a successful result holding kStillRunning, not a failure. The program
  // sleeps for 2 s, so returning in less shows that the launcher did not wait for its end.
  EXPECT_EQ(launcher.RunAndWait({"sleep", "2"}, 100ms).value(), kStillRunning);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(SystemProcessLauncherTest, AProgramThatCannotStartIsAFailure) {
  SystemProcessLauncher launcher;
  const auto r = launcher.RunAndWait({"/no/such/editor", "file"}, 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.description(), HasSubstr("/no/such/editor"));
  // An empty argument list names no program, and must give a failure too.
  EXPECT_FALSE(launcher.RunAndWait({}, 1s).ok());
}

TEST(SystemProcessLauncherTest, TheProgramGetsSignalsTheHostBlocks) {
  // A host that reads SIGINT and SIGTERM through a signalfd keeps them
  // blocked; the editor it starts must still be stoppable by them.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  // A blocked signal mask is inherited through fork and exec, so the child would start with
  // SIGTERM blocked unless the launcher resets it.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &previous), 0);
  SystemProcessLauncher launcher;
  // The shell signals itself. Were SIGTERM still blocked, it would carry on to "exit 0" and the
  // result would be 0.
  const auto r = launcher.RunAndWait({"sh", "-c", "kill -TERM $$; exit 0"}, 5s);
  // Restored before the check, so that later tests do not run with SIGTERM blocked.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Death by a signal is reported as a shell does it, 128 plus the number: 143 for SIGTERM, which
  // is 15. A failed launch gives -1 and cannot be mistaken for it.
  EXPECT_EQ(r.ValueOr(-1), 128 + SIGTERM);
}

TEST(SystemGuidSourceTest, MakesVersionFourIdentifiers) {
  SystemGuidSource source;
  const Guid a = source.NewGuid().value();
  const Guid b = source.NewGuid().value();
  // The top four bits of data3 hold the version, and the top two bits of data4[0] the variant,
  // binary 10, hence 2.
  EXPECT_EQ(a.data3 >> 12, 4);
  EXPECT_EQ(a.data4[0] >> 6, 2);
  EXPECT_NE(NEWID::Text(a), NEWID::Text(b));
  EXPECT_THAT(NEWID::Text(a), MatchesRegex("[0-9A-F]{32}"));
}

TEST(SystemEnvironmentTest, HomeFallsBackToThePasswordDatabase) {
  SystemEnvironment env;
  const std::string saved = env.Get("HOME");
  ::setenv("HOME", "/home/elsewhere", 1);
  EXPECT_EQ(env.HomePath(), "/home/elsewhere");
  ::setenv("HOME", "", 1);
  // An empty HOME counts as not set. The fallback depends on the account running the test, so only
  // its presence is checked.
  EXPECT_FALSE(env.HomePath().empty());
  ::setenv("HOME", saved.c_str(), 1);
}

TEST(SystemClockTest, NowIsLocalWallClockTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  SystemClock clock;
  const auto now = clock.Now();
  // With TZ set to UTC, local time equals the system clock's count since the epoch, so the count
  // can be relabelled as local seconds. Two seconds of slack cover the truncation and the time
  // between the two readings.
  const auto expected = std::chrono::local_seconds{
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())};
  EXPECT_LE(std::chrono::abs(now - expected), 2s);
}

TEST(ConsoleMessageBoxesTest, PrintsAndTakesTheDefaultButton) {
  std::FILE* out = std::tmpfile();
  ConsoleMessageBoxes boxes(out);
  MessageBoxRequest box;
  box.text = "This will permanently delete this day's log!";
  box.title = "WARNING";
  box.buttons = MessageButtons::kYesNo;
  // Buttons count from zero: in a yes/no box 1 picks No and 0 picks Yes.
  box.default_button = 1;
  EXPECT_EQ(boxes.Show(box), MessageAnswer::kNo);
  box.default_button = 0;
  EXPECT_EQ(boxes.Show(box), MessageAnswer::kYes);
  EXPECT_EQ(boxes.Show(OkBox("Error 2: x", "")), MessageAnswer::kOk);

  // The same stream was just written; C requires repositioning before reading from it, and the
  // text must be read from its start.
  std::rewind(out);
  char buffer[512] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buffer, n),
            "WARNING: This will permanently delete this day's log!\n"
            "WARNING: This will permanently delete this day's log!\n"
            "Quellbox: Error 2: x\n");
}

}  // namespace
}  // namespace qb
