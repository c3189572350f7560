// Connection, start-up, shutdown and the window-close events, on the fake
// host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "addin/command_bars.h"
#include "lists/list_editing.h"
#include "logs/activity_log.h"
#include "outgoing/item_send.h"
#include "platform/dates.h"
#include "tests/addin/test_host.h"

namespace qb {
namespace {

using fakes::FakeHostItem;
using fakes::FakeMessage;
using fakes::FakeRecipient;
using fakes::RunSequence;
using fakes::TestHost;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The log's separator line; it opens and closes the banner's time stamp block and also the closing
// block of a run.
const std::string kRule = "============================\r\n";

/// The start-up banner as the activity log must show it, byte for byte.
std::string ExpectedBanner(fakes::FakeWorld& w) {
  // Built from the fake clock, so a test must compare it before moving the clock on from its
  // start-up time.
  const std::string underscores(69, '_');
  return underscores + "\r\n" +                                //
         "\r\n" +                                              //
         "                   Quellbox - Version 1.7\r\n" +     //
         underscores + "\r\n" +                                //
         "\r\n" +                                              //
         kRule +                                               //
         "==|" + FormatGeneralDate(w.clock.Now()) + " |## Outlook Startup.  \r\n" +  //
         kRule;
}

// ---------------------------------------------------------------- connection

TEST(ConnectionTest, AHostWithoutAnyWindowGetsNoSession) {
  TestHost h;
  h.w.SetUpAccount();
  h.w.app->explorers.clear();
  // The active explorer is a separate field of the fake host, so it is cleared along with the
  // list. The explorer object itself lives on in h.w, which lets the test look at its command bars
  // below.
  h.w.app->active_explorer = nullptr;

  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.connect.session(), nullptr);
  EXPECT_EQ(h.w.messaging.Calls("CreateSession"), 0);
  EXPECT_THAT(h.w.explorer->command_bars->bars, IsEmpty());
  EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
  EXPECT_EQ(h.w.app->item_send.listener_count(), 0u);

