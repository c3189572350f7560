// The desktop host as a user meets it, on Qt's offscreen platform: this
// test program is the user's `quellbox` with no command, on a real Maildir
// in a temporary HOME, loading the real add-in module through its
// registration, with real SMTP servers: the user's own account, which
// takes everything the desktop sends while host.ini names it, and the
// setup's server, which takes the challenges when it does not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "addin/command_bars.h"
#include "app/desktop_host.h"
#include "platform/text_files.h"
#include "tests/e2e/quellbox_user.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/support/dovecot.h"
#include "tests/support/smtp_sink.h"
#include "tests/ui/qt_world.h"

namespace qb::e2e {
namespace {

using mailtest::MailFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using uitest::ModalDriver;

constexpr const char* kAnna = "1678781564.M1P101.mx.example.com";        // an unknown sender
constexpr const char* kNewsletter = "1679122801.M6P106.mx.example.com";  // a white-listed sender

// The host runs inside this process, while user.Run starts the program as a separate one. The two
// meet in the files under the temporary HOME, so a list or setting changed by a command reaches
// the host from disk. Tests queue their mail and settings before Started() when the host has to
// find them at its start.
class DesktopTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so a server that did not come up is
  // reported as itself and not as missing mail. Registration and setup are left to SetUpAccount(),
  // because some tests write other host settings first and one starts with no setup at all.
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    uitest::EnsureApplication();
    ASSERT_EQ(challenges.error(), "");
    ASSERT_EQ(account.error(), "");
    user.WriteHostSettings("[smtp]\nserver = " + account.server() + "\nsecurity = none\n");
    // DesktopHost::Open() is given no home folder, so this process itself has to carry the user's
    // environment before a host is opened.
    user.MakeProcessEnvironment();
  }

  /// Registers the add-in and sets the account up, as a new user does.
  void SetUpAccount() { key = user.RegisterAndSetUp(challenges.server()); }

  /// The desktop host, started as the program starts it.
  std::unique_ptr<DesktopHost> Started(HostSession::Started expected = HostSession::Started::kReady) {
    // Opening and starting are separate steps that can each fail. A failed open gives a null
    // pointer, which the tests catch with ASSERT_TRUE(host) before they touch a window.
    auto opened = DesktopHost::Open(stderr);
    EXPECT_TRUE(opened.ok()) << opened.description();
    if (!opened.ok()) return nullptr;
    // Dialogs of the start, such as the first setup, are shown inside this call. A test that
    // expects one must have its ModalDriver ready beforehand.
    auto started = opened.value()->Start();
    EXPECT_TRUE(started.ok()) << started.description();
    // The value is read only after ok() has held, so a failed start is reported without asking it
    // for a value.
    EXPECT_TRUE(started.ok() && started.value() == expected);
    return std::move(opened.value());
  }

  // Gives null when the window has no such toolbar. Tests use that as the sign that the add-in's
  // session has ended.
  static QToolBar* Toolbar(DesktopHost& host) {
    return host.window().findChild<QToolBar*>(QString::fromLatin1(kToolbarName.data(), kToolbarName.size()));
  }
  // Buttons are found by object name, which is their tag and stays the same when the caption
  // changes. The result is null if the toolbar or the button is absent.
  static QToolButton* Button(DesktopHost& host, std::string_view tag) {
    QToolBar* bar = Toolbar(host);
    return bar ? bar->findChild<QToolButton*>(
                     QString::fromUtf8(tag.data(), static_cast<qsizetype>(tag.size())))
               : nullptr;
  }
  /// The Inbox list's rows: sender, subject, whether bold.
  static std::vector<std::tuple<std::string, std::string, bool>> Rows(DesktopHost& host) {
    // The rows are copied out as plain values in the order shown, so a test can compare them after
    // the list has changed. The same widget shows the held mail when that view is on.
    std::vector<std::tuple<std::string, std::string, bool>> rows;
    QTreeWidget& list = host.window().inbox();
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = list.topLevelItem(i);
      rows.emplace_back(row->text(MainWindow::kSender).toStdString(),
                        row->text(MainWindow::kSubject).toStdString(), row->font(MainWindow::kSender).bold());
    }
    return rows;
  }
  // The file holds three CR LF lines: the toolbar's top, its left, and 1 when it has a line of its
  // own or 0 when it shares one. "3\r\n0\r\n0\r\n" is thus top 3, left 0, on a shared line. It is
  // written at the end of a session, so tests also read it as proof of a clean end.
  std::string PosDat() const { return user.Read(".local/state/quellbox/pos.dat"); }

  testsupport::SmtpSink challenges;  // the setup's server: challenges go there when host.ini names no account
  testsupport::SmtpSink account;     // the user's own SMTP account ([smtp] of host.ini)
  QuellboxUser user;
  // Empty until SetUpAccount() has run. Tests compare it with the watermark at the end of mail the
  // user sends to themselves.
  std::string key;
};

