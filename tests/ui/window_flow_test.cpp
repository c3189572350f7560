// The flow of modal windows handing over to one another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/window_world.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::StubForm;

// Two stub windows sharing one run record. The stubs keep a pointer to `runs`, so it is declared
// before them, and `flow` keeps the addresses of `a` and `b`, so a Flow has to stay where it was
// made.
struct Flow {
  Flow() {
    flow.Register(FormId::kBlackList, &a);
    flow.Register(FormId::kHelp, &b);
  }
  std::vector<std::string> runs;
  StubForm a{"a", &runs};
  StubForm b{"b", &runs};
  WindowFlow flow;
};

// Inside a modal loop ShowNext only notes the next window, so "a handed over" is recorded before b
// starts. When b's run ends, its callback comes first and the window b asked for second, giving
// "after b" and then "a again". The outer ShowModal returns once no window is left to show.
TEST(WindowFlowTest, AHandOverRunsAfterTheHiddenWindowsLoopAndTheCallerWaitsForTheChain) {
  Flow f;
  std::vector<std::string> order;
  f.a.actions = {[&] {
                   f.flow.Hide(FormId::kBlackList);
                   f.flow.ShowNext(FormId::kHelp, [&] { order.push_back("after b"); });
                   order.push_back("a handed over");
                 },
                 [&] { order.push_back("a again"); }};
  f.b.actions = {[&] {
    EXPECT_FALSE(f.flow.Visible(FormId::kBlackList));
    EXPECT_TRUE(f.flow.Visible(FormId::kHelp));
    f.flow.ShowNext(FormId::kBlackList);
  }};
  ASSERT_TRUE(f.flow.ShowModal(FormId::kBlackList).ok());
  EXPECT_THAT(f.runs, ElementsAre("a", "b", "a"));
  EXPECT_THAT(order, ElementsAre("a handed over", "after b", "a again"));
}

TEST(WindowFlowTest, AWindowShownOnTopRunsNestedWhileTheOtherStaysShown) {
  Flow f;
  f.a.actions = {[&] {
    ASSERT_TRUE(f.flow.ShowModal(FormId::kHelp).ok());
    // Checked inside a's own action, which shows that b's whole run is over before the inner
    // ShowModal returns.
    EXPECT_THAT(f.runs, ElementsAre("a", "b"));
    EXPECT_TRUE(f.flow.Visible(FormId::kBlackList));
  }};
  ASSERT_TRUE(f.flow.ShowModal(FormId::kBlackList).ok());
  EXPECT_THAT(f.runs, ElementsAre("a", "b"));
}

// The inner request for a succeeds without a run. A second run would put another "a" behind "b" in
// the record.
TEST(WindowFlowTest, AWindowWhoseLoopRunsFurtherOutIsNotRunAgain) {
  Flow f;
  f.a.actions = {[&] { ASSERT_TRUE(f.flow.ShowModal(FormId::kHelp).ok()); }};
  f.b.actions = {[&] { ASSERT_TRUE(f.flow.ShowModal(FormId::kBlackList).ok()); }};
  ASSERT_TRUE(f.flow.ShowModal(FormId::kBlackList).ok());
  EXPECT_THAT(f.runs, ElementsAre("a", "b"));
}

// Flow registers no log window. The failure comes back from the outer ShowModal, and the hand-over
// to b queued behind it is dropped, so "a" stays the sole run.
TEST(WindowFlowTest, AnUnregisteredWindowIsAFailureAndEndsTheChain) {
  Flow f;
  f.a.actions = {[&] {
    f.flow.ShowNext(FormId::kLog);
    f.flow.ShowNext(FormId::kHelp);
  }};
  Status s = f.flow.ShowModal(FormId::kBlackList);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.description(), "Cannot show the activity log viewer: the host has no such window.");
  EXPECT_THAT(f.runs, ElementsAre("a"));
  EXPECT_FALSE(f.flow.Visible(FormId::kLog));
}

// With no loop to wait for, both the run of b and the callback are done by the time ShowNext
// returns.
TEST(WindowFlowTest, OutsideAnyModalLoopAHandOverShowsAtOnce) {
  Flow f;
  bool after = false;
  f.flow.ShowNext(FormId::kHelp, [&] { after = true; });
  EXPECT_THAT(f.runs, ElementsAre("b"));
  EXPECT_TRUE(after);
}

TEST(WindowFlowTest, CallingFormNumbers) {
  EXPECT_EQ(CallingFormOf(1), FormId::kBlackList);
  EXPECT_EQ(CallingFormOf(2), FormId::kWhiteList);
  EXPECT_EQ(CallingFormOf(3), FormId::kHelp);
  EXPECT_EQ(CallingFormOf(4), FormId::kLog);
  // The values next to the range, 0 and 5, are included; numbers outside 1 to 4 give an empty
  // optional, not a default window.
  for (int other : {0, 5, 6, -1, 100}) EXPECT_FALSE(CallingFormOf(other).has_value()) << other;
}

}  // namespace
}  // namespace qb