  // Without a session there is nothing to end: no position is written and no logoff is sent, yet
  // the disconnection succeeds.
  ASSERT_TRUE(h.Stop().ok());
  EXPECT_EQ(h.PositionFile(), "<missing>");
  EXPECT_EQ(h.w.messaging.session->Calls("Logoff"), 0);
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
}

TEST(ConnectionTest, AnInspectorAloneIsEnoughForASession) {
  TestHost h;
  h.w.SetUpAccount();
  h.w.app->explorers.clear();
  h.w.app->active_explorer = nullptr;
  // An inspector counts as a window too, so a session is made although no explorer exists to carry
  // a toolbar.
  h.w.app->OpenInspector();

  ASSERT_TRUE(h.Start().ok());
  ASSERT_NE(h.connect.session(), nullptr);
  EXPECT_TRUE(h.w.messaging.session->logged_on);
}

TEST(ConnectionTest, FailuresGoBackToTheHostUnshown) {
  TestHost h;
  h.w.SetUpAccount();
  // Whether the host has a window cannot be told when counting fails. The failure becomes the
  // result of the connection, and no session is made.
  h.w.app->explorers_collection().FailOn("Count", "The RPC server is unavailable.");
  Status s = h.Start();
  EXPECT_EQ(s.description(), "The RPC server is unavailable.");
  EXPECT_EQ(h.connect.session(), nullptr);

  TestHost g;
  g.w.SetUpAccount();
  // A fresh host, since the first one already fails at counting its windows. Here the windows can
  // be counted, but the add-in's ProgId cannot be read.
  g.addin.FailOn("ProgId", "Automation error");
  EXPECT_EQ(g.Start().description(), "Automation error");
  EXPECT_EQ(g.connect.session(), nullptr);
  EXPECT_THAT(g.w.message_boxes.shown, IsEmpty());
}

TEST(ConnectionTest, StartsTheSessionWithTheHostsProgIdAndSharesTheHostsProfile) {
  TestHost h;
  h.w.SetUpAccount();
  h.addin.prog_id = "Quellbox.Connect";
  ASSERT_TRUE(h.Start().ok());
  // The button's action is built from the ProgId that the host reports, so that the host can find
  // the add-in for a click.
  EXPECT_EQ(h.Button(fakes::kRunTag)->on_action, "<!Quellbox.Connect>");
  EXPECT_TRUE(h.w.messaging.session->logged_on);
  EXPECT_EQ(h.w.ctx.OutlookApp, h.w.app);
  EXPECT_EQ(h.w.ctx.OutlookNS, h.w.app->ns);
  EXPECT_EQ(h.w.ctx.InboxFolder, h.w.app->ns->Default(DefaultFolder::kInbox));
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  EXPECT_FALSE(h.w.ctx.StartedForSetup);
  // Every window is loaded, hidden, in this order.
  EXPECT_THAT(h.w.journal.Matching("frm"),
              ElementsAre("frmBlackList.Load", "frmWhitelist.Load", "frmLog.Load", "frmSetup.Load"));
}

// ---------------------------------------------------------------- pos.dat

struct PositionCase {
  // One content of pos.dat and what start-up and shutdown make of it. No file content means that
  // the file does not exist, which is not the same as an empty file.
  const char* name;
  std::optional<std::string> file;
  int top, left, row_index;           // the bar after start-up
  const char* box;                    // the check point's text, or "" for none
  const char* file_after_shutdown;
};

TEST(PositionFileTest, StartUpAndShutdownAsThePositionFileDecides) {
  // An empty first or second line means no position, without a message. Otherwise each line is
  // converted by itself and a bad one counts as 0: "x", "20", "3" places the bar at 0, 20, 3 and
  // shows "Type mismatch".
  const PositionCase cases[] = {
      {"missing", std::nullopt, 0, 0, 0, "", "0\r\n0\r\n0\r\n"},
      {"complete", "10\r\n20\r\n3\r\n", 10, 20, 3, "", "10\r\n20\r\n3\r\n"},
      {"LF line ends, blanks", " 10 \n20\n+3\n", 10, 20, 3, "", "10\r\n20\r\n3\r\n"},
      {"negative", "-5\r\n7\r\n1\r\n", -5, 7, 1, "", "-5\r\n7\r\n1\r\n"},
      {"empty first line", "\r\n20\r\n3\r\n", 0, 0, 0, "", "0\r\n0\r\n0\r\n"},
      {"empty second line", "10\r\n\r\n3\r\n", 0, 0, 0, "", "0\r\n0\r\n0\r\n"},
      // Check point 1: nothing is acquired and the file stays as it is.
      {"two lines", "10\r\n20\r\n", 0, 0, 0, "Input past end of file", "10\r\n20\r\n"},
      {"empty file", "", 0, 0, 0, "Input past end of file", ""},
      // Check point 2: the bar is there and placed by what could be read,
      // and the next shutdown writes whole numbers again.
      {"non-numeric third line", "10\r\n20\r\nabc\r\n", 10, 20, 0, "Type mismatch", "10\r\n20\r\n0\r\n"},
      {"non-numeric first line", "x\r\n20\r\n3\r\n", 0, 20, 3, "Type mismatch", "0\r\n20\r\n3\r\n"},
      {"third line empty", "10\r\n20\r\n\r\n", 10, 20, 0, "Type mismatch", "10\r\n20\r\n0\r\n"},
      {"too large", "10\r\n99999999999\r\n3\r\n", 10, 0, 3, "Overflow", "10\r\n0\r\n3\r\n"},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that neither the file nor the message boxes carry over.
    TestHost h;
    h.w.SetUpAccount();
    if (c.file) h.WritePositionFile(*c.file);

    ASSERT_TRUE(h.Start().ok());
    // The short file is the one failure that stops start-up before anything is acquired; the other
    // messages come up at the second check point, when the toolbar already exists.
    const bool check_point_1 = std::string(c.box) == "Input past end of file";
    if (std::string(c.box).empty()) {
      EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
      EXPECT_EQ(h.w.ctx.RunState, "OK");
    } else {
      ASSERT_EQ(h.w.message_boxes.shown.size(), 1u);
      EXPECT_THAT(h.w.message_boxes.shown[0].text, StartsWith(c.box));
      EXPECT_EQ(h.w.message_boxes.shown[0].title, "Quellbox");
      EXPECT_EQ(h.w.message_boxes.shown[0].buttons, MessageButtons::kOk);
      // RunState stays at "PROCESSING" after a shown failure, and that is what keeps later events
      // from starting a run.
      EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
      EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
    }
    // With no toolbar there is no position to save, so the shutdown below leaves the short file
    // untouched.
    if (check_point_1) {
      EXPECT_EQ(h.Bar(), nullptr);
      EXPECT_EQ(h.w.messaging.Calls("CreateSession"), 0);
      EXPECT_EQ(h.w.app->item_send.listener_count(), 0u);
    } else {
      ASSERT_NE(h.Bar(), nullptr);
      EXPECT_EQ(h.Bar()->top, c.top);
      EXPECT_EQ(h.Bar()->left, c.left);
      EXPECT_EQ(h.Bar()->row_index, c.row_index);
    }

    ASSERT_TRUE(h.Stop().ok());
    EXPECT_EQ(h.PositionFile(), c.file_after_shutdown);
  }
}

TEST(PositionFileTest, NoPositionIsRestoredWithoutBothFirstLines) {
  TestHost h;
  h.w.SetUpAccount();
  h.WritePositionFile("\r\n20\r\n3\r\n");
  ASSERT_TRUE(h.Start().ok());
  // Counts the calls, because a bar at 0, 0, 0 looks the same whether it was placed there or never
  // placed.
  EXPECT_EQ(h.Bar()->Calls("SetTop"), 0);
  EXPECT_EQ(h.Bar()->Calls("SetLeft"), 0);
  EXPECT_EQ(h.Bar()->Calls("SetRowIndex"), 0);
}

TEST(PositionFileTest, ANonNumericLineMeansNoRunForTheWholeHostRun) {
  TestHost h;
  h.w.SetUpAccount();
  h.WritePositionFile("10\r\n20\r\nabc\r\n");
  ASSERT_TRUE(h.Start().ok());
  // Both events are handled without a failure, but RunState is still "PROCESSING" from start-up,
  // so neither starts a run.
  EXPECT_TRUE(h.Click(fakes::kRunTag).ok());
  EXPECT_TRUE(h.SyncEnds().ok());
  EXPECT_EQ(h.Runs(), 0);
}

TEST(PositionFileTest, IsWrittenPrivatelyAndInOneStep) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  // Moves the bar as a user would; the file must show the position at shutdown, not the one at
  // start-up.
  h.Bar()->top = 42;
  ASSERT_TRUE(h.Stop().ok());
  struct stat st {};
  ASSERT_EQ(::stat(h.w.Home("pos.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(h.PositionFile(), "42\r\n0\r\n0\r\n");
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(h.w.Home())) {
    // Adds 1 for every name that contains "pos.dat", so a leftover with a prefix or suffix around
    // that name would be counted too.
    entries += e.path().filename().string().find("pos.dat") != std::string::npos;
  }
  EXPECT_EQ(entries, 1);
}

// ---------------------------------------------------------------- start-up

TEST(StartUpTest, FirstRunOpensTheSetupAndLeavesTheSessionInert) {
  // Without a stored key, start-up shows the setup window and stops there. RunState then stays at
  // "PROCESSING" for the rest of the host's run, so the session has a toolbar but never screens.
  TestHost h;  // no personal key stored
  h.MakeExchange();
  // The -1 can only remain if the window was never shown, which keeps that case apart from zero
  // runs.
  int runs_while_open = -1;
  std::string run_state_while_open;
  // Called while the modal setup window is open. The host can still deliver events at that time,
  // so a new message and a click on the run button are tried here.
  h.w.setup_window.while_shown = [&] {
    run_state_while_open = h.w.ctx.RunState;
    EXPECT_TRUE(h.Arrive().ok());
    EXPECT_TRUE(h.Click(fakes::kRunTag).ok());
    runs_while_open = h.Runs();
  };

  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.w.setup_window.Calls("ShowModal"), 1);
  EXPECT_TRUE(h.w.ctx.StartedForSetup);
  EXPECT_EQ(run_state_while_open, "PROCESSING");
  EXPECT_EQ(runs_while_open, 0);
  EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
  // Nothing after the setup: no settings loaded, no windows, no banner.
  EXPECT_THAT(h.w.journal.Matching("Settings.Read"), ElementsAre("Settings.Read PKEY"));
  EXPECT_EQ(h.w.black_list_window.Calls("Load"), 0);
  EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
  // The toolbar is there and ready, but nothing starts a run.
  EXPECT_EQ(h.Button(fakes::kTitleTag)->caption, kReadyCaption);
  // Tried again after the window has closed, because closing the setup does not make the session
  // active.
  EXPECT_TRUE(h.Arrive().ok());
  EXPECT_TRUE(h.Click(fakes::kRunTag).ok());
  EXPECT_EQ(h.Runs(), 0);

  // Whatever was acquired stays until shutdown, which ends normally.
  ASSERT_TRUE(h.Stop().ok());
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
  // Start-up had already logged on before it showed the setup, so shutdown has a logoff to do.
  EXPECT_EQ(h.w.messaging.session->Calls("Logoff"), 1);
}

TEST(StartUpTest, AnEmptyStoredKeyIsAFirstRunToo) {
  TestHost h;
  h.w.SetUpAccount();
  // A key that is present but empty is treated like a missing one.
  h.w.settings_store.values["PKEY"] = "";
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.w.setup_window.Calls("ShowModal"), 1);
  EXPECT_TRUE(h.w.ctx.StartedForSetup);
}