TEST_F(DesktopTest, TheToolbarHasItsFiveButtonsOnALineOfItsOwn) {
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  QToolBar* bar = Toolbar(*host);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(host->window().toolBarArea(bar), Qt::TopToolBarArea);
  // Comparing the tops is what shows that it has a line of its own: two toolbars side by side
  // would both be in the top area.
  EXPECT_GT(bar->geometry().top(), host->window().host_toolbar().geometry().top())
      << "below the host's toolbar";

  std::vector<std::string> order;
  for (QAction* action : bar->actions()) {
    // An action without a widget in the bar has no button to name, so it is passed over. The rest
    // are collected in the order they stand in the bar.
    if (QWidget* widget = bar->widgetForAction(action)) order.push_back(widget->objectName().toStdString());
  }
  EXPECT_THAT(order, ElementsAre("Quellbox:", "Quellbox Black List", "Quellbox White List",
                                 "Quellbox Activity Log", "RUN Quellbox Now"));
  for (const ToolbarButton& entry : kToolbarButtons) {
    const std::string tag(entry.caption_and_tag);
    QToolButton* button = Button(*host, entry.caption_and_tag);
    ASSERT_NE(button, nullptr) << tag;
    EXPECT_EQ(button->toolTip().toStdString(), entry.tooltip) << tag;
    EXPECT_TRUE(button->isEnabled()) << tag;
    // A text button's caption is not compared with its tag here, since it can show a state: the
    // first button reads kReadyCaption at the end of the test. An icon button keeps its tag as
    // text although the text is not displayed.
    if (entry.style == ButtonStyle::kTextOnly) {
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly) << tag;
    } else {
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << tag;
      EXPECT_FALSE(button->icon().isNull()) << tag << ": the picture of face " << entry.face_id;
      EXPECT_EQ(button->text().toStdString(), tag) << "its caption";
    }
  }
  EXPECT_EQ(Button(*host, "Quellbox:")->text().toStdString(), kReadyCaption);
}

