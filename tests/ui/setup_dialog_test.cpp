// The setup window on the offscreen platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/qt_world.h"
#include "ui/setup_dialog.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::Child;
using uitest::Click;
using uitest::ModalDriver;
using uitest::QtWorld;

TEST(SetupDialogTest, ControlsCaptionsTooltipsAndTabOrder) {
  QtWorld q;
  SetupDialog& d = q.qt.setup();
  EXPECT_EQ(d.windowTitle(), "Quellbox - Mail Account Setings");
  EXPECT_EQ(Child<QLineEdit>(d, "txtMailboxSMTP")->toolTip(),
            "If you have more than one e-mail address, enter them all separated by semi-colons.");
  EXPECT_EQ(Child<QPushButton>(d, "cmdOK")->text(), "OK");
  EXPECT_TRUE(Child<QPushButton>(d, "cmdOK")->isDefault());
  EXPECT_EQ(Child<QPushButton>(d, "cmdCancel")->text(), "Cancel");
  EXPECT_EQ(Child<QCheckBox>(d, "chkQSA")->text(), "") << "captioned by a separate label";
  const std::pair<const char*, const char*> labels[] = {
      {"lblAddresses", "YOUR E-Mail Addresses "},
      {"lblUserName", "Username "},
      {"lblDisplayName", "Display Name"},
      {"lblServer", "Your SMTP (Outgoing) Mail Server"},
      {"lblAuthorize", "Automatically authorize people when I send them e-mail"},
      {"lblHeading", "Mail Account Settings"},
      {"lblVersion", "Version 1.7 Build 49"},
      {"lblAddressesHint", "(Separate with semi-colon. Example: jane.doe@example.com; jdoe@example.org)"},
      {"lblDisplayNameHint", " (Example: Jane Doe)"},
      {"lblServerHint", "(Example: smtp.example.com)"},
  };
  // The comparison is exact, so the blanks at the start or end of some captions count.
  for (auto [name, text] : labels) EXPECT_EQ(Child<QLabel>(d, name)->text().toStdString(), text) << name;
  for (const char* bold : {"lblAddresses", "lblUserName", "lblDisplayName", "lblServer"})
    EXPECT_TRUE(Child<QLabel>(d, bold)->font().bold());
  EXPECT_EQ(Child<QLabel>(d, "lblHeading")->font().family(), "Times New Roman");
  EXPECT_EQ(Child<QLabel>(d, "imgMascot")->toolTip(), "This is Quellbox. Don't mess with him.");
  EXPECT_FALSE(Child<QLabel>(d, "imgLogo")->pixmap().isNull());
  EXPECT_FALSE(Child<QLabel>(d, "imgMascot")->pixmap().isNull());
  EXPECT_EQ(
      Child<QLabel>(d, "lblIntroduction")->text().toStdString(),
      "When people send you e-mail, if they are not listed on your Black List, and they are also not listed "
      "on your white list yet, Quellbox will send them a request message that asks them to confirm their "
      "e-mail address. \n\nThe information below is needed in order to send the confirmation request "
      "messages. Please edit the fields as necessary to ensure they are accurate for your e-mail account.");
  // TabChain skips widgets that Tab does not stop at, such as the labels, and ends when it is back
  // at the first box. The seven names therefore make the full circle, well below its limit of 20.
  EXPECT_THAT(uitest::TabChain(Child<QLineEdit>(d, "txtMailboxSMTP")),
              ElementsAre("txtMailboxSMTP", "txtMailboxUserName", "txtMailboxDisplayName", "txtSMTPServer", "chkQSA",
                          "cmdOK", "cmdCancel"));
}