TEST(StartUpTest, AKeyThatCannotBeReadIsNotTakenForAFirstRun) {
  TestHost h;
  h.w.SetUpAccount();
  // A failed read says nothing about whether a key exists. It is shown as a failure, so that a
  // user who is already set up does not get the setup window.
  h.w.settings_store.FailOn("Read PKEY", "Access is denied.");
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.w.setup_window.Calls("ShowModal"), 0);
  EXPECT_FALSE(h.w.ctx.StartedForSetup);
  EXPECT_THAT(h.w.message_boxes.Texts(), ElementsAre("Access is denied."));
  EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
}

// On an Exchange mailbox start-up runs the screening itself instead of waiting for send and
// receive. The banner is still in the log buffer then, so the run's flush writes both together.
TEST(StartUpTest, ExchangeScreensAtOnceAndFlushesBannerAndRunInOneWrite) {
  TestHost h;
  h.w.SetUpAccount();
  h.MakeExchange();
  // The sender is put on the white list before start-up, and its message already lies in the Inbox
  // when the run begins.
  ListMgr(h.w.ctx).AddToList("friend@example.org", ListKind::kWhite, AddMode::kAdd);
  h.w.inbox().Add(FakeMessage::Mail("01", "friend@example.org", "Hello", "Hi there"));

  ASSERT_TRUE(h.Start().ok());
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
  auto log = files::ReadAll(h.w.ctx.Settings.activity_log_file);
  ASSERT_TRUE(log.ok());
  // One flush: the new log's header, the banner, the run's lines up to its
  // closing block, and nothing after it.
  EXPECT_THAT(log.value(), StartsWith(NewLogHeader(h.w.ctx) + ExpectedBanner(h.w) + "==|"));
  EXPECT_THAT(log.value(), EndsWith(kRule + "==|" + FormatGeneralDate(h.w.clock.Now()) +
                                    " |++ 1 Message processed.\r\n" + kRule));
  // An empty buffer shows that the run's flush took everything, the banner included.
  EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  EXPECT_EQ(h.Button(fakes::kTitleTag)->caption, kReadyCaption);
  EXPECT_TRUE(h.Button(fakes::kRunTag)->enabled);
  // No listener on the end of send and receive: start-up has screened already and does not hook it
  // for this kind of mailbox.
  EXPECT_EQ(h.w.app->sync->sync_end.listener_count(), 0u);
}