TEST_F(DesktopTest, TheRunButtonScreensTheInboxAndTheListFollows) {
  SetUpAccount();
  // The entry has to be on the list before the run, or the newsletter would be challenged as well.
  ASSERT_EQ(user.Run({"list", "white", "add", "news@shop.example"}).status, 0);
  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  user.Deliver("new", kNewsletter, MailFixture("html_only.eml"));
  // Starting the host on a Maildir does not screen what is waiting there, so both messages are
  // still listed before the click.
  auto host = Started();
  ASSERT_TRUE(host);
  // Newest first, unread in bold.
  EXPECT_THAT(Rows(*host),
              ElementsAre(std::make_tuple("Newsletter", "Spring sale – 20€ off", true),
                          std::make_tuple("Anna Bergström", "Äpfel und Birnen– neus Projekt", true)));
  // The date is checked only for being there, not for its exact text.
  EXPECT_FALSE(host->window().inbox().topLevelItem(0)->text(MainWindow::kDate).isEmpty());

  // The click returns after the run has finished, so the results can be checked at once without
  // waiting.
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);

  EXPECT_THAT(Rows(*host), ElementsAre(std::make_tuple("Newsletter", "Spring sale – 20€ off", true)));
  // The message keeps its file name and lies in the trash's "new", so it was moved there without
  // being marked as read.
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(kAnna));
  ASSERT_THAT(account.Received(), SizeIs(1));
  EXPECT_THAT(account.Received()[0].rcpt_to, ElementsAre("anna.berg@example.org"));
  EXPECT_THAT(challenges.Received(), IsEmpty()) << "the account is set, so the setup's server is not used";
  // The counts add up: of 2 screened, the white-listed newsletter is the 1 kept, and Anna's
  // message is both the 1 deleted and the 1 challenged.
  EXPECT_THAT(host->window().statusBar()->currentMessage().toStdString(),
              HasSubstr("2 screened, 1 kept, 1 deleted, 1 challenged"));
  EXPECT_EQ(Button(*host, "Quellbox:")->text().toStdString(), kReadyCaption);
  EXPECT_TRUE(Button(*host, "RUN Quellbox Now")->isEnabled());
}

TEST_F(DesktopTest, TheStatusLineEndsWithTheRunsSummaryEvenWhenNothingWasScreened) {
  SetUpAccount();
  ASSERT_EQ(user.Run({"list", "white", "add", "news@shop.example"}).status, 0);
  user.Deliver("new", kNewsletter, MailFixture("html_only.eml"));
  auto host = Started();
  ASSERT_TRUE(host);
  // Messages are recorded as they change, because the progress line is replaced by the summary
  // before the click returns and could not be seen afterwards.
  std::vector<std::string> shown;
  QObject::connect(host->window().statusBar(), &QStatusBar::messageChanged,
                   [&shown](const QString& text) { shown.push_back(text.toStdString()); });
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);
  // The text is compared up to "in " because the time that follows differs from run to run.
  EXPECT_THAT(host->window().statusBar()->currentMessage().toStdString(),
              ::testing::StartsWith("1 screened, 1 kept, 0 deleted, 0 challenged in "));

  // The kept message is still unread, and the process log passes it over.
  shown.clear();
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);
  // The message is still gone through, hence "1 of 1", yet the summary counts 0 screened. Progress
  // counts what was looked at and the summary what was newly decided.
  EXPECT_THAT(shown, ::testing::Contains("Screening the Inbox: 1 of 1 messages"));
  EXPECT_THAT(host->window().statusBar()->currentMessage().toStdString(),
              ::testing::StartsWith("0 screened, 0 kept, 0 deleted, 0 challenged in "));
}

TEST_F(DesktopTest, ANewSetupAndNewHostSettingsTakeEffectWithoutARestart) {
  // No SMTP account at first: challenges go to the setup's server.
  user.WriteHostSettings("");
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  // With the fixture's two there are now four servers, so the place where a message arrives tells
  // which settings were in force when it was sent.
  testsupport::SmtpSink new_challenges, new_account;
  ASSERT_EQ(new_challenges.error(), "");
  ASSERT_EQ(new_account.error(), "");

  // A new setup: the next run's challenge goes to the new server.
  const Ran setup = user.Run({"setup", "--server", new_challenges.server()});
  // The setup is changed by another process while the host is running, so the host has to read the
  // file again for its next run.
  ASSERT_EQ(setup.status, 0) << setup.err;
  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);
  ASSERT_THAT(new_challenges.Received(), SizeIs(1));
  EXPECT_THAT(challenges.Received(), IsEmpty());

  // An SMTP account and a fetch command in host.ini: what the user sends
  // and the next challenge both go out through the account.
  const std::string fetched = user.Home("fetched");
  // The touch command leaves a file behind, which is how the test can tell later that the fetch
  // command was run.
  user.WriteHostSettings("[smtp]\nserver = " + new_account.server() +
                         "\nsecurity = none\n[fetch]\ncommand = /usr/bin/touch " + fetched + "\n");
  ComposeWindow* compose = host->NewMessage();
  QTest::keyClicks(&compose->to(), "bob@example.org");
  QTest::mouseClick(&compose->send_button(), Qt::LeftButton);
  // No run lies between the new host.ini and this message, so sending must pick up the new account
  // by itself.
  ASSERT_THAT(new_account.Received(), SizeIs(1));
  EXPECT_THAT(new_account.Received()[0].rcpt_to, ElementsAre("bob@example.org"));
  // The newsletter's sender is not white-listed in this test, so it draws the second challenge.
  user.Deliver("new", kNewsletter, MailFixture("html_only.eml"));
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);
  ASSERT_THAT(new_account.Received(), SizeIs(2));
  EXPECT_THAT(new_account.Received()[1].rcpt_to, ElementsAre("news@shop.example"));
  EXPECT_THAT(new_account.Received()[1].data, HasSubstr("Subject: -=CONFIRM: news@shop.example\r\n"));
  // This is still the one challenge from before the account was set. With an account in host.ini
  // nothing more goes to the setup's server.
  EXPECT_THAT(new_challenges.Received(), SizeIs(1));
  EXPECT_THAT(account.Received(), IsEmpty());
  // The result is checked straight after the call, so the fetch command has to have ended by the
  // time it returns.
  host->SendReceive();
  EXPECT_TRUE(files::Exists(fetched)) << "the new fetch command did not run";
}

