// The screening triggers: which host event starts a run on which kind of
// mailbox, their sequences, and the run state that keeps runs apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/command_bars.h"
#include "tests/addin/test_host.h"

namespace qb {
namespace {

using fakes::FakeMessage;
using fakes::RunSequence;
using fakes::TestHost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The three ways a run can be asked for. Which of them has an effect depends on the kind of
// mailbox.
enum class Trigger { kItemAdded, kSyncEnd, kRunButton };

const char* NameOf(Trigger t) {
  switch (t) {
    case Trigger::kItemAdded:
      return "item added";
    case Trigger::kSyncEnd:
      return "send-and-receive ended";
    case Trigger::kRunButton:
      return "run button";
  }
  // Reached by no enumerator; it gives the function a return value on every path.
  return "";
}

// Returns the status of the handler that the event reached. The host must have been started first,
// because the run button case uses the toolbar's button without a null check.
Status Fire(TestHost& h, Trigger t) {
  switch (t) {
    case Trigger::kItemAdded:
      return h.Arrive();
    case Trigger::kSyncEnd:
      return h.SyncEnds();
    case Trigger::kRunButton:
      return h.Click(fakes::kRunTag);
  }
  return {};
}

/// A host started on a set-up account, Exchange or not.
void StartOn(TestHost& h, bool exchange) {
  // The mailbox kind is settled before Start, so that start-up already sees it. An ASSERT that
  // fails here leaves this helper only; the calling test goes on.
  h.w.SetUpAccount();
  if (exchange) h.MakeExchange();
  ASSERT_TRUE(h.Start().ok());
  ASSERT_EQ(h.w.ctx.RunState, "OK");
}

// Covers both kinds of mailbox with all three triggers. The item event works on Exchange, the end
// of send-and-receive on POP3, and the button on both.
TEST(TriggerTest, EachKindOfMailboxHasOneHostEventThatStartsRunsPlusTheButton) {
  struct Case {
    bool exchange;
    Trigger trigger;
    int runs;
  };
  const Case cases[] = {
      {false, Trigger::kItemAdded, 0}, {false, Trigger::kSyncEnd, 1}, {false, Trigger::kRunButton, 1},
      {true, Trigger::kItemAdded, 1},  {true, Trigger::kSyncEnd, 0},  {true, Trigger::kRunButton, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exchange ? "Exchange, " : "POP3, ") + NameOf(c.trigger));
    TestHost h;
    StartOn(h, c.exchange);
    // Runs are counted as a difference, so anything recorded during start-up does not matter.
    const int before = h.Runs();
    ASSERT_TRUE(Fire(h, c.trigger).ok());
    EXPECT_EQ(h.Runs() - before, c.runs);
    // These checks hold for the triggers that start no run as well: such an event must leave
    // state, caption and button as they were.
    EXPECT_EQ(h.w.ctx.RunState, "OK");
    EXPECT_EQ(h.Button(fakes::kTitleTag)->caption, kReadyCaption);
    EXPECT_TRUE(h.Button(fakes::kRunTag)->enabled);
  }
}

TEST(TriggerTest, NoRunWhileTheImportWindowIsOpen) {
  TestHost h;
  // An Exchange mailbox, since an arriving item would start no run on the other kind whatever the
  // import window did.
  StartOn(h, true);
  const int before = h.Runs();
  h.w.import_window.visible = true;
  ASSERT_TRUE(h.Arrive().ok());
  EXPECT_EQ(h.Runs(), before);
  h.w.import_window.visible = false;
  // The same event as before with only the window's visibility changed, which shows that the
  // window was what held the run back.
  ASSERT_TRUE(h.Arrive().ok());
  EXPECT_EQ(h.Runs(), before + 1);
}

// The kind may not be remembered from start-up: one host run sees the same event ignored first and
// acted on later.
TEST(TriggerTest, TheMailboxKindIsAskedAtEveryItemAndItsFailureEndsTheHandler) {
  TestHost h;
  StartOn(h, false);
  const int before = h.Runs();
  ASSERT_TRUE(h.Arrive().ok());
  EXPECT_EQ(h.Runs(), before);
  // The store of an Exchange server comes online during the host run.
  h.MakeExchange();
  ASSERT_TRUE(h.Arrive().ok());
  EXPECT_EQ(h.Runs(), before + 1);

  // Makes the question about the mailbox kind fail once. The error goes back to the host, no run
  // starts, and the state stays "OK" so that later items are not blocked.
  h.w.app->ns->FailOnce("Folders", "The store is offline.");
  EXPECT_EQ(h.Arrive().description(), "The store is offline.");
  EXPECT_EQ(h.Runs(), before + 1);
  EXPECT_EQ(h.w.ctx.RunState, "OK");
}

TEST(TriggerTest, NoNestedRunStartsWhileARunLetsEventsThrough) {
  struct Case {
    bool exchange;
    Trigger trigger;
  };
  // The two combinations left out, an item on POP3 and a sync end on Exchange, start no run that
  // events could interrupt.
  for (const Case& c : {Case{true, Trigger::kItemAdded}, Case{false, Trigger::kSyncEnd},
                        Case{false, Trigger::kRunButton}, Case{true, Trigger::kRunButton}}) {
    SCOPED_TRACE(std::string(c.exchange ? "Exchange, " : "POP3, ") + NameOf(c.trigger));
    TestHost h;
    StartOn(h, c.exchange);
    // A run without a personal key opens the setup window; while it is
    // open the host delivers every kind of event.
    h.w.inbox().Add(FakeMessage::Mail("01", "stranger@example.net", "Offer", "Buy now"));
    // Changed after StartOn, so start-up still works with the account's own key and the setup
    // window opens in the run.
    h.w.ctx.Settings.personal_key = "NONE";
    std::string caption_during, state_during;
    // Starts as true so that the check below fails if the hook is never called. The two strings
    // start empty for the same reason.
    bool enabled_during = true;
    h.w.setup_window.while_shown = [&] {
      caption_during = h.Button(fakes::kTitleTag)->caption;
      enabled_during = h.Button(fakes::kRunTag)->enabled;
      state_during = h.w.ctx.RunState;
      EXPECT_TRUE(h.Arrive().ok());
      EXPECT_TRUE(h.SyncEnds().ok());
      // Click raises the button's event directly without looking at Enabled, so the disabled
      // button does not protect the run here. The handler itself has to turn the event down, and
      // it does so with success.
      EXPECT_TRUE(h.Click(fakes::kRunTag).ok());
    };
    const int before = h.Runs();

    ASSERT_TRUE(Fire(h, c.trigger).ok());
    // Four events were raised, one from outside and three from within the window, and one run took
    // place.
    EXPECT_EQ(h.Runs() - before, 1);
    EXPECT_EQ(h.w.setup_window.Calls("ShowModal"), 1);
    EXPECT_EQ(caption_during, kProcessingCaption);
    EXPECT_FALSE(enabled_during);
    EXPECT_EQ(state_during, "PROCESSING");
    EXPECT_EQ(h.w.ctx.RunState, "OK");
    EXPECT_EQ(h.Button(fakes::kTitleTag)->caption, kReadyCaption);
    EXPECT_TRUE(h.Button(fakes::kRunTag)->enabled);
  }
}

TEST(TriggerTest, EachTriggerFollowsItsSequence) {
  struct Case {
    bool exchange;
    Trigger trigger;
    std::vector<std::string> sequence;
  };
  // The item trigger saves the Inbox view before the log flush and restores the button before the
  // caption. The other two save no view and restore the caption first.
  const Case cases[] = {
      {true, Trigger::kItemAdded, {"caption", "enable", "run", "view", "box", "enable", "caption"}},
      {false, Trigger::kSyncEnd, {"caption", "enable", "run", "box", "caption", "enable"}},
      {false, Trigger::kRunButton, {"caption", "enable", "run", "box", "caption", "enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.trigger));
    TestHost h;
    StartOn(h, c.exchange);
    // The log flush shows where it happens: a file stands where the logs
    // folder must go, so it ends in its message box.
    ASSERT_TRUE(files::Append(h.w.Home("blocked"), "a file", files::IfMissing::kCreate).ok());
    h.w.ctx.Settings.logs_folder = h.w.Home("blocked/Logs");
    h.w.ctx.Settings.activity_log_file = h.w.Home("blocked/Logs/log.txt");
    // Start-up sets the caption and the run button too; without this those steps would lead the
    // sequence.
    h.w.journal.Clear();

    ASSERT_TRUE(Fire(h, c.trigger).ok());
    EXPECT_THAT(RunSequence(h.w.journal), ElementsAreArray(c.sequence));
    ASSERT_EQ(h.w.message_boxes.shown.size(), 1u);
    EXPECT_THAT(h.w.message_boxes.shown[0].text, ::testing::StartsWith("LogData 1: "));
  }
}

TEST(TriggerTest, AFailingStepEndsTheHandlerButNotScreeningForTheHostRun) {
  TestHost h;
  StartOn(h, true);
  // Stays in force until Heal is called below, so this is not a failure that passes by itself.
  h.w.app->ns->Default(DefaultFolder::kInbox)->view->FailOn("Save", "The view is locked.");
  // Text waiting in the buffer shows whether the flush was reached: still there after the failure,
  // gone after the later good run.
  h.w.ctx.LogBuffer = "pending\r\n";
  const int before = h.Runs();

  EXPECT_EQ(h.Arrive().description(), "The view is locked.");
  // The run has already taken place when the view is saved, so it counts although the handler
  // reports a failure.
  EXPECT_EQ(h.Runs(), before + 1);
  // Ended at the view: no flush, the run button left disabled...
  EXPECT_EQ(h.w.ctx.LogBuffer, "pending\r\n");
  EXPECT_FALSE(h.Button(fakes::kRunTag)->enabled);
  // ...but the next item is screened again.
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  h.w.app->ns->Default(DefaultFolder::kInbox)->view->Heal("Save");
  ASSERT_TRUE(h.Arrive().ok());
  EXPECT_EQ(h.Runs(), before + 2);
  EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
}

TEST(TriggerTest, ARunButtonThatCannotBeDisabledStartsNoRun) {
  TestHost h;
  StartOn(h, false);
  // Disabling the button is the second step of the sequence, after the caption and before the run,
  // so failing there means that the Inbox is never looked at.
  h.Button(fakes::kRunTag)->FailOnce("SetEnabled", "The control is gone.");
  const int before = h.Runs();
  EXPECT_EQ(h.Click(fakes::kRunTag).description(), "The control is gone.");
  EXPECT_EQ(h.Runs(), before);
  // The state is given back on this early way out too; left at "PROCESSING" it would hold off
  // later triggers.
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
}

}  // namespace
}  // namespace qb