TEST(SetupDialogTest, CreationFillsTheBoxesAndTicksTheCheckBox) {
  QtWorld q;
  // Must be stored before setup() is called, so that the window is created with it in place. The
  // box is expected to be ticked even so: creation does not follow the stored "0".
  q.w.settings_store.values["QSA"] = "0";
  SetupDialog& d = q.qt.setup();
  EXPECT_EQ(Child<QLineEdit>(d, "txtMailboxSMTP")->text(), "me@example.com");
  EXPECT_EQ(Child<QLineEdit>(d, "txtMailboxUserName")->text(), "mary");
  EXPECT_EQ(Child<QLineEdit>(d, "txtMailboxDisplayName")->text(), "Mary Major");
  EXPECT_EQ(Child<QLineEdit>(d, "txtSMTPServer")->text(), "smtp.example.com");
  EXPECT_TRUE(Child<QCheckBox>(d, "chkQSA")->isChecked());
}

TEST(SetupDialogTest, LeavingTheBoxesFillsTheUserNameAndTitleCasesTheName) {
  QtWorld q;
  ModalDriver driver;
  SetupDialog& d = q.qt.setup();
  // Steps are queued before ShowModal, which does not return until the window closes. The driver's
  // timer fires inside that modal loop and runs the step once a window with this object name is
  // active.
  driver.Then("frmSetup", [&] {
    auto* address = Child<QLineEdit>(d, "txtMailboxSMTP");
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, "jane.doe@example.org");
    QTest::keyClick(address, Qt::Key_Tab);
    EXPECT_EQ(Child<QLineEdit>(d, "txtMailboxUserName")->text(), "jane.doe");

    auto* name = Child<QLineEdit>(d, "txtMailboxDisplayName");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "  jane van doe ");
    // Leaving this box trims the outer blanks and capitalises each word, so "  jane van doe "
    // becomes "Jane Van Doe".
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_EQ(name->text(), "Jane Van Doe");

    // Without "@": the box, and the text stays.
    address->setFocus();
    address->selectAll();
    QTest::keyClicks(address, "jane");
    QTest::keyClick(address, Qt::Key_Tab);
    // The fake message boxes record their texts. A single entry also shows that leaving the boxes
    // earlier raised none.
    EXPECT_THAT(q.w.message_boxes.Texts(), ElementsAre("You must enter a valid E-Mail Address"));
    EXPECT_EQ(address->text(), "jane");
    // The step has to close the window, or ShowModal would not return.
    Click(d, "cmdCancel");
  });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(q.w.settings_store.values["ADR"], "me@example.com") << "Cancel saves nothing";
}

TEST(SetupDialogTest, OkWithEmptyRequiredBoxesSaysSoSavesTheRestAndCloses) {
  QtWorld q;
  ModalDriver driver;
  SetupDialog& d = q.qt.setup();
  driver.Then("frmSetup", [&] {
    // The address box is left filled, so OK gets past the address check that would keep the window
    // open.
    for (const char* box : {"txtMailboxUserName", "txtMailboxDisplayName", "txtSMTPServer"}) {
      Child<QLineEdit>(d, box)->setFocus();
      Child<QLineEdit>(d, box)->selectAll();
      QTest::keyClick(Child<QLineEdit>(d, box), Qt::Key_Delete);
    }
    // The box is ticked when the window is created, so one click clears it and "0" is saved.
    QTest::mouseClick(Child<QCheckBox>(d, "chkQSA"), Qt::LeftButton);
    Click(d, "cmdOK");
  });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  // Each empty box gets a message of its own, in the order of the checks and not in the order the
  // boxes were emptied above.
  EXPECT_THAT(q.w.message_boxes.Texts(),
              ElementsAre("You must enter a Display Name.", "You must enter a Username.", "You must enter a Mail Server."));
  // An empty box leaves its old setting alone, while the check box is still saved.
  EXPECT_EQ(q.w.settings_store.values["MDN"], "Mary Major") << "not written";
  EXPECT_EQ(q.w.settings_store.values["QSA"], "0");
  EXPECT_FALSE(d.isVisible());
}