TEST(StartUpTest, TheExchangeRunFollowsTheStartUpSequence) {
  TestHost h;
  h.w.SetUpAccount();
  h.MakeExchange();
  ASSERT_TRUE(h.Start().ok());
  // The title button is created with its caption, start-up readies the
  // toolbar; then processing caption, run disabled, the run, the Inbox
  // view saved, run enabled, ready caption.
  EXPECT_THAT(RunSequence(h.w.journal), ElementsAre("caption", "caption", "enable", "caption", "enable", "run",
                                                    "view", "enable", "caption"));
}

// Without MakeExchange() the mailbox is of the other kind. Start-up then only hooks the end of
// send and receive and leaves the banner in the buffer, so no log file exists until the first run.
TEST(StartUpTest, OtherMailboxesWaitForSendAndReceiveWithTheBannerPending) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.Runs(), 0);
  EXPECT_EQ(h.w.ctx.LogBuffer, ExpectedBanner(h.w));
  EXPECT_FALSE(files::Exists(h.w.ctx.Settings.activity_log_file));
  EXPECT_EQ(h.w.app->sync->sync_end.listener_count(), 1u);
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  EXPECT_EQ(h.Button(fakes::kTitleTag)->caption, kReadyCaption);

  // The first run writes the banner.
  ASSERT_TRUE(h.SyncEnds().ok());
  // The Inbox is empty, so the run adds no lines of its own and the file holds just the header and
  // the banner.
  EXPECT_EQ(h.Runs(), 1);
  auto log = files::ReadAll(h.w.ctx.Settings.activity_log_file);
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(log.value(), NewLogHeader(h.w.ctx) + ExpectedBanner(h.w));
  EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
}