TEST_F(DesktopTest, NewMailIsScreenedAsItArrives) {
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  EXPECT_THAT(Rows(*host), IsEmpty());
  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  // The wait runs the event loop, which is what lets the host notice the delivery. It ends as soon
  // as the message is in the trash and gives up after 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return user.Names("Maildir/.Trash/new").size() == 1; }, 20000))
      << "the delivery was not screened";
  // There is no further wait, so the challenge must be out by the time the message is seen in the
  // trash.
  EXPECT_THAT(account.Received(), SizeIs(1));
  EXPECT_THAT(Rows(*host), IsEmpty());
}

TEST_F(DesktopTest, TheToolbarKeepsItsPlaceAcrossRestarts) {
  SetUpAccount();
  {
    // The first start: a line of its own; closing the window saves it.
    auto host = Started();
    ASSERT_TRUE(host);
    // The position has to be read before the window closes, because closing ends the session and
    // removes the toolbar.
    const QRect placed = Toolbar(*host)->geometry();
    host->window().close();
    EXPECT_EQ(PosDat(), std::to_string(placed.top()) + "\r\n" + std::to_string(placed.left()) + "\r\n1\r\n");
    EXPECT_EQ(Toolbar(*host), nullptr) << "the session ended and took its toolbar";
  }
  {
    // Moved to the first line, in front of the host's toolbar.
    ASSERT_TRUE(files::ReplaceAtomically(user.Home(".local/state/quellbox/pos.dat"), "3\r\n0\r\n0\r\n").ok());
    // The first host went out of scope with its block, so this one starts afresh and knows the
    // position from the file alone.
    auto host = Started();
    ASSERT_TRUE(host);
    const QRect bar = Toolbar(*host)->geometry();
    const QRect standard = host->window().host_toolbar().geometry();
    // The toolbar is laid out on the shared line, so its real top need not be the 3 in the file.
    // What counts is the line and the order on it.
    EXPECT_EQ(bar.top(), standard.top()) << "on the host toolbar's line";
    EXPECT_LT(bar.left(), standard.left()) << "in front of it";
    host->window().close();
    // The toolbar was not moved in this session, so the values come back as they were read and not
    // as measured from the layout.
    EXPECT_EQ(PosDat(), "3\r\n0\r\n0\r\n") << "what was given is given back";
  }
}