TEST(SetupDialogTest, OkWithoutAtKeepsTheWindowOpen) {
  QtWorld q;
  ModalDriver driver;
  SetupDialog& d = q.qt.setup();
  driver.Then("frmSetup", [&] {
    auto* address = Child<QLineEdit>(d, "txtMailboxSMTP");
    address->selectAll();
    address->del();
    // The field behind the box is emptied along with the box, so no earlier address is left for OK
    // to accept.
    q.set().setup.fields.addresses.clear();
    Click(d, "cmdOK");
    // The refused OK returns here with the window still up, so the same step can go on and cancel
    // it.
    EXPECT_TRUE(d.isVisible());
    EXPECT_THAT(q.w.message_boxes.Texts(), ElementsAre("You must enter a valid e-mail address"));
    Click(d, "cmdCancel");
  });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  // Neither the refused OK nor Cancel wrote a setting.
  EXPECT_THAT(q.w.settings_store.writes, IsEmpty());
}

TEST(SetupDialogTest, AFirstRunOkEndsWithTheCompletionBoxAndQuitsTheHost) {
  QtWorld q;
  // Both values are set before the window is first asked for, so it is created in the state of a
  // first run.
  q.ctx.StartedForSetup = true;
  q.ctx.Settings.personal_key = "NONE";
  ModalDriver driver;
  driver.Then("frmSetup", [&] { Click(q.qt.setup(), "cmdOK"); });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  ASSERT_EQ(q.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(q.w.message_boxes.shown[0].title, "Quellbox Setup Complete");
  EXPECT_TRUE(q.w.app->quit_called);
  // The placeholder "NONE" has been replaced by a key of 32 characters.
  EXPECT_EQ(q.ctx.Settings.personal_key.size(), 32u);
}

TEST(SetupDialogTest, WithCancelHiddenOnlyOkCloses) {
  QtWorld q;
  ModalDriver driver;
  SetupDialog& d = q.qt.setup();
  // Cancel is hidden before the window is shown, so the whole modal run goes without it.
  ASSERT_TRUE(q.windows().setup->HideCancel().ok());
  driver.Then("frmSetup", [&] {
    EXPECT_FALSE(Child<QPushButton>(d, "cmdCancel")->isVisible());
    // With Cancel hidden, both ways of dismissing the window are refused. It stays modal, and the
    // step can carry on to OK, which ends ShowModal.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible()) << "Escape does not close it";
    d.close();
    EXPECT_TRUE(d.isVisible()) << "nor does the window's close button";
    Click(d, "cmdOK");
  });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  EXPECT_FALSE(d.isVisible());
}

TEST(SetupDialogTest, TheWindowIsCreatedOnceAndKeepsItsBoxesBetweenShowings) {
  QtWorld q;
  // Load creates the window without showing it. The pointer taken next is compared at the end to
  // prove that no second one was made.
  ASSERT_TRUE(q.windows().setup->Load().ok());
  SetupDialog* first = &q.qt.setup();
  ModalDriver driver;
  // Both steps wait for the same window name. They run in the order queued, one for each ShowModal
  // below, because each of them closes the window.
  driver.Then("frmSetup", [&] {
    auto* server = Child<QLineEdit>(*first, "txtSMTPServer");
    server->selectAll();
    QTest::keyClicks(server, "typed.example.net");
    // Cancel is visible in this test, so Escape does close the window.
    QTest::keyClick(first, Qt::Key_Escape);
  });
  driver.Then("frmSetup", [&] {
    EXPECT_EQ(Child<QLineEdit>(*first, "txtSMTPServer")->text(), "typed.example.net");
    Click(*first, "cmdCancel");
  });
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  // Loading again must neither rebuild the window nor refill its boxes, or the second step would
  // not find "typed.example.net".
  ASSERT_TRUE(q.windows().setup->Load().ok());
  ASSERT_TRUE(q.windows().setup->ShowModal().ok());
  EXPECT_EQ(&q.qt.setup(), first);
}

}  // namespace
}  // namespace qb