TEST(StartUpTest, AMailboxKindThatCannotBeToldHooksSendAndReceive) {
  TestHost h;
  h.w.SetUpAccount();
  h.MakeExchange();
  // The mailbox is an Exchange one, but the failing folder list hides that. Start-up then takes
  // the waiting path, so screening comes with the next send and receive.
  h.w.app->ns->FailOn("Folders", "The store is offline.");
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.Runs(), 0);
  EXPECT_EQ(h.w.app->sync->sync_end.listener_count(), 1u);
  EXPECT_EQ(h.w.ctx.RunState, "OK");
}

TEST(StartUpTest, FailuresAfterTheSecondCheckPointAreNeitherShownNorActedOn) {
  TestHost h;
  h.w.SetUpAccount();
  // The log window is third in the loading order and the setup window fourth, so the load counted
  // below proves that start-up went on past the failure.
  h.w.log_window.FailOn("Load", "Out of memory");
  ASSERT_TRUE(h.Start().ok());
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
  EXPECT_EQ(h.w.setup_window.Calls("Load"), 1);  // the next window still loads
  EXPECT_EQ(h.w.ctx.RunState, "OK");
}

struct CheckPointTwoCase {
  const char* name;
  // Prepares the failure on a host that is set up but not yet started.
  std::function<void(TestHost&)> arrange;
  const char* box;
};

