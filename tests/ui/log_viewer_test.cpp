// The log viewer's logic on real day files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logs/activity_log.h"
#include "platform/dates.h"
#include "tests/ui/window_world.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::WindowWorld;
using namespace std::chrono;

// FakeClock's today.
constexpr Date kToday{year{2003}, March, day{14}};

// Path of a day's archive in this world's logs folder. Tests spell the name out themselves, as in
// "3-9-2003-log.txt", so a change in how the viewer builds such names makes them fail.
std::string Archive(WindowWorld& ww, const char* name) {
  return files::JoinPath(ww.ctx.Settings.logs_folder, name);
}

// 9 to 15 March 2003 is a full week and covers each name once. The two further dates are a leap
// day in a century year and the last day of a year.
TEST(LogViewerTest, GetWeekDayNamesEveryDayWithSundayFirst) {
  const std::pair<Date, const char*> cases[] = {
      {Date{year{2003}, March, day{9}}, "Sunday"},     {Date{year{2003}, March, day{10}}, "Monday"},
      {Date{year{2003}, March, day{11}}, "Tuesday"},   {Date{year{2003}, March, day{12}}, "Wednesday"},
      {Date{year{2003}, March, day{13}}, "Thursday"},  {Date{year{2003}, March, day{14}}, "Friday"},
      {Date{year{2003}, March, day{15}}, "Saturday"},  {Date{year{2000}, February, day{29}}, "Tuesday"},
      {Date{year{1999}, December, day{31}}, "Friday"},
  };
  for (auto [date, name] : cases) EXPECT_EQ(LogViewer::GetWeekDay(date), name);
}

// EnsureCreated alone sets the day and its label; no file has been loaded at this point.
TEST(LogViewerTest, CreationShowsTodayWithTheAddButtonsDisabled) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  log.EnsureCreated();
  EXPECT_EQ(log.dtmLogDate, kToday);
  EXPECT_EQ(log.date_label, "Friday 03/14/2003");
  EXPECT_EQ(log.version_label, "Version 1.7");
  EXPECT_FALSE(log.add_buttons_enabled);
}

// Walks from the 14th back to the 9th, on to the 16th and back to the 14th. The file is chosen
// anew at each step: the activity log for today, an archive for other days, and an empty list
// where there is no file.
TEST(LogViewerTest, SteppingShowsTheCurrentLogTheArchivesAndEmptyDays) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  ww.Write(ww.ctx.Settings.activity_log_file, "03/14/2003\r\n==|today's line\r\n");
  ww.Write(Archive(ww, "3-13-2003-log.txt"), "03/13/2003\r\n==|yesterday's line\r\n");
  ww.Write(Archive(ww, "3-9-2003-log.txt"), "03/09/2003\r\n");

  // Two lines from the file and the blank entry that follows a file's lines. A day without a file
  // gets no blank entry, which is how the two can be told apart.
  log.Loadlist();
  EXPECT_THAT(log.entries, ElementsAre("03/14/2003", "==|today's line", " "));

  log.PreviousDay();
  EXPECT_EQ(log.DayFile(), Archive(ww, "3-13-2003-log.txt"));
  EXPECT_THAT(log.entries, ElementsAre("03/13/2003", "==|yesterday's line", " "));
  EXPECT_EQ(log.date_label, "Thursday 03/13/2003");

  log.PreviousDay();
  EXPECT_THAT(log.entries, IsEmpty()) << "a day without a file";
  EXPECT_EQ(log.date_label, "Wednesday 03/12/2003");
  // From the 12th over the 11th and 10th, which have no files, to the 9th.
  for (int i = 0; i < 3; ++i) log.PreviousDay();
  EXPECT_THAT(log.entries, ElementsAre("03/09/2003", " ")) << "no leading zeros in archive names";

  // Six days on from the 9th is the 15th, one day after the clock's today.
  for (int i = 0; i < 6; ++i) log.NextDay();
  EXPECT_EQ(log.date_label, "Saturday 03/15/2003");
  EXPECT_THAT(log.entries, IsEmpty()) << "past today";
  log.NextDay();
  EXPECT_EQ(log.date_label, "Sunday 03/16/2003");
  log.PreviousDay();
  log.PreviousDay();
  // Coming back from the future shows the activity log again; there is no archive named for the
  // 14th.
  EXPECT_THAT(log.entries, ElementsAre("03/14/2003", "==|today's line", " "));
}

