/*
 * Checks that StopSignals turns SIGINT and SIGTERM into something a program can poll and ask
 * about, and that it ends a program which ignores the request for too long. The first test signals
 * its own process; the other two fork, because the outcome they check is how a process ends.
 */
#include "app/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qb {
namespace {

// With a null new set, pthread_sigmask changes nothing and only reports the calling thread's mask.
bool Blocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(StopSignalsTest, ASignalBecomesAnEventInsteadOfEndingTheProcess) {
  {
    auto taken = StopSignals::Take();
    ASSERT_TRUE(taken.ok()) << taken.description();
    StopSignals& stop = *taken.value();
    EXPECT_FALSE(stop.Requested());
    EXPECT_EQ(stop.signal(), 0);

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    pollfd p{stop.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_TRUE(stop.Requested());
    ::kill(::getpid(), SIGINT);
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(stop.signal(), SIGTERM);  // the first one taken counts
    EXPECT_TRUE(Blocked(SIGINT));
  }
  // Afterwards the signals act as before, and nothing is left pending.
  EXPECT_FALSE(Blocked(SIGINT));
  EXPECT_FALSE(Blocked(SIGTERM));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGINT));
  EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

TEST(StopSignalsTest, AProgramStillBusyAfterTheGraceIsEndedAtOnce) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto taken = StopSignals::Take(std::chrono::milliseconds(200));
    // _exit keeps the forked child from running the exit handlers it shares with the test program;
    // a nonzero code tells the parent what went wrong.
    if (!taken.ok()) ::_exit(2);
    ::kill(::getpid(), SIGTERM);
    // Busy, never asking whether to stop: left alone it would end with 0.
    ::sleep(20);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // An ordinary exit with the code shells use for a signal: 128 + 15 = 143.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(StopSignalsTest, AProgramThatEndsInTimeEndsAsItChooses) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      // The inner block destroys the StopSignals first, since _exit runs no destructors.
      auto taken = StopSignals::Take();
      if (!taken.ok()) ::_exit(2);
      ::kill(::getpid(), SIGINT);
      pollfd p{taken.value()->fd(), POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1 || taken.value()->signal() != SIGINT) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qb