// Start-up goes on collecting failures until the check point and shows just the last one. With no
// namespace, for instance, the later attempt to reach the Inbox replaces the first message,
// "Namespace unavailable".
TEST(StartUpTest, CheckPointTwoShowsTheLastFailureAndEndsStartUp) {
  const CheckPointTwoCase cases[] = {
      {"no messaging session",
       [](TestHost& h) { h.w.messaging.FailOn("CreateSession", "ActiveX component can't create object"); },
       "ActiveX component can't create object"},
      {"logon refused", [](TestHost& h) { h.w.messaging.session->FailOn("Logon", "MAPI_E_LOGON_FAILED"); },
       "MAPI_E_LOGON_FAILED"},
      {"no namespace", [](TestHost& h) { h.w.app->FailOn("GetNamespace", "Namespace unavailable"); },
       // The Inbox cannot be reached without it: the last failure wins.
       "The namespace \"MAPI\" is not available"},
      {"no Inbox items", [](TestHost& h) { h.w.app->ns->Default(DefaultFolder::kInbox)->FailOn("GetItems", "Busy"); },
       "Busy"},
      {"only an inspector open",
       [](TestHost& h) {
         // The session is made, since an inspector is open, but the toolbar belongs to an
         // explorer, so the run button is missing.
         h.w.app->explorers.clear();
         h.w.app->active_explorer = nullptr;
         h.w.app->OpenInspector();
       },
       "The toolbar's run button is not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.w.SetUpAccount();
    c.arrange(h);
    // The host is told of success all the same; the failure shows in the message box and in
    // RunState.
    ASSERT_TRUE(h.Start().ok());
    EXPECT_THAT(h.w.message_boxes.Texts(), ElementsAre(c.box));
    EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
    // The windows are loaded after the check point, so none may be loaded here.
    EXPECT_EQ(h.w.setup_window.Calls("Load"), 0);
    EXPECT_THAT(h.w.ctx.LogBuffer, IsEmpty());
  }
}

// ---------------------------------------------------------------- shutdown

TEST(EndSessionTest, ReleasesEverythingSavesThePositionAndLogsOff) {
  TestHost h;
  h.w.SetUpAccount();
  h.WritePositionFile("10\r\n20\r\n3\r\n");
  ASSERT_TRUE(h.Start().ok());
  // Held from before the end, so that the bar can still be asked whether it was deleted.
  auto bar = h.Bar();
  auto inspector = h.w.app->OpenInspector();
  // Only the left position changes: the file goes from 10, 20, 3 to 10, 25, 3.
  h.Bar()->left = 25;

  ASSERT_TRUE(h.connect.session()->EndSession().ok());
  EXPECT_EQ(h.PositionFile(), "10\r\n25\r\n3\r\n");
  EXPECT_TRUE(bar->deleted);
  EXPECT_FALSE(h.w.messaging.session->logged_on);
  // No host event reaches the ended session.
  EXPECT_EQ(h.w.app->item_send.listener_count(), 0u);
  EXPECT_EQ(h.InboxItems().item_add.listener_count(), 0u);
  EXPECT_EQ(h.w.app->inspectors_collection().new_inspector.listener_count(), 0u);
  EXPECT_EQ(h.w.explorer->close.listener_count(), 0u);
  // The inspector was opened after start-up, so this covers the hook that the session adds when a
  // new window appears.
  EXPECT_EQ(inspector->close.listener_count(), 0u);
  for (const auto& button : bar->controls) EXPECT_EQ(button->click.listener_count(), 0u);
  EXPECT_EQ(h.w.ctx.OutlookApp, nullptr);
  EXPECT_EQ(h.w.ctx.CDOSession, nullptr);
  // The send-and-receive group stays hooked until the session is
  // released, but without the toolbar its end starts no run.
  const int runs = h.Runs();
  // The handler is still called but fails without its toolbar, and the number of runs stays as it
  // was.
  EXPECT_FALSE(h.SyncEnds().ok());
  EXPECT_EQ(h.Runs(), runs);
}

TEST(EndSessionTest, TwiceWritesThePositionFileOnce) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());  // the last window: the session ends
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
  // Other numbers than the session wrote, so that a second write would show.
  h.WritePositionFile("7\r\n8\r\n9\r\n");

  // The session has already given up its toolbar, so ending it again fails before it writes or
  // logs off.
  EXPECT_FALSE(h.connect.session()->EndSession().ok());
  ASSERT_TRUE(h.Stop().ok());  // disconnection ignores the failure
  EXPECT_EQ(h.PositionFile(), "7\r\n8\r\n9\r\n");
  EXPECT_EQ(h.w.messaging.session->Calls("Logoff"), 1);
  EXPECT_EQ(h.connect.session(), nullptr);
}