// The viewer stays on the 14th while the clock moves on to the 15th. DayFile compares with the
// clock on each call, so the same shown day changes from the activity log to an archive without a
// reload.
TEST(LogViewerTest, TheDayOfTheArchiveChangesWithTheClock) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  log.Loadlist();
  ww.w.clock.SetNow(Date{year{2003}, March, day{15}});
  EXPECT_EQ(log.DayFile(), Archive(ww, "3-14-2003-log.txt")) << "yesterday's log is archived by now";
}

// The address is found wherever it stands in the line's text. A line without one disables the
// buttons again, so a leftover state from an earlier selection cannot be used.
TEST(LogViewerTest, SelectingALineEnablesTheAddButtonsOnlyForAnAddress) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  log.EnsureCreated();
  log.Select("==|03/14/2003 14:05:33 |++ Checking White List for bob@example.com");
  EXPECT_TRUE(log.add_buttons_enabled);
  log.Select("============================");
  EXPECT_FALSE(log.add_buttons_enabled);
  log.Select("==|03/14/2003 14:05:33 |++ Mail from anna@example.org");
  EXPECT_TRUE(log.add_buttons_enabled);

  // A reload empties the list but leaves the buttons: Add then finds no line.
  log.Loadlist();
  EXPECT_TRUE(log.add_buttons_enabled);
  // The buttons are no proof of a selection, so the method has to check for one itself.
  log.AddToWhiteList();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Nothing Selected");
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, kNothingSelectedText);
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

// Adding to one list takes the address off the other, and the box says which of the two happened.
// Each case checks both files, since a change to the wrong one would not show in the box.
TEST(LogViewerTest, AddingTakesTheLinesAddressAndSaysWhatHappened) {
  struct Case {
    ListKind to;
    const char* white;  // the lists before
    const char* black;
    const char* box;
    const char* white_after;
    const char* black_after;
  } cases[] = {
      {ListKind::kWhite, "", "", "Added bob@example.com to the White List.", "bob@example.com\r\n", ""},
      {ListKind::kBlack, "", "", "Added bob@example.com to Black List.", "", "bob@example.com\r\n"},
      {ListKind::kWhite, "", "x@y.example\r\nbob@example.com\r\nBob <BOB@example.com>\r\n",
       "Moved bob@example.com from the Black List to the White List.", "bob@example.com\r\n", "x@y.example\r\n"},
      {ListKind::kBlack, "bob@example.com\r\nx@y.example\r\n", "",
       "Moved bob@example.com from the White List to the Black List.", "x@y.example\r\n", "bob@example.com\r\n"},
      {ListKind::kWhite, "Bob@Example.com\r\n", "", "bob@example.com is already listed.", "Bob@Example.com\r\n",
       ""},
  };
  for (const Case& c : cases) {
    // A new world for each case, so lists and boxes start from the case's own values.
    WindowWorld ww;
    // Also writes the empty texts, so both files exist and can be read back in each case.
    ww.Write(ww.set.white_list.path(), c.white);
    ww.Write(ww.set.black_list.path(), c.black);
    LogViewer& log = ww.set.log;
    log.Loadlist();
    // The address has to be taken out of its angle brackets, with a blank after them.
    log.Select("==|03/14/2003 14:05:33 |#+ Challenge sent to <bob@example.com> ");
    if (c.to == ListKind::kWhite) {
      log.AddToWhiteList();
    } else {
      log.AddToBlackList();
    }
    ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u) << c.box;
    EXPECT_EQ(ww.w.message_boxes.shown[0].text, c.box);
    // Only the duplicate has a title of its own; additions and moves use the general one.
    EXPECT_EQ(ww.w.message_boxes.shown[0].title,
              std::string(c.box).ends_with("already listed.") ? "Already Listed" : "Quellbox");
    EXPECT_EQ(ww.Read(ww.set.white_list.path()), c.white_after) << c.box;
    EXPECT_EQ(ww.Read(ww.set.black_list.path()), c.black_after) << c.box;
  }
}