TEST_F(DesktopTest, TheSessionEndsWhenTheLastWindowCloses) {
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  // The second window is there to keep the session alive once the main window has closed.
  ComposeWindow* compose = host->NewMessage();
  host->window().close();
  // The position file does not exist before the first session ends, so its absence shows that this
  // one is still going.
  EXPECT_FALSE(files::Exists(user.Home(".local/state/quellbox/pos.dat"))) << "a compose window is still open";
  EXPECT_NE(Toolbar(*host), nullptr);

  compose->close();
  EXPECT_THAT(PosDat(), HasSubstr("\r\n1\r\n")) << "the session ended with the last window";
  EXPECT_EQ(Toolbar(*host), nullptr);
  // Shutting down after the windows have already ended the session must be harmless, and it leaves
  // no compose window behind.
  host->Shutdown();
  EXPECT_TRUE(host->compose_windows().empty());
}

TEST_F(DesktopTest, SendInTheComposeWindowGoesThroughTheSendHook) {
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);

  // The window belongs to the host and closes once its message is sent, so the pointer is not to
  // be used after the click on Send.
  ComposeWindow* to_bob = host->NewMessage();
  QTest::keyClicks(&to_bob->to(), "bob@example.org");
  QTest::keyClicks(&to_bob->subject(), "Lunch?");
  QTest::keyClicks(&to_bob->body(), "Tomorrow at noon.");
  QTest::mouseClick(&to_bob->send_button(), Qt::LeftButton);
  ComposeWindow* to_me = host->NewMessage();
  QTest::keyClicks(&to_me->to(), "me@example.com");
  QTest::keyClicks(&to_me->subject(), "Note to self");
  QTest::keyClicks(&to_me->body(), "Buy milk.");
  QTest::mouseClick(&to_me->send_button(), Qt::LeftButton);

  // Both messages have arrived by now, since the click on Send returns after the server has taken
  // the message. They stand in the order they were sent.
  const auto sent = account.Received();
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_EQ(sent[0].mail_from, "me@example.com");
  EXPECT_THAT(sent[0].rcpt_to, ElementsAre("bob@example.org"));
  // The sender's name and address come from the setup; nothing was typed for them in the window.
  EXPECT_THAT(sent[0].data, HasSubstr("From: Jane Doe <me@example.com>\r\n"));
  EXPECT_THAT(sent[0].data, HasSubstr("Subject: Lunch?\r\n"));
  EXPECT_THAT(sent[0].data, HasSubstr("Message-ID: <"));
  // This is the message to the user's own address, so it is the one expected to end with the
  // watermark and the key from the setup.
  EXPECT_THAT(sent[1].rcpt_to, ElementsAre("me@example.com"));
  // The body's last line ends; then the hook's CR LF, CR LF, marker and key.
  EXPECT_THAT(sent[1].data, ::testing::EndsWith("\r\n\r\nBuy milk.\r\n\r\n\r\n"
                                                "+++ Quellbox Watermark for your protection:\r\n" +
                                                key + "\r\n"));
  // The hook put Bob on the white list; a copy of each went to Sent.
  EXPECT_THAT(user.Run({"list", "white"}).out, HasSubstr("bob@example.org\n"));
  EXPECT_THAT(user.Names("Maildir/.Sent/cur"), SizeIs(2));
  // In a Maildir name ":2," starts the flags and S means seen. The copies are stored as read,
  // which is why they lie in "cur" and not in "new".
  for (const std::string& name : user.Names("Maildir/.Sent/cur"))
    EXPECT_THAT(name, ::testing::EndsWith(":2,S"));
  EXPECT_TRUE(host->compose_windows().empty()) << "sent windows close";
}