struct StopCase {
  const char* name;
  std::function<void(TestHost&)> arrange;
  // The flags follow the order of the steps: read the bar's position, write pos.dat, delete the
  // bar, log off, release the send hook. A failing step leaves the later ones undone, so a refused
  // logoff gives true, true, false and a kept hook.
  bool position_written, bar_deleted, logged_off, send_hook_kept;
};

TEST(EndSessionTest, StopsAtTheFirstFailingStep) {
  // A folder named pos.dat blocks the write in the second case. IsFile() is false for a folder, so
  // that case still counts as not written.
  const StopCase cases[] = {
      {"bar position unreadable", [](TestHost& h) { h.Bar()->FailOn("RowIndex", "Method failed"); }, false, false,
       false, true},
      {"pos.dat cannot be written",
       [](TestHost& h) { std::filesystem::create_directory(h.w.Home("pos.dat")); }, false, false, false, true},
      {"bar cannot be deleted", [](TestHost& h) { h.Bar()->FailOn("Delete", "Method failed"); }, true, false, false,
       true},
      {"logoff refused", [](TestHost& h) { h.w.messaging.session->FailOn("Logoff", "MAPI_E_CALL_FAILED"); }, true,
       true, false, true},
      {"nothing fails", [](TestHost&) {}, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.w.SetUpAccount();
    ASSERT_TRUE(h.Start().ok());
    auto bar = h.Bar();
    // Arranged after start-up, so that the failures hit the shutdown alone.
    c.arrange(h);
    Status ended = h.connect.session()->EndSession();
    // The end succeeds only when the last step is reached, that is, logged off and with the send
    // hook released.
    EXPECT_EQ(ended.ok(), c.logged_off && !c.send_hook_kept);
    EXPECT_EQ(files::IsFile(h.w.Home("pos.dat")), c.position_written);
    EXPECT_EQ(bar->deleted, c.bar_deleted);
    EXPECT_EQ(!h.w.messaging.session->logged_on, c.logged_off);
    EXPECT_EQ(h.w.app->item_send.listener_count(), c.send_hook_kept ? 1u : 0u);
    // The windows and buttons are given back in every case.
    EXPECT_EQ(h.InboxItems().item_add.listener_count(), 0u);
    EXPECT_EQ(h.w.explorer->close.listener_count(), 0u);
  }
}

TEST(EndSessionTest, DisconnectionWithoutToolbarLeavesTheMessagingSessionLoggedOn) {
  TestHost h;
  h.w.SetUpAccount();
  // Start-up gets no toolbar from this explorer. Shutdown begins with the bar's position, so it
  // stops there and reaches neither the file nor the logoff, while the disconnection still reports
  // success.
  h.w.explorer->FailOn("GetCommandBars", "No command bars");
  ASSERT_TRUE(h.Start().ok());
  ASSERT_TRUE(h.Stop().ok());
  EXPECT_EQ(h.PositionFile(), "<missing>");
  EXPECT_EQ(h.w.messaging.session->Calls("Logoff"), 0);
}

// ---------------------------------------------------------------- window-close events

TEST(CloseTest, ClosingTheLastExplorerEndsTheSession) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto bar = h.Bar();
  // No other explorer or inspector is open, so the close event alone ends the session, without
  // waiting for the disconnection.
  ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());
  EXPECT_TRUE(bar->deleted);
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
  EXPECT_FALSE(h.w.messaging.session->logged_on);
}