// The white list was loaded while it had no file. Its entries change without another Loadlist from
// the test, so the viewer triggers that reload after writing.
TEST(LogViewerTest, AnAdditionReloadsThatListsWindow) {
  WindowWorld ww;
  ww.set.white_list.Loadlist();
  // Select takes the text of the line directly, so the viewer does not need a loaded log for it.
  ww.set.log.Select("==|x |++ Added carol@example.com to AUTHLIST.");
  ww.set.log.AddToWhiteList();
  EXPECT_THAT(ww.set.white_list.entries, ElementsAre("carol@example.com", " "));
}

// The address leaves the black list before it is written to the white list. When that write fails,
// it is therefore on neither list, and the box reports only the failed addition.
TEST(LogViewerTest, AFailedAdditionSaysUnableAndTheAddressStaysOffBothLists) {
  WindowWorld ww;
  ww.Write(ww.set.black_list.path(), "bob@example.com\r\n");
  // The white list's folder does not exist: nothing can be written there.
  ww.ctx.Settings.white_list_file = ww.w.Home("missing/whitelist.txt");
  ww.set.log.Select("bob@example.com wrote");
  ww.set.log.AddToWhiteList();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, "Unable to add bob@example.com to White List.");
  EXPECT_EQ(ww.Read(ww.set.black_list.path()), "");

  ww.w.message_boxes.shown.clear();
  ww.ctx.Settings.black_list_file = ww.w.Home("missing/blacklist.txt");
  // Uses the line selected above, which the failed addition has kept. Now both lists lie in the
  // missing folder, and the wording changes with the target list.
  ww.set.log.AddToBlackList();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, "Unable to add bob@example.com to Black List.");
}

