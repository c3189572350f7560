// The add-in session's toolbar buttons opening the Qt windows, as the
// desktop host will have them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "addin/disposition.h"
#include "platform/text_files.h"
#include "tests/ui/qt_world.h"
#include "ui/list_dialog.h"
#include "ui/log_dialog.h"
#include "ui/setup_dialog.h"

namespace qb {
namespace {

using uitest::Child;
using uitest::Click;
using uitest::ModalDriver;
using uitest::QtWorld;

// The window is modal, so the script has to be queued before the click, and its expectations run
// while the window is open. The two CR LF lines count as two senders; the last line end adds no
// third. With no row selected, Remove and the move button stay disabled.
TEST(ToolbarWindowsTest, TheListButtonSizesLoadsShowsAndEmptiesTheAddBoxAfterwards) {
  QtWorld q;
  files::ReplaceAtomically(q.set().white_list.path(), "a@example.com\r\nb@example.com\r\n").Ignore();
  Disposition session(q.ctx);
  ListDialog& d = q.qt.list(ListKind::kWhite);
  ModalDriver driver;
  driver.Then("frmWhitelist", [&] {
    EXPECT_EQ(d.size(), QSize(675, 457));
    EXPECT_FALSE(Child<QPushButton>(d, "cmdRemove")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(d, "cmdMoveToBlackList")->isEnabled());
    EXPECT_EQ(Child<QLabel>(d, "lblCount")->text(), "2 Authorized Senders Listed");
    QTest::keyClicks(Child<QLineEdit>(d, "txtAdd"), "half typed");
    Click(d, "cmdClose");
  });
  ASSERT_TRUE(session.CBBWhiteList_Click().ok());
  EXPECT_TRUE(driver.done());
  // Read through the same reference after the click has returned: the window outlives its closing,
  // so leftover text would show up here.
  EXPECT_EQ(Child<QLineEdit>(d, "txtAdd")->text(), "") << "emptied after it closed";
}

TEST(ToolbarWindowsTest, TheLogButtonPlacesTheViewerAndTheTitleButtonOpensTheSetup) {
  QtWorld q;
  Disposition session(q.ctx);
  ModalDriver driver;
  driver.Then("frmLog", [&] {
    // At 96 dpi a pixel is 15 twips, so 500 / 15 = 33.3, cut to 33.
    EXPECT_EQ(q.qt.log().pos(), QPoint(33, 33)) << "the frame 500 twips from the top left";
    EXPECT_EQ(q.qt.log().size(), QSize(713, 457));
    Click(q.qt.log(), "cmdClose");
  });
  // Queued behind the log script, so the scripts stand in the order of the two clicks below.
  driver.Then("frmSetup", [&] { Click(q.qt.setup(), "cmdCancel"); });
  ASSERT_TRUE(session.CBBLog_Click().ok());
  ASSERT_TRUE(session.CBTitleButton_Click().ok());
  EXPECT_TRUE(driver.done());
}

}  // namespace
}  // namespace qb
