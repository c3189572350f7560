/*
 * Runs small programs, mostly shell one-liners, through SystemProcessLauncher and checks what
 * comes back: output, exit code and truncation on success, a description and a kind on failure. A
 * program that ran and exited with a nonzero code is still a success; one that could not start or
 * overran its time is a failure. Where a command leaves a child behind, the shell writes the
 * child's process number to a file in a temporary directory, and the helpers then watch /proc
 * until that process is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "platform/linux/system.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Far more than these commands print, so a test using it does not meet the byte limit.
constexpr std::size_t kPlenty = 64 * 1024;

// Whether a process still runs (a zombie waiting for its reaper does not).
bool Running(const std::string& pid_text) {
  // The line begins with the process number, the name in parentheses and the state letter. Reading
  // by blanks works for a name without blanks, such as sleep. A file that cannot be opened means
  // the process is gone.
  std::ifstream stat("/proc/" + pid_text + "/stat");
  std::string pid, name, state;
  if (!(stat >> pid >> name >> state)) return false;
  return state != "Z" && state != "X";
}

// A killed process takes a moment to die: whether it is still running after
// a generous wait.
bool StillRunningAfterAWhile(const std::string& pid_text) {
  // At most 250 waits of 20 ms, 5 seconds in all, and less once the process is gone. That is well
  // short of the children's 30-second sleep, so one found gone was ended and did not run out by
  // itself.
  for (int i = 0; i < 250 && Running(pid_text); ++i) std::this_thread::sleep_for(20ms);
  return Running(pid_text);
}

TEST(RunAndCaptureTest, KeepsWhatTheProgramPrintsAndItsExitCode) {
  SystemProcessLauncher launcher;
  auto run = launcher.RunAndCapture({"sh", "-c", "printf 'secret\\nsecond line'; exit 4"}, 10s, kPlenty,
                                    CapturedStreams::kOutput);
  ASSERT_TRUE(run.ok()) << run.description();
  EXPECT_EQ(run.value().output, "secret\nsecond line");
  EXPECT_EQ(run.value().exit_code, 4);
  EXPECT_FALSE(run.value().truncated);
}

TEST(RunAndCaptureTest, CapturesStandardErrorOnlyWhenAsked) {
  SystemProcessLauncher launcher;
  const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
  EXPECT_EQ(launcher.RunAndCapture({"sh", "-c", "echo out; echo err >/dev/null"}, 10s, kPlenty,
                                   CapturedStreams::kOutput).value().output,
            "out\n");
  EXPECT_EQ(launcher.RunAndCapture(both, 10s, kPlenty, CapturedStreams::kOutputAndErrors).value().output,
            "out\nerr\n");
}

TEST(RunAndCaptureTest, PassesArgumentsWholeWithoutAShellAndGivesNoInput) {
  SystemProcessLauncher launcher;
  // A shell would expand $HOME and run the echo as a second command.
  EXPECT_EQ(launcher.RunAndCapture({"printf", "%s", "$HOME; echo x"}, 10s, kPlenty, CapturedStreams::kOutput)
                .value()
                .output,
            "$HOME; echo x");
  // Standard input is empty, so a program reading it ends at once.
  auto cat = launcher.RunAndCapture({"cat"}, 10s, kPlenty, CapturedStreams::kOutput);
  ASSERT_TRUE(cat.ok());
  EXPECT_EQ(cat.value().output, "");
  EXPECT_EQ(cat.value().exit_code, 0);
}

TEST(RunAndCaptureTest, KeepsOnlyTheBytesAskedForAndStillLetsTheProgramFinish) {
  SystemProcessLauncher launcher;
  // A million bytes are more than a pipe holds, so the launcher has to go on reading after the 10
  // bytes it keeps. If it stopped, tr would block on the full pipe and the run would end at the
  // time limit.
  auto run = launcher.RunAndCapture({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x; exit 0"}, 30s, 10,
                                    CapturedStreams::kOutput);
  ASSERT_TRUE(run.ok()) << run.description();
  EXPECT_EQ(run.value().output, "xxxxxxxxxx");
  EXPECT_TRUE(run.value().truncated);
  EXPECT_EQ(run.value().exit_code, 0);
}

TEST(RunAndCaptureTest, AProgramPastItsLimitIsStoppedWithWhatItStarted) {
  fakes::TempDir dir;
  const std::string pid_file = dir / "child.pid";
  SystemProcessLauncher launcher;
  // The shell waits for its background sleep, so both are running when the 500 ms are over;
  // stopping the shell alone would leave the sleep behind.
  auto run = launcher.RunAndCapture({"sh", "-c", "sleep 30 & echo $! > " + pid_file + "; wait"}, 500ms, kPlenty,
                                    CapturedStreams::kOutput);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.description(), "sh did not finish within 0.5 seconds and was stopped");
  const auto child = files::ReadFirstLine(pid_file);
  ASSERT_TRUE(child.ok());
  EXPECT_FALSE(StillRunningAfterAWhile(child.value()));
}

TEST(RunAndCaptureTest, AProgramThatIgnoresTheStopRequestIsKilled) {
  SystemProcessLauncher launcher;
  // An ignored signal stays ignored in programs started afterwards, so the sleep does not react to
  // SIGTERM either.
  auto run = launcher.RunAndCapture({"sh", "-c", "trap '' TERM; sleep 30"}, 200ms, kPlenty,
                                    CapturedStreams::kOutput);
  ASSERT_FALSE(run.ok());
  EXPECT_THAT(run.description(), HasSubstr("did not finish"));
}

TEST(RunAndCaptureTest, AChildLeftBehindDoesNotHoldTheCallerAndIsEnded) {
  fakes::TempDir dir;
  const std::string pid_file = dir / "child.pid";
  SystemProcessLauncher launcher;
  // The sleep inherits the output pipe and holds it open after the shell has exited. Waiting for
  // the end of the output would take longer than the 20 seconds allowed, so the run has to end
  // with the shell itself.
  auto run = launcher.RunAndCapture({"sh", "-c", "sleep 30 & echo $! > " + pid_file + "; echo done"}, 20s, kPlenty,
                                    CapturedStreams::kOutput);
  ASSERT_TRUE(run.ok()) << run.description();
  EXPECT_EQ(run.value().output, "done\n");
  EXPECT_FALSE(StillRunningAfterAWhile(files::ReadFirstLine(pid_file).value()));
}

TEST(RunAndCaptureTest, SignalsTheCallerBlocksAreNotBlockedInTheProgram) {
  sigset_t term, saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A signal mask is inherited by a started program. Left in place, it would keep the shell's own
  // SIGTERM pending, and "survived" would be printed.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &saved), 0);
  SystemProcessLauncher launcher;
  auto run = launcher.RunAndCapture({"sh", "-c", "kill -TERM $$; echo survived"}, 10s, kPlenty,
                                    CapturedStreams::kOutput);
  // Restored before the assertions, since a failing ASSERT returns at once and would leave SIGTERM
  // blocked for later tests.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.value().exit_code, 128 + SIGTERM);
  EXPECT_EQ(run.value().output, "");
}

TEST(RunAndCaptureTest, AProgramThatCannotStartIsAFailure) {
  SystemProcessLauncher launcher;
  auto run = launcher.RunAndCapture({"/no/such/fetcher", "inbox"}, 1s, kPlenty, CapturedStreams::kOutput);
  ASSERT_FALSE(run.ok());
  EXPECT_THAT(run.description(), HasSubstr("/no/such/fetcher"));
  // An empty argument list names no program and has to come back as a failure too.
  EXPECT_FALSE(launcher.RunAndCapture({}, 1s, kPlenty, CapturedStreams::kOutput).ok());
}

// What the caller may do about a program that did not run depends on why:
// a missing one will not appear by trying again, a slow one may finish.
TEST(ProcessFailureKindTest, AMissingProgramIsNotFoundATimeOutTemporaryAndTheRestPermanent) {
  fakes::TempDir dir;
  const std::string not_executable = dir / "script";
  ASSERT_TRUE(files::ReplaceAtomically(not_executable, "#!/bin/sh\nexit 0\n").ok());  // private: 0600
  SystemProcessLauncher launcher;
  struct Row {
    std::vector<std::string> argv;
    FailureKind kind;
  };
  // The first two do not exist, one given by path and one looked up on PATH. The last two exist
  // but cannot be executed, so trying again would not help.
  const Row rows[] = {
      {{"/no/such/editor", "file"}, FailureKind::kNotFound},
      {{"no-such-program-on-the-path"}, FailureKind::kNotFound},
      {{not_executable}, FailureKind::kPermanent},
      {{dir.path()}, FailureKind::kPermanent},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argv.front());
    EXPECT_EQ(launcher.RunAndWait(row.argv, 1s).kind(), row.kind);
    EXPECT_EQ(launcher.RunAndCapture(row.argv, 1s, kPlenty, CapturedStreams::kOutput).kind(), row.kind);
  }
  EXPECT_EQ(launcher.RunAndCapture({"sleep", "30"}, 200ms, kPlenty, CapturedStreams::kOutput).kind(),
            FailureKind::kTemporary);
}

}  // namespace
}  // namespace qb