// A folder stands where the black list file should be. The addition goes to the white list, yet
// both lists have to be readable first; otherwise an address could be added to one while its
// presence on the other stays unknown.
TEST(LogViewerTest, AListThatCannotBeReadIsReportedAndNothingChanges) {
  WindowWorld ww;
  ASSERT_TRUE(files::CreateFolder(ww.set.black_list.path()).ok());
  ww.set.log.Select("bob@example.com wrote");
  ww.set.log.AddToWhiteList();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(ww.w.message_boxes.shown[0].text, ::testing::StartsWith("Error 3 loading Black List: "));
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

// Differs from having no line at all, which shows the "Nothing Selected" box: a selected line
// without an address is passed over without any box.
TEST(LogViewerTest, ALineWithoutAddressAddsNothing) {
  WindowWorld ww;
  ww.set.log.Select("============================");
  ww.set.log.AddToWhiteList();
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

// Both ways of not agreeing are covered, an explicit No and the default answer. The file must be
// the same byte for byte after each.
TEST(LogViewerTest, ClearAsksWithButtonCode276AndNoKeepsTheLog) {
  WindowWorld ww;
  ww.Write(ww.ctx.Settings.activity_log_file, "03/14/2003\r\nline\r\n");
  LogViewer& log = ww.set.log;
  log.Loadlist();
  // One answer only. The second Clear finds none queued and gets the fake's default.
  ww.w.message_boxes.answers = {MessageAnswer::kNo};
  log.Clear();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  // Refers into the list of recorded boxes, to which the next Clear adds one, so it must not be
  // read after that call.
  const MessageBoxRequest& box = ww.w.message_boxes.shown[0];
  EXPECT_EQ(box.title, "WARNING - You are about to delete the log!");
  EXPECT_EQ(box.text, "This will permanently delete this day's log! Are you sure you want to clear the log?");
  EXPECT_EQ(box.buttons, MessageButtons::kYesNo);
  EXPECT_EQ(box.icon, MessageIcon::kCritical);
  EXPECT_EQ(box.default_button, 1) << "No is the default";
  EXPECT_EQ(ww.Read(ww.ctx.Settings.activity_log_file), "03/14/2003\r\nline\r\n");
  EXPECT_EQ(log.entries.size(), 3u);

  // The default (an Enter on the box) is No as well.
  log.Clear();
  EXPECT_EQ(ww.Read(ww.ctx.Settings.activity_log_file), "03/14/2003\r\nline\r\n");
}

// Today's log is not deleted but replaced by the header of a new log, so the file goes on existing
// for later lines.
TEST(LogViewerTest, ClearingTodayLeavesOnlyTheNewLogHeader) {
  WindowWorld ww;
  ww.Write(ww.ctx.Settings.activity_log_file, "03/14/2003\r\nline\r\nanother\r\n");
  LogViewer& log = ww.set.log;
  log.Loadlist();
  ww.w.message_boxes.answers = {MessageAnswer::kYes};
  log.Clear();
  // Built after Clear and still equal to what Clear wrote, because the test's clock stands still.
  const std::string header = NewLogHeader(ww.ctx);
  EXPECT_EQ(ww.Read(ww.ctx.Settings.activity_log_file), header);
  // The list should show the header's four lines and the blank entry, five in all.
  std::vector<std::string> expected = files::SplitLines(header);
  expected.emplace_back(" ");
  EXPECT_EQ(log.entries, expected);
  EXPECT_EQ(expected.size(), 5u);
  EXPECT_TRUE(files::Exists(ww.ctx.Settings.process_log_file)) << "the process log was maintained";
}

// A past day's file is removed altogether, and the list becomes empty without the blank entry,
// just as for a day that never had a file.
TEST(LogViewerTest, ClearingAPastDayDeletesItsArchive) {
  WindowWorld ww;
  const std::string archive = Archive(ww, "3-13-2003-log.txt");
  ww.Write(archive, "03/13/2003\r\nline\r\n");
  ww.Write(ww.ctx.Settings.activity_log_file, "03/14/2003\r\n");
  LogViewer& log = ww.set.log;
  log.Loadlist();
  log.PreviousDay();
  // One answer for each of the two Clear calls; a missing second one would be taken as No.
  ww.w.message_boxes.answers = {MessageAnswer::kYes, MessageAnswer::kYes};
  log.Clear();
  EXPECT_FALSE(files::Exists(archive));
  EXPECT_THAT(log.entries, IsEmpty());
  EXPECT_EQ(ww.Read(ww.ctx.Settings.activity_log_file), "03/14/2003\r\n") << "today's log is not touched";

  // A day without a file: only the list is emptied.
  log.PreviousDay();
  log.Clear();
  EXPECT_THAT(log.entries, IsEmpty());
  // Clearing does not move the viewer to another day.
  EXPECT_EQ(log.date_label, "Wednesday 03/12/2003");
}

// The log is shown three times and needs three actions, one for each showing. The day is changed
// before the first, and the help checks that it is still the 13th.
TEST(LogViewerTest, ViewListAndHelpHandOverAndComeBackToTheSameDay) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  ww.Write(ww.set.white_list.path(), "a@example.com\r\n");
  log.Loadlist();
  log.PreviousDay();
  ww.form(FormId::kLog).actions = {[&] { log.ViewWhiteList(); }, [&] { log.Help(); }, [&] { log.Close(); }};
  ww.form(FormId::kWhiteList).actions = {[&] {
    EXPECT_THAT(ww.set.white_list.entries, ElementsAre("a@example.com", " ")) << "loaded before it is shown";
    ww.set.white_list.Close();
  }};
  ww.form(FormId::kHelp).actions = {[&] {
    EXPECT_EQ(ww.set.help.version_label, "Quellbox - Version 1.7");
    EXPECT_EQ(log.date_label, "Thursday 03/13/2003");
    ww.set.help.Close();
  }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kLog).ok());
  EXPECT_THAT(ww.runs, ElementsAre("log", "white", "log", "help", "log"));
  // The help keeps its caller after closing, while the white list has forgotten its own by then.
  EXPECT_EQ(ww.set.help.calling_form, FormId::kLog);
  EXPECT_EQ(ww.set.white_list.calling_form, FormId::kNone);
}