TEST_F(DesktopTest, OnAnImapAccountItScreensAtStartHearsNewMailAndAppendsWhatItSends) {
  // A real IMAP server holds the mailbox here, so the messages are checked by asking the server
  // and not by looking for files.
  testsupport::Dovecot dovecot;
  ASSERT_EQ(dovecot.error(), "");
  // This replaces the host.ini written by the fixture, so the [smtp] section has to be given
  // again. The port and the certificate authority's file belong to the server just started and are
  // known only now.
  user.WriteHostFile("[mailbox]\nimap = imaps://jane@localhost:" + std::to_string(dovecot.imaps_port()) +
                     "\npassword_command = printf, secret\nca_file = " + dovecot.ca_file() + "\n[smtp]\nserver = " +
                     account.server() + "\nsecurity = none\n");
  SetUpAccount();
  ASSERT_EQ(user.Run({"list", "white", "add", "news@shop.example"}).status, 0);
  const auto mail = [](const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\n\r\nHello.\r\n";
  };
  // The folder is read from the server on each call, so the same lambda serves both as a check and
  // as the condition of a wait.
  const auto subjects = [&dovecot](const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& m : dovecot.Peek("jane", folder)) found.push_back(m.subject);
    return found;
  };
  // Deliver() gives back an error text, and an empty one means that the message was taken.
  ASSERT_EQ(dovecot.Deliver("jane", mail("news@shop.example", "Spring sale")), "");
  ASSERT_EQ(dovecot.Deliver("jane", mail("anna@example.net", "Hello from Anna")), "");

  // A server mailbox is screened as the host starts.
  auto host = Started();
  ASSERT_TRUE(host);
  // No button was clicked and no wait was needed: the first screening is over when Started()
  // returns. On a Maildir the waiting mail would still be listed here.
  EXPECT_THAT(Rows(*host), ElementsAre(std::make_tuple("news@shop.example", "Spring sale", true)));
  EXPECT_THAT(subjects("Trash"), ElementsAre("Hello from Anna"));

  // New mail is heard through IDLE and screened.
  ASSERT_EQ(dovecot.Deliver("jane", mail("bert@example.net", "Hello from Bert")), "");
  // The start already put Anna's message in the trash, so a count of 2 means that Bert's has
  // followed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return subjects("Trash").size() == 2; }, 20000))
      << "the delivery was not screened";
  // One challenge is from the start and one from the new delivery, in that order, so index 1 is
  // Bert's.
  ASSERT_THAT(account.Received(), SizeIs(2));
  EXPECT_THAT(account.Received()[1].rcpt_to, ElementsAre("bert@example.net"));

  // What is sent is kept in the server's Sent folder, read.
  ComposeWindow* compose = host->NewMessage();
  QTest::keyClicks(&compose->to(), "bob@example.org");
  QTest::keyClicks(&compose->subject(), "Lunch?");
  QTest::mouseClick(&compose->send_button(), Qt::LeftButton);
  // Two challenges went before, so the user's own message is the third at the account.
  ASSERT_THAT(account.Received(), SizeIs(3));
  EXPECT_THAT(account.Received()[2].rcpt_to, ElementsAre("bob@example.org"));
  EXPECT_THAT(challenges.Received(), IsEmpty());
  const auto sent = dovecot.Peek("jane", "Sent");
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0].subject, "Lunch?");
  // The doubled backslash is C++ spelling for the IMAP flag \Seen, which marks the message as
  // read.
  EXPECT_THAT(sent[0].flags, HasSubstr("\\Seen"));
}

TEST_F(DesktopTest, MyKeyGoesOnlyToMeWhenIWriteToOthersToo) {
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  ComposeWindow* compose = host->NewMessage();
  QTest::keyClicks(&compose->to(), "Bob Smith <bob@example.org>");
  QTest::keyClicks(&compose->cc(), "me@example.com");
  QTest::keyClicks(&compose->subject(), "Minutes");
  QTest::keyClicks(&compose->body(), "See below.");
  QTest::mouseClick(&compose->send_button(), Qt::LeftButton);

  const auto sent = account.Received();
  // One click gives two transmissions, because the user's copy carries the key and the others'
  // must not. The user's own goes first.
  ASSERT_THAT(sent, SizeIs(2));
  EXPECT_THAT(sent[0].rcpt_to, ElementsAre("me@example.com"));
  EXPECT_THAT(sent[0].data, ::testing::EndsWith("\r\n\r\nSee below.\r\n\r\n\r\n"
                                                "+++ Quellbox Watermark for your protection:\r\n" +
                                                key + "\r\n"));
  EXPECT_THAT(sent[1].rcpt_to, ElementsAre("bob@example.org"));
  EXPECT_THAT(sent[1].data, ::testing::EndsWith("\r\n\r\nSee below.\r\n"));
  // The ending above shows that no watermark was added after the body, and this looks for the key
  // in all of the message, headers included.
  EXPECT_THAT(sent[1].data, ::testing::Not(HasSubstr(key)));
  // The Sent copy is what Bob received: a message forwarded from Sent
  // carries no key either.
  const auto kept = user.Names("Maildir/.Sent/cur");
  // Although two messages went out, one copy is kept.
  ASSERT_THAT(kept, SizeIs(1));
  EXPECT_THAT(user.Read("Maildir/.Sent/cur/" + kept[0]), ::testing::Not(HasSubstr(key)));
}

