// The log viewer, the import window, the help window and the message
// boxes on the offscreen platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include "platform/text_files.h"
#include "tests/ui/qt_world.h"
#include "ui/help_dialog.h"
#include "ui/import_dialog.h"
#include "ui/list_dialog.h"
#include "ui/log_dialog.h"
#include "ui/qt_message_boxes.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::Child;
using uitest::Click;
using uitest::ModalDriver;
using uitest::QtWorld;

// Runs the dialogs as real Qt widgets, with QtWorld supplying the settings, the host and the
// recorded message boxes. Showing a window blocks, so a test first queues steps on a ModalDriver,
// each under a window name and in the order the windows should appear, and then calls ShowModal.
// Steps find widgets by object name, act with mouse clicks and keys, and check what is displayed;
// files and recorded boxes are checked after ShowModal returns. The last test needs no driver: it
// answers real message boxes from timers.
std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

// Selects by a mouse click, so the dialog's own signal handling runs as it would for a user.
// visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the list
// widget.
void SelectRow(QListWidget* list, int row) {
  // item() gives null for a row past the end. The assertion leaves only this helper; the calling
  // test goes on.
  ASSERT_LT(row, list->count());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Checks the window as built, before any showing. Three buttons start disabled, those that act on
// the address in a selected line.
TEST(LogDialogTest, ControlTableAndTabOrder) {
  QtWorld q;
  LogDialog& d = q.qt.log();
  EXPECT_EQ(d.windowTitle(), "Quellbox");
  // Object name, caption, tooltip and whether the button starts enabled. Captions are compared
  // exactly, including the trailing spaces of "<-- Previous Day " and "Refresh List ".
  const std::tuple<const char*, const char*, const char*, bool> buttons[] = {
      {"cmdHelp", "Help", "Displays the program documentation", true},
      {"cmdPreviousDay", "<-- Previous Day ", "Show the previous day's log.", true},
      {"cmdNextDay", "Next Day -->", "Show the next day's log.", true},
      {"cmdClear", "Clear Log", "Permanently DELETES all activity in this log.", true},
      {"cmdRefresh", "Refresh List ", "Refresh the log to see the most current activity.", true},
      {"cmdAddToWhiteList", "Add To White List", "Adds an e-mail address from the log to the White List.", false},
      {"cmdAddToBlackList", "Add To Black List", "Adds an e-mail address from the log to the Black List.", false},
      {"cmdReleaseSender", "Release Sender",
       "White-lists the sender of the selected line and moves its held and deleted mail back to the Inbox.", false},
      {"cmdEditWhiteList", "View White List", "Opens the White List.", true},
      {"cmdEditBlackList", "View Black List", "Open the Black List.", true},
      {"cmdClose", "Close", "Close the log and return to Outlook.", true},
  };
  for (auto [name, caption, tooltip, enabled] : buttons) {
    auto* button = Child<QPushButton>(d, name);
    // Stops before the null pointer is used when no button of that name exists.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), caption) << name;
    EXPECT_EQ(button->toolTip().toStdString(), tooltip) << name;
    EXPECT_EQ(button->isEnabled(), enabled) << name;
  }
  EXPECT_EQ(Child<QLabel>(d, "lblHeading")->text(), "Activity Log");
  // family() gives the requested family, so this passes on a machine that lacks the font.
  EXPECT_EQ(Child<QLabel>(d, "lblHeading")->font().family(), "Times New Roman");
  EXPECT_EQ(Child<QLabel>(d, "lblVersion")->text(), "Version 1.7");
  EXPECT_EQ(Child<QLabel>(d, "lblDate")->text(), "Friday 03/14/2003");
  EXPECT_EQ(Child<QLabel>(d, "lblVendorSite")->text(), "");
  EXPECT_FALSE(Child<QLabel>(d, "lblVendorSite")->toolTip().isEmpty());
  // Disabled buttons belong to the chain as well. The list comes between the last list button and
  // Close.
  EXPECT_THAT(
      uitest::TabChain(Child<QPushButton>(d, "cmdHelp")),
      ElementsAre("cmdHelp", "cmdPreviousDay", "cmdNextDay", "cmdClear", "cmdRefresh", "cmdAddToWhiteList",
                  "cmdAddToBlackList", "cmdReleaseSender", "cmdEditWhiteList", "cmdEditBlackList", "lstEntries",
                  "cmdClose"));
}

// 14 March is the clock's today and reads the activity log, the 13th reads its archive file, and
// the 12th has no file.
TEST(LogDialogTest, TheToolbarPlacesItAndTheButtonsStepThroughTheDays) {
  QtWorld q;
  files::ReplaceAtomically(q.ctx.Settings.activity_log_file, "03/14/2003\r\n==|today\r\n").Ignore();
  // Archive names carry the month and day without leading zeros.
  files::ReplaceAtomically(files::JoinPath(q.ctx.Settings.logs_folder, "3-13-2003-log.txt"),
                           "03/13/2003\r\n==|before\r\n")
      .Ignore();
  LogDialog& d = q.qt.log();
  ModalDriver driver;
  driver.Then("frmLog", [&] {
    // A pixel is 15 twips here: 10695 / 15 = 713 and 6855 / 15 = 457.
    EXPECT_EQ(d.size(), QSize(713, 457)) << "10695 x 6855 twips";
    // 500 / 15 is 33.3, which becomes 33.
    EXPECT_EQ(d.pos(), QPoint(33, 33)) << "500 twips from the top left";
    auto* list = Child<QListWidget>(d, "lstEntries");
    auto* date = Child<QLabel>(d, "lblDate");
    EXPECT_THAT(Items(list), ElementsAre("03/14/2003", "==|today", " "));
    Click(d, "cmdPreviousDay");
    EXPECT_THAT(Items(list), ElementsAre("03/13/2003", "==|before", " "));
    EXPECT_EQ(date->text(), "Thursday 03/13/2003");
    Click(d, "cmdPreviousDay");
    EXPECT_THAT(Items(list), IsEmpty());
    EXPECT_EQ(date->text(), "Wednesday 03/12/2003");
    // Three steps from the 12th lead over the 13th and 14th to the 15th, so the viewer can go past
    // today.
    Click(d, "cmdNextDay");
    Click(d, "cmdNextDay");
    Click(d, "cmdNextDay");
    EXPECT_EQ(date->text(), "Saturday 03/15/2003");
    Click(d, "cmdClose");
  });
  // Height comes before width in this call: 6855 is the height and 10695 the width. Position and
  // contents are set first because ShowModal blocks until the window is closed.
  ASSERT_TRUE(q.windows().log->SetGeometryTwips(6855, 10695, 500, 500).ok());
  ASSERT_TRUE(q.windows().log->Loadlist().ok());
  ASSERT_TRUE(q.windows().log->ShowModal().ok());
  EXPECT_EQ(q.set().log.dtmLogDate, Date(std::chrono::year{2003}, std::chrono::March, std::chrono::day{14}))
      << "Close goes back to today";
}

// Only the line with an address may enable the three buttons. Adding an address that is on the
// black list moves it, so both files change.
TEST(LogDialogTest, ALineWithAnAddressEnablesTheAddButtonsAndAddsIt) {
  QtWorld q;
  files::ReplaceAtomically(q.ctx.Settings.activity_log_file,
                           "03/14/2003\r\n============================\r\n"
                           "==|03/14/2003 14:05:33 |#+ Challenge sent to pal@example.com\r\n")
      .Ignore();
  files::ReplaceAtomically(q.set().black_list.path(), "pal@example.com\r\n").Ignore();
  LogDialog& d = q.qt.log();
  ModalDriver driver;
  driver.Then("frmLog", [&] {
    auto* list = Child<QListWidget>(d, "lstEntries");
    // Row 1 is the line of equals signs, which holds no address.
    SelectRow(list, 1);
    EXPECT_FALSE(Child<QPushButton>(d, "cmdAddToWhiteList")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(d, "cmdReleaseSender")->isEnabled());
    SelectRow(list, 2);
    EXPECT_TRUE(Child<QPushButton>(d, "cmdAddToWhiteList")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(d, "cmdAddToBlackList")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(d, "cmdReleaseSender")->isEnabled());
    // Moves the address and causes the first recorded box. The refresh after it drops the selected
    // line but keeps the buttons enabled, so the second click is possible, finds no line and
    // causes the "Nothing Selected" box.
    Click(d, "cmdAddToWhiteList");
    Click(d, "cmdRefresh");
    EXPECT_TRUE(Child<QPushButton>(d, "cmdAddToWhiteList")->isEnabled()) << "a reload leaves the buttons";
    Click(d, "cmdAddToWhiteList");
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(q.windows().log->Loadlist().ok());
  ASSERT_TRUE(q.windows().log->ShowModal().ok());
  ASSERT_EQ(q.w.message_boxes.shown.size(), 2u);
  EXPECT_EQ(q.w.message_boxes.shown[0].text, "Moved pal@example.com from the Black List to the White List.");
  EXPECT_EQ(q.w.message_boxes.shown[1].title, "Nothing Selected");
  EXPECT_EQ(files::ReadAll(q.set().white_list.path()).value(), "pal@example.com\r\n");
  // The black list file is left empty rather than deleted; its only line was the moved one.
  EXPECT_EQ(files::ReadAll(q.set().black_list.path()).value(), "");
}

// The first click is answered with No and must change nothing. The second is answered with Yes and
// replaces the log with a fresh header.
TEST(LogDialogTest, ClearAsksFirstAndLeavesTheHeader) {
  QtWorld q;
  files::ReplaceAtomically(q.ctx.Settings.activity_log_file, "03/14/2003\r\n==|today\r\n").Ignore();
  LogDialog& d = q.qt.log();
  // Used up in order, one answer for each box shown.
  q.w.message_boxes.answers = {MessageAnswer::kNo, MessageAnswer::kYes};
  ModalDriver driver;
  driver.Then("frmLog", [&] {
    Click(d, "cmdClear");
    // Two lines in the file and the blank entry.
    EXPECT_EQ(Child<QListWidget>(d, "lstEntries")->count(), 3);
    Click(d, "cmdClear");
    EXPECT_EQ(Child<QListWidget>(d, "lstEntries")->count(), 5) << "the four header lines and the blank entry";
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(q.windows().log->Loadlist().ok());
  ASSERT_TRUE(q.windows().log->ShowModal().ok());
  ASSERT_EQ(q.w.message_boxes.shown.size(), 2u);
  // Buttons count from 0, so 1 is the second one, No.
  EXPECT_EQ(q.w.message_boxes.shown[0].default_button, 1);
  // Four and not five: the blank entry exists only in the list widget.
  EXPECT_EQ(files::SplitLines(files::ReadAll(q.ctx.Settings.activity_log_file).value()).size(), 4u);
}

// The log is shown three times, with the black list and then the help in between, and must keep
// the day chosen in the first showing.
TEST(LogDialogTest, ViewListAndHelpComeBackToTheSameDay) {
  QtWorld q;
  LogDialog& d = q.qt.log();
  ModalDriver driver;
  driver.Then("frmLog", [&] {
    Click(d, "cmdPreviousDay");
    Click(d, "cmdEditBlackList");
  });
  driver.Then("frmBlackList", [&] {
    EXPECT_FALSE(d.isVisible());
    // This test writes no list file, so the label has the wording for a missing black list.
    EXPECT_EQ(Child<QLabel>(q.qt.list(ListKind::kBlack), "lblCount")->text(), "No SPAM Senders Listed.");
    Click(q.qt.list(ListKind::kBlack), "cmdClose");
  });
  driver.Then("frmLog", [&] {
    EXPECT_EQ(Child<QLabel>(d, "lblDate")->text(), "Thursday 03/13/2003");
    Click(d, "cmdHelp");
  });
  // The Escape key has to lead back to the log just as the Close button does.
  driver.Then("frmHelp", [&] { QTest::keyClick(&q.qt.help(), Qt::Key_Escape); });
  driver.Then("frmLog", [&] {
    EXPECT_EQ(Child<QLabel>(d, "lblDate")->text(), "Thursday 03/13/2003");
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(q.windows().log->ShowModal().ok());
  // Proves that each queued step ran. A step that never ran would take its checks with it without
  // failing.
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(q.w.explorer->window_state.has_value());
}

// The contact is placed in the default Contacts folder of the fake host before the import starts.
// Its mixed-case address shows that the import lowers the case.
TEST(ImportDialogTest, ControlTableAndAnImportThatReloadsTheWhiteList) {
  QtWorld q;
  auto contact = std::make_shared<fakes::FakeHostItem>("contact", nullptr);
  contact->message_class = "IPM.Contact";
  contact->email1 = "New.Friend@Example.com";
  q.w.app->ns->Default(DefaultFolder::kContacts)->items->items.push_back(contact);

  ImportDialog& d = q.qt.import();
  EXPECT_EQ(d.windowTitle(), "Import Addresses");
  EXPECT_EQ(Child<QPushButton>(d, "cmdGO")->text(), "Import");
  EXPECT_EQ(Child<QPushButton>(d, "cmdCancel")->text(), "Close");
  EXPECT_EQ(Child<QCheckBox>(d, "chkContacts")->toolTip(),
            "Select this checkbox to import all the e-mail addresses from all your Outlook Contacts into the "
            "Quellbox White List.");
  EXPECT_EQ(Child<QCheckBox>(d, "chkSentItems")->toolTip(),
            "Select this checkbox to import into the White List all the \"TO:\" addresses from all messages "
            "in your "
            "Sent Items folder.");
  // Both sources start unticked, which is what the first click on Import below relies on.
  EXPECT_FALSE(Child<QCheckBox>(d, "chkContacts")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(d, "chkSentItems")->isChecked());
  EXPECT_EQ(Child<QLabel>(d, "lblSources")->text(), "Import Addresses From:");
  EXPECT_TRUE(Child<QLabel>(d, "lblSources")->font().bold());
  EXPECT_EQ(Child<QLabel>(d, "lblContacts")->text(), "My Contacts");
  EXPECT_EQ(Child<QLabel>(d, "lblSentItems")->text(), "My Sent Items");
  EXPECT_THAT(uitest::TabChain(Child<QPushButton>(d, "cmdGO")),
              ElementsAre("cmdGO", "cmdCancel", "chkContacts", "chkSentItems"));

  ListDialog& white = q.qt.list(ListKind::kWhite);
  ModalDriver driver;
  // The import opens from within this click, so the list window is still in the middle of its own
  // showing while the next step works on the import.
  driver.Then("frmWhitelist", [&] { Click(white, "cmdImport"); });
  driver.Then("frmImport", [&] {
    // Without a ticked source the window must stay open, so the same showing can be used for the
    // real import.
    Click(d, "cmdGO");
    EXPECT_TRUE(d.isVisible()) << "nothing ticked";
    QTest::mouseClick(Child<QCheckBox>(d, "chkContacts"), Qt::LeftButton);
    Click(d, "cmdGO");
    EXPECT_FALSE(d.isVisible());
  });
  driver.Then("frmWhitelist", [&] {
    // The import has reloaded the list window by itself; the test calls no Loadlist. The address
    // is in the second row.
    EXPECT_EQ(Child<QListWidget>(white, "lstEntries")->item(1)->text(), "new.friend@example.com");
    Click(white, "cmdClose");
  });
  ASSERT_TRUE(q.windows().white_list->ShowModal().ok());
  EXPECT_THAT(q.w.message_boxes.Texts(),
              ElementsAre(::testing::StartsWith("Quellbox can import addresses only"),
                          "Imported 1 addresses from your Outlook Contacts into the Quellbox White List."));
  // The dialog object outlives a showing, so its ticks do as well.
  EXPECT_TRUE(Child<QCheckBox>(d, "chkContacts")->isChecked()) << "kept for the next showing";
}

// The guide is left at an anchor in two ways, by Home and by Close. After each, both the address
// and the scroll position must be back at the start; the address alone would not show that the
// page had moved up.
TEST(HelpDialogTest, ShowsTheGuideAndHomeAndCloseGoBackToItsStart) {
  QtWorld q;
  HelpDialog& d = q.qt.help();
  EXPECT_EQ(d.windowTitle(), "Quellbox User Guide");
  EXPECT_EQ(Child<QPushButton>(d, "cmdClose")->text(), "Close");
  EXPECT_EQ(Child<QPushButton>(d, "cmdHome")->text(), "Home");
  EXPECT_THAT(uitest::TabChain(Child<QPushButton>(d, "cmdClose")),
              ElementsAre("cmdClose", "cmdHome", "brwGuide"));
  auto* browser = Child<QTextBrowser>(d, "brwGuide");
  // Kept as the value to return to, and as the base for the anchor addresses below.
  const QUrl start = browser->source();
  EXPECT_TRUE(start.isLocalFile());
  EXPECT_TRUE(start.toLocalFile().endsWith("user-guide.html"));
  EXPECT_TRUE(browser->toPlainText().contains("Quellbox User Guide"));
  EXPECT_TRUE(browser->openExternalLinks());

  ModalDriver driver;
  driver.Then("frmHelp", [&] {
    browser->setSource(QUrl(start.toString() + "#commands"));
    // Proves that the guide is long enough to scroll. Otherwise the check for 0 after Home would
    // pass without Home doing anything.
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    Click(d, "cmdHome");
    EXPECT_EQ(browser->source(), start);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    // Leaves the page away from its start, so the second showing can tell whether Close went back.
    browser->setSource(QUrl(start.toString() + "#files"));
    Click(d, "cmdClose");
  });
  driver.Then("frmHelp", [&] {
    EXPECT_EQ(browser->source(), start);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    Click(d, "cmdClose");
  });
  // The two showings take one queued step each, in order.
  ASSERT_TRUE(q.set().flow.ShowModal(FormId::kHelp).ok());
  ASSERT_TRUE(q.set().flow.ShowModal(FormId::kHelp).ok());
  EXPECT_TRUE(driver.done());
}

// The path given to QtWorld does not exist. The browser has to name that path in its text instead
// of staying empty.
TEST(HelpDialogTest, AMissingGuideSaysWhereItShouldBe) {
  QtWorld q("/nonexistent/share/quellbox/user-guide.html");
  HelpDialog& d = q.qt.help();
  EXPECT_TRUE(Child<QTextBrowser>(d, "brwGuide")
                  ->toPlainText()
                  .contains("/nonexistent/share/quellbox/user-guide.html"));
}

// Tests the real boxes, not the recording ones: the translation of a request into a QMessageBox,
// and of the way it is closed into an answer.
TEST(QtMessageBoxesTest, ShowsTheRequestAndGivesTheButtonChosen) {
  // Widgets need a running application object, and this test creates no QtWorld that could bring
  // one.
  uitest::EnsureApplication();
  QtMessageBoxes boxes;
  MessageBoxRequest warning;
  warning.title = "WARNING - You are about to delete the log!";
  // The tags must appear as typed, so the box may not treat the text as rich text. The \r\n has to
  // arrive as a single \n.
  warning.text = "Line one <b>not bold</b>\r\nLine two";
  warning.buttons = MessageButtons::kYesNo;
  warning.icon = MessageIcon::kCritical;
  warning.default_button = 1;

  std::vector<QMessageBox*> seen;
  // Has to be called before Show, which blocks: the timer fires inside the box's own event loop.
  // button is captured by value because the lambda runs after this function has returned.
  auto answer = [&](QMessageBox::StandardButton button) {
    QTimer::singleShot(20, [&seen, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // Only counted at the end. The boxes belong to Show, so these pointers must not be followed
      // after it returns.
      seen.push_back(box);
      EXPECT_EQ(box->windowTitle(), "WARNING - You are about to delete the log!");
      EXPECT_EQ(box->text(), "Line one <b>not bold</b>\nLine two");
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->icon(), QMessageBox::Critical);
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
      EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
      // Escape is no button on the box. It marks the case where the key is pressed instead of a
      // button clicked.
      if (button == QMessageBox::Escape) {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->button(button)->click();
      }
    });
  };
  answer(QMessageBox::Yes);
  EXPECT_EQ(boxes.Show(warning), MessageAnswer::kYes);
  answer(QMessageBox::Escape);
  // Dismissing the box counts as No, so the log is not deleted by pressing Escape.
  EXPECT_EQ(boxes.Show(warning), MessageAnswer::kNo);
  // One box for each call of Show, so both timers found their box and the checks inside them ran.
  EXPECT_EQ(seen.size(), 2u);

  // A timer of its own, since the checks in answer expect the title and buttons of the warning.
  QTimer::singleShot(20, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Quellbox");
    EXPECT_EQ(box->buttons().size(), 1);
    // Return triggers the single button, which gives kOk.
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(boxes.Show(OkBox("Done.")), MessageAnswer::kOk);
}

}  // namespace
}  // namespace qb
