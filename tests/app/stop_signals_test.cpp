#include "app/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

namespace qb {
namespace {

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

}  // namespace
}  // namespace qb