TEST_F(DesktopTest, AMessageTheServerDoesNotTakeStaysInItsWindow) {
  // The port is picked as a free one, so no mail server answers there and the sending fails.
  user.WriteHostSettings("[smtp]\nserver = 127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) +
                         "\nsecurity = none\n");
  SetUpAccount();
  auto host = Started();
  ASSERT_TRUE(host);
  ComposeWindow* compose = host->NewMessage();
  QTest::keyClicks(&compose->to(), "bob@example.org");
  // The message box is shown inside the click on Send and holds it up until it is closed. The step
  // that presses OK must therefore be queued before the click, or the test would hang.
  ModalDriver driver;
  driver.Then("QuellboxMessageBox", [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(box->text().toStdString(), HasSubstr("The message was not sent: "));
    box->button(QMessageBox::Ok)->click();
  });
  QTest::mouseClick(&compose->send_button(), Qt::LeftButton);
  // If the box had never appeared the queued step would still be waiting, so this is the proof
  // that the user was told.
  EXPECT_TRUE(driver.done());
  // The window is the same one as before, not a new one with the text copied over, so the user can
  // correct the message and send it again.
  EXPECT_THAT(host->compose_windows(), ElementsAre(compose));
  EXPECT_EQ(compose->to().text(), "bob@example.org");
}

TEST_F(DesktopTest, TheProgramScreensWaitingMailAtStartAndEndsCleanlyOnSigterm) {
  SetUpAccount();
  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  // This test starts the program as a process of its own, so the offscreen platform has to be
  // named in the environment it is given.
  user.SetVariable("QT_QPA_PLATFORM", "offscreen");
  Running desktop = user.Start({});
  // Nothing is clicked: unlike a host opened inside the test, the program screens the waiting mail
  // by itself. The result is watched through the file system, the one view the two processes
  // share.
  EXPECT_TRUE(QTest::qWaitFor([&] { return user.Names("Maildir/.Trash/new").size() == 1; }, 20000))
      << "the first Send/Receive did not screen the Inbox";
  desktop.Signal(SIGTERM);
  // A status of 0 shows that the signal led to an ordinary exit. A process killed by SIGTERM would
  // not report one.
  const Ran ran = desktop.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(PosDat(), HasSubstr("\r\n1\r\n")) << "the session ended cleanly";
  EXPECT_THAT(account.Received(), SizeIs(1));
}