// Close resets the day even though the window was never shown through the flow, and it sets the
// main window's state to normal.
TEST(LogViewerTest, CloseGoesBackToTodayAndRestoresTheMainWindow) {
  WindowWorld ww;
  LogViewer& log = ww.set.log;
  log.Loadlist();
  log.PreviousDay();
  log.Close();
  EXPECT_EQ(log.dtmLogDate, kToday);
  // Checks that a state was set at all before the next line reads it.
  ASSERT_TRUE(ww.w.explorer->window_state.has_value());
  EXPECT_EQ(*ww.w.explorer->window_state, WindowState::kNormal);
  // The label is checked after a load, as it would be when the log is opened again.
  log.Loadlist();
  EXPECT_EQ(log.date_label, "Friday 03/14/2003");
}

// Four messages cover the choices: one held with other letter case, one in the trash, one whose
// move fails and one from another sender. The first two move, and the numbers in the box count
// only moves that worked.
TEST(LogViewerTest, ReleaseSenderWhiteListsTheLinesAddressAndMovesItsMailBack) {
  WindowWorld ww;
  auto session = ww.w.messaging.session;
  // The release works on the session in the context; with none set it refuses, as the next test
  // shows.
  ww.ctx.CDOSession = session;
  auto held = std::make_shared<fakes::FakeAsideMessage>("Bob@Example.com", "Lunch");
  auto trashed = std::make_shared<fakes::FakeAsideMessage>("bob@example.com", "Dinner");
  auto failing = std::make_shared<fakes::FakeAsideMessage>("bob@example.com", "Breakfast");
  auto other = std::make_shared<fakes::FakeAsideMessage>("ann@example.com", "Tea");
  failing->FailOn("MoveToInbox", "Input/output error");
  session->held = {held, other};
  session->trash = {trashed, failing};
  LogViewer& log = ww.set.log;
  log.Loadlist();
  log.Select("==|03/14/2003 14:05:33 |#+ Challenge sent to <bob@example.com> ");
  ASSERT_TRUE(log.add_buttons_enabled);
  log.ReleaseSender();

  EXPECT_EQ(held->moved_to, "Inbox");
  EXPECT_EQ(trashed->moved_to, "Inbox");
  // One failing move neither stops the release nor undoes the white-listing. It appears only as a
  // line in the log, not as a second box.
  EXPECT_EQ(failing->moved_to, "");
  EXPECT_EQ(other->moved_to, "");
  // The entry has the spelling from the selected log line, not the one from the held message.
  EXPECT_EQ(ww.Read(ww.set.white_list.path()), "bob@example.com\r\n");
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Sender Released");
  EXPECT_EQ(ww.w.message_boxes.shown[0].text,
            "Released bob@example.com: 1 held and 1 deleted messages moved back to the Inbox.");
  // The release's lines are in the log the viewer shows again.
  EXPECT_THAT(log.entries, ::testing::Contains(::testing::HasSubstr(
                               " |++ Held message from Bob@Example.com moved back to the Inbox: Lunch")));
  EXPECT_THAT(log.entries, ::testing::Contains(::testing::HasSubstr(
                               " |#! Message in the Trash from bob@example.com not moved back to the Inbox: "
                               "Input/output error")));
}

// The mailbox is checked before the white list is written, so a refused release leaves no
// half-done state with the sender listed and the mail still held.
TEST(LogViewerTest, ReleaseSenderWithoutAnOpenMailboxSaysSoAndChangesNothing) {
  WindowWorld ww;
  ww.ctx.CDOSession = nullptr;
  LogViewer& log = ww.set.log;
  log.Loadlist();
  log.Select("==|03/14/2003 14:05:33 |#+ Challenge sent to <bob@example.com> ");
  log.ReleaseSender();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, "Unable to release bob@example.com: the mailbox is not open.");
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

}  // namespace
}  // namespace qb