TEST(CloseTest, AnInspectorOpenedDuringTheSessionKeepsItUntilItCloses) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto bar = h.Bar();
  auto inspector = h.w.app->OpenInspector();
  // The open inspector keeps the session alive, and its own close event has to end it later.
  ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());
  EXPECT_FALSE(bar->deleted);
  EXPECT_EQ(h.PositionFile(), "<missing>");

  ASSERT_TRUE(h.w.app->CloseInspector(inspector).ok());
  EXPECT_TRUE(bar->deleted);
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
}

// The session follows one inspector at a time, and each new one replaces the one before. Closing
// the watched one ends the session only if no other inspector is left and no explorer is active.
TEST(CloseTest, OnlyTheInspectorOpenedLastIsWatched) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto bar = h.Bar();
  auto first = h.w.app->OpenInspector();
  auto second = h.w.app->OpenInspector();
  // Another inspector is still open: nothing.
  ASSERT_TRUE(h.w.app->CloseInspector(second).ok());
  EXPECT_FALSE(bar->deleted);
  // An explorer is active: nothing.
  auto third = h.w.app->OpenInspector();
  // The first inspector lost its watch when the second was opened, so this event does not reach
  // the session. It does leave the third as the last inspector, and then just the active explorer
  // keeps the session.
  ASSERT_TRUE(h.w.app->CloseInspector(first).ok());  // not watched
  ASSERT_TRUE(h.w.app->CloseInspector(third).ok());
  EXPECT_FALSE(bar->deleted);
}

// The session listens to the explorer it started with and does not hook one opened later. Once the
// first has closed beside another, no explorer event can end the session, so the disconnection has
// to do it.
TEST(CloseTest, ClosingTheFirstOfTwoExplorersLeavesTheSessionToTheDisconnection) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto bar = h.Bar();
  auto second = h.w.app->OpenExplorer();
  ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());
  EXPECT_FALSE(bar->deleted);
  ASSERT_TRUE(h.w.app->CloseExplorer(second).ok());  // sends the session nothing
  EXPECT_FALSE(bar->deleted);
  EXPECT_EQ(h.PositionFile(), "<missing>");

  ASSERT_TRUE(h.Stop().ok());
  EXPECT_TRUE(bar->deleted);
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
}

// When the session cannot find out whether other windows remain, it ends as if there were none.
// That way the position is still saved and the logoff is not missed.
TEST(CloseTest, CountsThatCannotBeReadEndTheSession) {
  {
    TestHost h;
    h.w.SetUpAccount();
    ASSERT_TRUE(h.Start().ok());
    h.w.app->OpenExplorer();  // another explorer would keep the session...
    h.w.app->explorers_collection().FailOn("Count", "The RPC server is unavailable.");
    ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());
    EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");  // ...but it cannot be counted
  }
  {
    TestHost h;
    h.w.SetUpAccount();
    ASSERT_TRUE(h.Start().ok());
    auto inspector = h.w.app->OpenInspector();
    // The explorer is still open and would keep the session, but the question for it fails.
    h.w.app->FailOn("ActiveExplorer", "The RPC server is unavailable.");
    ASSERT_TRUE(h.w.app->CloseInspector(inspector).ok());
    EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
  }
}

// ---------------------------------------------------------------- the send hook

TEST(SendHookTest, TheSessionPassesSentItemsToTheHookWhileItLasts) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto item = std::make_shared<FakeHostItem>("Item", &h.w.journal);
  item->body = "Note to self";
  item->recipients.push_back(std::make_shared<FakeRecipient>("me@example.com", "Mary Major"));
  EXPECT_FALSE(h.w.app->Send(item));
  // The marker in the body shows that the send hook worked on the item. Send() answers false both
  // with and without the hook, so the body has to tell the difference.
  EXPECT_THAT(item->body, HasSubstr(kWatermarkMarker));

  ASSERT_TRUE(h.w.app->CloseExplorer(h.w.explorer).ok());
  // Set back to the plain text, because the first sending has already added the watermark.
  item->body = "Note to self";
  EXPECT_FALSE(h.w.app->Send(item));
  EXPECT_EQ(item->body, "Note to self");
}

}  // namespace
}  // namespace qb