TEST_F(DesktopTest, AFirstStartOpensTheSetupAndItsCompletionEndsTheProgram) {
  // The add-in is registered but not set up, which is the state that makes the start open the
  // setup window.
  ASSERT_EQ(user.Run({"register"}).status, 0);
  // The steps are worked through in order as their windows appear: first the setup, then the box
  // that its OK brings up. Both are shown during Started(), so both are queued before it.
  ModalDriver driver;
  driver.Then("frmSetup", [] {
    QWidget* setup = QApplication::activeModalWidget();
    for (auto [box, text] : {std::pair{"txtMailboxSMTP", "me@example.com"},
                             {"txtMailboxUserName", "me"},
                             {"txtMailboxDisplayName", "Jane Doe"},
                             {"txtSMTPServer", "smtp.example.com"}}) {
      auto* edit = setup->findChild<QLineEdit*>(QString::fromLatin1(box));
      ASSERT_NE(edit, nullptr) << box;
      // Selecting first makes the typed text replace whatever the field already holds instead of
      // being added to it.
      edit->selectAll();
      QTest::keyClicks(edit, text);
    }
    QTest::mouseClick(setup->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
  });
  driver.Then("QuellboxMessageBox", [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Quellbox Setup Complete");
    box->button(QMessageBox::Ok)->click();
  });
  // The result is kNotSetUp although the dialog was filled in and saved meanwhile.
  auto host = Started(HostSession::Started::kNotSetUp);
  ASSERT_TRUE(host);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(host->quit_requested()) << "the setup's completion quits the host";
  // The quit has only been requested so far, and no event loop is running here to act on it. The
  // test ends the session itself, which writes the position file checked below.
  host->Shutdown();
  EXPECT_THAT(user.Read(".config/Quellbox/Quellbox.conf"), HasSubstr("ADR=me@example.com"));
  EXPECT_THAT(PosDat(), HasSubstr("\r\n1\r\n")) << "a clean end of the session";
}

TEST_F(DesktopTest, ReleaseSenderOnAHeldMessageBringsItsMailBackAndWhiteListsItsSender) {
  SetUpAccount();
  // The account is repeated because the whole host.ini is replaced. It has to be in place before
  // the run, which then puts challenged mail in the held folder instead of the trash.
  user.WriteHostSettings("[smtp]\nserver = " + account.server() + "\nsecurity = none\n[held]\nhold = yes\n");
  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  auto host = Started();
  ASSERT_TRUE(host);
  QTest::mouseClick(Button(*host, "RUN Quellbox Now"), Qt::LeftButton);
  EXPECT_THAT(Rows(*host), IsEmpty());
  // The file name is unchanged, so the message can be followed from the Inbox to the held folder
  // and back.
  ASSERT_THAT(user.Names("Maildir/.Quellbox.Held/new"), ElementsAre(kAnna));

  auto* show_held = host->window().findChild<QAction*>(QStringLiteral("actShowHeld"));
  auto* release = host->window().findChild<QAction*>(QStringLiteral("actReleaseSender"));
  ASSERT_NE(show_held, nullptr);
  ASSERT_NE(release, nullptr);
  // The action switches the list between the Inbox and the held mail. From here on Rows() gives
  // the held messages until it is triggered again.
  show_held->trigger();
  ASSERT_THAT(Rows(*host), SizeIs(1));
  EXPECT_EQ(host->window().windowTitle().toStdString(), "Held Mail (1) - Quellbox");
  // The release works on the current row, so one has to be chosen before the action is triggered.
  host->window().inbox().setCurrentItem(host->window().inbox().topLevelItem(0));

  ModalDriver driver;
  driver.Then("QuellboxMessageBox", [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // The count has two parts because a sender's mail may lie in both places. Here the one message
    // was held and none had been deleted, so it reads 1 and 0.
    EXPECT_EQ(box->text().toStdString(),
              "Released anna.berg@example.org: 1 held and 0 deleted messages moved back to the Inbox.");
    box->button(QMessageBox::Ok)->click();
  });
  release->trigger();
  EXPECT_TRUE(driver.done());
  // The held view is still on, so an empty list means that the message has left the held folder,
  // not that the Inbox is empty.
  EXPECT_THAT(Rows(*host), IsEmpty());
  // It is back in "new" under its old name, so it counts as unread, which the bold row at the end
  // confirms.
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre(kAnna));
  EXPECT_THAT(user.Run({"list", "white"}).out, HasSubstr("anna.berg@example.org\n"));

  // The second trigger goes back to the Inbox, where the released message has to be listed again.
  show_held->trigger();
  EXPECT_THAT(Rows(*host),
              ElementsAre(std::make_tuple("Anna Bergström", "Äpfel und Birnen– neus Projekt", true)));
}

}  // namespace
}  // namespace qb::e2e
