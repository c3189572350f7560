// The list managers on the offscreen platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "tests/ui/qt_world.h"
#include "platform/text_files.h"
#include "ui/help_dialog.h"
#include "ui/import_dialog.h"
#include "ui/list_dialog.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using uitest::Child;
using uitest::Click;
using uitest::ModalDriver;
using uitest::QtWorld;

// Returns the texts in row order, so a comparison with ElementsAre checks the sorting and the
// blank first row as well as the contents.
std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

// Selects by a real mouse click, so the dialog's own selection handling runs. The rectangle from
// visualItemRect is in viewport coordinates, which is why the click goes to the viewport and not
// to the list. A failed ASSERT leaves only this helper: the calling test goes on without a
// selection.
void SelectItem(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

TEST(ListDialogTest, ControlTablesOfBothWindows) {
  struct Control {
    const char* name;
    const char* caption;
    const char* tooltip;
  };
  // What one window must show. Texts are compared exactly, down to the trailing space in the black
  // list's "Delete ". The buttons are listed in no binding order; tab_order alone fixes the
  // sequence of the controls.
  struct Case {
    ListKind kind;
    const char* title;
    std::vector<Control> buttons;
    std::vector<std::pair<const char*, const char*>> labels;
    const char* add_box_tooltip;
    std::vector<std::string> tab_order;
  } cases[] = {
      {ListKind::kBlack,
       "Quellbox Black List",
       {{"cmdAdd", "Add", "Add an address to the Black List."},
        {"cmdRemove", "Delete ", "Permanently Deletes the selected entry."},
        {"cmdMoveToWhiteList", "Move To White List", "Move a selected address to the White List."},
        {"cmdRefresh", "Refresh", "Refresh the list to ensure you are viewing the latest data."},
        {"cmdNotepad", "Edit With Notepad", "Open the Black List file in Notepad."},
        {"cmdHelp", "Help", "View the program documentation."},
        {"cmdClose", "Close", "Close Black List Manager and return to Outlook."}},
       {{"lblHeading", "Black List Manager"},
        {"lblAdd", "Add Sender To The Black List:"},
        {"lblCount", "SPAM Senders"},
        {"lblVersion", "Version 1.7"},
        {"lblStatus", ""}},
       "",
       {"txtAdd", "cmdAdd", "lstEntries", "cmdRemove", "cmdMoveToWhiteList", "cmdRefresh", "cmdNotepad",
        "cmdHelp", "cmdClose"}},
      {ListKind::kWhite,
       "Quellbox White List",
       {{"cmdAdd", "Add", "Add a new address to the White List."},
        {"cmdRemove", "Delete", "Permanently Deletes the selected address entry."},
        {"cmdMoveToBlackList", "Move To Black List", "Moves a selected address entry to the Black List."},
        {"cmdRefresh", "Refresh", "Click Refresh to ensure you are viewing the most current data."},
        {"cmdImport", "Import Addresses",
         "Import addresses from your Outlook Contacts or from messages in your Sent Items folder."},
        {"cmdNotepad", "Edit With Notepad", "Open the White List file in Notepad."},
        {"cmdHelp", "Help", "View the program documentation."},
        {"cmdClose", "Close", "Close White List Manager and return to Outlook."}},
       {{"lblHeading", "White List Manager"},
        {"lblAdd", "Add Sender To The White List:"},
        {"lblCount", "Authorized Senders"},
        {"lblVersion", "Version 1.7"},
        {"lblStatus", ""}},
       "Type a new address to add.",
       {"txtAdd", "cmdAdd", "lstEntries", "cmdRemove", "cmdMoveToBlackList", "cmdRefresh", "cmdImport",
        "cmdNotepad", "cmdHelp", "cmdClose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A new world for each case, so that each window is checked as it is just after creation,
    // before any load or selection has changed its labels and buttons.
    QtWorld q;
    ListDialog& d = q.qt.list(c.kind);
    EXPECT_EQ(d.windowTitle().toStdString(), c.title);
    for (const Control& b : c.buttons) {
      auto* button = Child<QPushButton>(d, b.name);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text().toStdString(), b.caption) << b.name;
      EXPECT_EQ(button->toolTip().toStdString(), b.tooltip) << b.name;
      EXPECT_TRUE(button->isEnabled()) << b.name;
    }
    for (auto [name, text] : c.labels) EXPECT_EQ(Child<QLabel>(d, name)->text().toStdString(), text) << name;
    EXPECT_EQ(Child<QLineEdit>(d, "txtAdd")->toolTip().toStdString(), c.add_box_tooltip);
    // Holds in both directions: the white list must have the import button, and the black list
    // must not.
    EXPECT_EQ(d.findChild<QPushButton*>("cmdImport") != nullptr, c.kind == ListKind::kWhite);
    EXPECT_TRUE(Child<QLabel>(d, "lblAdd")->font().bold());
    EXPECT_EQ(Child<QLabel>(d, "lblHeading")->font().family(), "Times New Roman");
    // The black list has a grey background of its own, while the white list keeps the base colour
    // of its dialog.
    EXPECT_EQ(Child<QListWidget>(d, "lstEntries")->palette().color(QPalette::Base),
              c.kind == ListKind::kBlack ? QColor(0xC0, 0xC0, 0xC0) : d.palette().color(QPalette::Base));
    EXPECT_EQ(uitest::TabChain(Child<QLineEdit>(d, "txtAdd")), c.tab_order);
  }
}

// ShowModal blocks until the window closes, so the checks on the open window are handed to the
// driver beforehand and run inside that call. The calls before it prepare the window, and
// ClearAddBox tidies up after it.
TEST(ListDialogTest, TheToolbarsSequenceSizesDisablesLoadsShowsAndEmptiesTheAddBox) {
  QtWorld q;
  ListWindow* window = q.windows().black_list;
  ListDialog& d = q.qt.list(ListKind::kBlack);
  // Written out of order, so that the sorted rows below must come from Loadlist and not from the
  // file.
  files::ReplaceAtomically(q.set().black_list.path(), "b@spam.example\r\nA@spam.example\r\nc@spam.example\r\n")
      .Ignore();
  ModalDriver driver;
  driver.Then("frmBlackList", [&] {
    // SetSizeTwips takes the height first, QSize the width. At 15 twips to the pixel, 10125 gives
    // 675 and 6855 gives 457.
    EXPECT_EQ(d.size(), QSize(675, 457)) << "10125 x 6855 twips";
    EXPECT_FALSE(Child<QPushButton>(d, "cmdRemove")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(d, "cmdMoveToWhiteList")->isEnabled());
    // The list starts with a blank row that is not an entry: four rows here, but a count of 3.
    EXPECT_THAT(Items(Child<QListWidget>(d, "lstEntries")),
                ElementsAre(" ", "A@spam.example", "b@spam.example", "c@spam.example"));
    EXPECT_EQ(Child<QLabel>(d, "lblCount")->text(), "3 SPAM Senders Listed");
    // Selecting an entry is what enables the two buttons that DisableEntryButtons turned off
    // before the window was shown.
    SelectItem(Child<QListWidget>(d, "lstEntries"), "b@spam.example");
    EXPECT_TRUE(Child<QPushButton>(d, "cmdRemove")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(d, "cmdMoveToWhiteList")->isEnabled());
    // Left in the box on purpose: closing with text still there gives ClearAddBox something to
    // remove.
    QTest::keyClicks(Child<QLineEdit>(d, "txtAdd"), "not yet added");
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(window->SetSizeTwips(6855, 10125).ok());
  ASSERT_TRUE(window->DisableEntryButtons().ok());
  ASSERT_TRUE(window->Loadlist().ok());
  ASSERT_TRUE(window->ShowModal().ok());
  ASSERT_TRUE(window->ClearAddBox().ok());
  EXPECT_EQ(Child<QLineEdit>(d, "txtAdd")->text(), "");
  EXPECT_EQ(&q.qt.list(ListKind::kBlack), &d) << "created once";
}

// A missing file and an empty one are told apart. Without a file the list has no rows at all and
// the label says "No"; with an empty file the blank row appears and the count is 0.
TEST(ListDialogTest, EmptyAndMissingFiles) {
  QtWorld q;
  ListDialog& d = q.qt.list(ListKind::kBlack);
  ASSERT_TRUE(q.windows().black_list->Loadlist().ok());
  EXPECT_THAT(Items(Child<QListWidget>(d, "lstEntries")), IsEmpty());
  EXPECT_EQ(Child<QLabel>(d, "lblCount")->text(), "No SPAM Senders Listed.");
  files::ReplaceAtomically(q.set().black_list.path(), "").Ignore();
  ASSERT_TRUE(q.windows().black_list->Loadlist().ok());
  EXPECT_THAT(Items(Child<QListWidget>(d, "lstEntries")), ElementsAre(" "));
  EXPECT_EQ(Child<QLabel>(d, "lblCount")->text(), "0 SPAM Senders Listed");
}

// One session through the add box: a good address, a duplicate, an invalid text, then a deletion.
// The message boxes are recorded by the world, so they are checked after the window has closed.
TEST(ListDialogTest, TypingAndEnterAddsRefusesAndDeletes) {
  QtWorld q;
  ListDialog& d = q.qt.list(ListKind::kWhite);
  ModalDriver driver;
  driver.Then("frmWhitelist", [&] {
    auto* add = Child<QLineEdit>(d, "txtAdd");
    auto* list = Child<QListWidget>(d, "lstEntries");
    add->setFocus();
    QTest::keyClicks(add, "Pal@Example.com");
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(add->text(), "");
    EXPECT_EQ(Child<QLabel>(d, "lblStatus")->text(), "Address Added Successfully.");
    EXPECT_THAT(Items(list), ElementsAre(" ", "Pal@Example.com"));
    EXPECT_EQ(Child<QLabel>(d, "lblCount")->text(), "1 Authorized Senders Listed");

    // Differs from the listed entry only in case, and still counts as a duplicate. The box is
    // emptied, since there is nothing left to correct.
    QTest::keyClicks(add, "pal@example.com");
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(add->text(), "");
    EXPECT_TRUE(add->hasFocus());

    // An invalid text stays in the box, unlike a duplicate, so that the user can correct it.
    QTest::keyClicks(add, "<b>nobody</b>");
    Click(d, "cmdAdd");
    EXPECT_EQ(add->text(), "<b>nobody</b>");
    EXPECT_TRUE(add->hasFocus());

    SelectItem(list, "Pal@Example.com");
    Click(d, "cmdRemove");
    EXPECT_THAT(Items(list), ElementsAre(" "));
    // The deletion left nothing selected, so this click must do nothing; a message here would
    // raise the count of two boxes checked below.
    Click(d, "cmdRemove");  // no selection: nothing
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(q.windows().white_list->ShowModal().ok());
  ASSERT_EQ(q.w.message_boxes.shown.size(), 2u);
  EXPECT_EQ(q.w.message_boxes.shown[0].title, "Already Listed");
  EXPECT_EQ(q.w.message_boxes.shown[1].title, "Invalid Address");
  // Deleting the last entry leaves an empty file, not a missing one.
  EXPECT_EQ(files::ReadAll(q.set().white_list.path()).value(), "");
}

TEST(ListDialogTest, MoveAndItsRefusal) {
  QtWorld q;
  files::ReplaceAtomically(q.set().white_list.path(), "friend@example.com\r\nboth@example.com\r\n").Ignore();
  files::ReplaceAtomically(q.set().black_list.path(), "both@example.com\r\n").Ignore();
  ListDialog& d = q.qt.list(ListKind::kWhite);
  ModalDriver driver;
  driver.Then("frmWhitelist", [&] {
    auto* list = Child<QListWidget>(d, "lstEntries");
    SelectItem(list, "friend@example.com");
    Click(d, "cmdMoveToBlackList");
    EXPECT_EQ(Child<QLabel>(d, "lblStatus")->text(), "friend@example.com has been moved to the Black List.");
    // The moved entry leaves the open list at once, without a click on Refresh.
    EXPECT_THAT(Items(list), ElementsAre(" ", "both@example.com"));
    SelectItem(list, "both@example.com");
    Click(d, "cmdMoveToBlackList");
    EXPECT_EQ(Child<QLabel>(d, "lblStatus")->text(), "Select an address in the list.");
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(q.windows().white_list->Loadlist().ok());
  ASSERT_TRUE(q.windows().white_list->ShowModal().ok());
  EXPECT_THAT(q.w.message_boxes.Texts(), ElementsAre("both@example.com is already listed on the Black List."));
  EXPECT_EQ(files::ReadAll(q.set().black_list.path()).value(), "both@example.com\r\nfriend@example.com\r\n");
}

// The driver's steps run in the order given, one for each time a window comes up. Help takes the
// list's place and closing it brings the list back, which is why frmWhitelist appears again; the
// import opens above a list that stays visible.
TEST(ListDialogTest, HelpAndBackAndTheImportOnTop) {
  QtWorld q;
  ListDialog& d = q.qt.list(ListKind::kWhite);
  ModalDriver driver;
  driver.Then("frmWhitelist", [&] { Click(d, "cmdHelp"); });
  driver.Then("frmHelp", [&] {
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Child<QLabel>(q.qt.help(), "lblVersion")->text(), "Quellbox - Version 1.7");
    Click(q.qt.help(), "cmdClose");
  });
  driver.Then("frmWhitelist", [&] { Click(d, "cmdImport"); });
  driver.Then("frmImport", [&] {
    EXPECT_TRUE(d.isVisible()) << "under the import window";
    EXPECT_TRUE(q.windows().import->Visible());
    Click(q.qt.import(), "cmdCancel");
  });
  // Escape closes the list as its Close button does, and so lets ShowModal return.
  driver.Then("frmWhitelist", [&] { QTest::keyClick(&d, Qt::Key_Escape); });
  ASSERT_TRUE(q.windows().white_list->ShowModal().ok());
  // Steps that never ran would leave their checks unmade without failing, so the test asks whether
  // the driver got through them all.
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(q.windows().import->Visible());
}

TEST(ListDialogTest, TheWhiteListCreatedDuringAFirstRunSetupOpensTheImportFirst) {
  QtWorld q;
  // Must be set before anything touches the white list, because the flag takes effect when that
  // window is created.
  q.ctx.StartedForSetup = true;
  ModalDriver driver;
  // The import runs modally inside the first call on the white list, so the step has to be ready
  // before that call, which returns only after Cancel.
  driver.Then("frmImport", [&] {
    EXPECT_FALSE(q.qt.list(ListKind::kWhite).isVisible());
    Click(q.qt.import(), "cmdCancel");
  });
  // The toolbar's first call creates the window.
  ASSERT_TRUE(q.windows().white_list->SetSizeTwips(6855, 10125).ok());
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(q.qt.created(FormId::kImport));
}

// Entries are free text from a file and may look like markup. The tags must appear as typed, and
// "<" sorts ahead of the letters.
TEST(ListDialogTest, EntriesAreShownAsPlainTextSortedWithoutRegardToCase) {
  QtWorld q;
  files::ReplaceAtomically(q.set().white_list.path(), "zed@x.example\r\n<b>Bold</b> <i>x@y.example</i>\r\nAmy@x.example\r\n")
      .Ignore();
  ListDialog& d = q.qt.list(ListKind::kWhite);
  ASSERT_TRUE(q.windows().white_list->Loadlist().ok());
  EXPECT_THAT(Items(Child<QListWidget>(d, "lstEntries")),
              ElementsAre(" ", "<b>Bold</b> <i>x@y.example</i>", "Amy@x.example", "zed@x.example"));
  // A QLabel left at its default format guesses whether its text is rich text. The status line
  // repeats addresses from the list, as after a move, so plain text is set explicitly.
  EXPECT_EQ(Child<QLabel>(d, "lblCount")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Child<QLabel>(d, "lblStatus")->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace qb
