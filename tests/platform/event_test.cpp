/*
 * Exercises the tie between an event and its subscriptions: Connect hands back a Subscription
 * whose lifetime keeps the handler attached, and Raise runs the handlers and returns a Status. The
 * cases cover either side ending first.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qb {
namespace {

TEST(EventTest, HandlersRunWhileSubscribed) {
  Event<int> event;
  std::vector<int> seen;
  {
    Subscription s = event.Connect([&](int v) {
      seen.push_back(v);
      return Status();
    });
    ASSERT_TRUE(event.Raise(1).ok());
    EXPECT_EQ(event.listener_count(), 1u);
  }
  // The subscription ended with the block above, so 2 finds no handler and is not recorded.
  ASSERT_TRUE(event.Raise(2).ok());
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_EQ(event.listener_count(), 0u);
}

TEST(EventTest, TheFirstUnhandledFailureReachesTheRaiser) {
  Event<> event;
  Subscription a = event.Connect([] { return Status(Fail("first")); });
  Subscription b = event.Connect([] { return Status(Fail("second")); });
  const Status s = event.Raise();
  EXPECT_EQ(s.description(), "first");
}

TEST(EventTest, AHandlerMayDisconnectWhileTheEventIsRaised) {
  Event<> event;
  int calls = 0;
  // Captured by reference, so the handler sees the subscription assigned after Connect returns and
  // can end it from inside its own call.
  std::optional<Subscription> self;
  self = event.Connect([&] {
    ++calls;
    self.reset();
    return Status();
  });
  event.Raise().Ignore();
  event.Raise().Ignore();
  EXPECT_EQ(calls, 1);
}

TEST(EventTest, ASubscriptionMayOutliveItsEvent) {
  Subscription s;
  {
    Event<> event;
    s = event.Connect([] { return Status(); });
  }
  s.Reset();  // must not touch the destroyed event
  EXPECT_FALSE(s.connected());
}

}  // namespace
}  // namespace qb
