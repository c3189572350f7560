// `quellbox watch`: a long-running host that screens new mail as it is
// delivered into the Maildir, and shuts down cleanly on SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/quellbox_user.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using mailtest::MailFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class WatchTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings(GetParam());
    user.RegisterAndSetUp(sink.server());
  }

  testsupport::SmtpSink sink;
  QuellboxUser user;
};

TEST_P(WatchTest, ScreensWhatIsDeliveredAndStopsCleanlyOnSigterm) {
  // Mail waiting before the host starts is screened at its start.
  user.Deliver("new", "1700000001.M1P1.mx", MailFixture("html_only.eml"));
  Running watch = user.Start({"watch"});
  ASSERT_TRUE(watch.WaitForErr("quellbox: watching " + user.maildir() + "\n", 20s));
  ASSERT_TRUE(Eventually([&] { return user.Names("Maildir/new").empty(); }));

  // New mail, delivered as an MTA delivers it: into tmp/, then renamed.
  user.Deliver("new", "1700000002.M2P1.mx", MailFixture("encoded_subject.eml"));
  ASSERT_TRUE(Eventually([&] { return user.Names("Maildir/.Trash/new").size() == 2; }))
      << "the delivery was not screened";
  ASSERT_TRUE(Eventually([&] { return sink.Received().size() == 2; }));
  EXPECT_THAT(sink.Received()[1].rcpt_to, ElementsAre("anna.berg@example.org"));

  watch.Signal(SIGTERM);
  const Ran ran = watch.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.err, HasSubstr("quellbox: 1 screened, 0 kept, 1 deleted, 1 challenged"));
  EXPECT_THAT(ran.err, HasSubstr("quellbox: stopped by SIGTERM\n"));
  // A clean shutdown: the toolbar's place is kept, the log is whole.
  EXPECT_EQ(user.Read(".local/state/quellbox/pos.dat"), "0\r\n0\r\n0\r\n");
  EXPECT_THAT(user.LogEntries(), ::testing::Contains(" |++ 1 Message processed."));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
}

// A Maildir ends Send/Receive when mail arrives; a store named as an
// Exchange mailbox's screens at start-up and on each added item instead.
INSTANTIATE_TEST_SUITE_P(MailboxKinds, WatchTest, ::testing::Values("", "store_name = Public Folders\n"),
                         [](const auto& kind) { return kind.param.empty() ? "Maildir" : "ExchangeKind"; });

// A new setup and a changed host.ini are taken up before the next run,
// without a restart.
TEST(WatchSettingsTest, ANewSetupAndNewHostSettingsTakeEffectAtTheNextRun) {
  testsupport::SmtpSink old_server, new_server;
  ASSERT_EQ(old_server.error(), "");
  ASSERT_EQ(new_server.error(), "");
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp(old_server.server());
  Running watch = user.Start({"watch"});
  ASSERT_TRUE(watch.WaitForErr("quellbox: watching", 20s));
  user.Deliver("new", "1700000001.M1P1.mx", MailFixture("html_only.eml"));
  ASSERT_TRUE(Eventually([&] { return old_server.Received().size() == 1; }));

  const Ran setup = user.Run({"setup", "--server", new_server.server()});
  ASSERT_EQ(setup.status, 0) << setup.err;
  user.Deliver("new", "1700000002.M2P1.mx", MailFixture("encoded_subject.eml"));
  ASSERT_TRUE(Eventually([&] { return new_server.Received().size() == 1; }))
      << "the challenge went elsewhere";
  EXPECT_THAT(new_server.Received()[0].rcpt_to, ElementsAre("anna.berg@example.org"));
  EXPECT_EQ(old_server.Received().size(), 1u);

  // host.ini is read again: one that cannot be used leaves the settings in
  // force, and where the store is changes only with a restart; the user is
  // told either way.
  user.WriteHostSettings("[fetch]\ninterval_seconds = 1\n");
  user.Deliver("new", "1700000003.M3P1.mx", MailFixture("html_only.eml"));
  EXPECT_TRUE(watch.WaitForErr("quellbox: the host settings are not changed: ", 20s));
  EXPECT_TRUE(watch.WaitForErr("interval_seconds", 1s));
  user.WriteHostSettings("sent_folder = .Archive\n");
  user.Deliver("new", "1700000004.M4P1.mx", MailFixture("html_only.eml"));
  EXPECT_TRUE(watch.WaitForErr("take effect when quellbox starts again", 20s));

  watch.Signal(SIGTERM);
  const Ran ran = watch.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
}

TEST(WatchStopTest, SigintStopsItAsWell) {
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
  Running watch = user.Start({"watch"});
  ASSERT_TRUE(watch.WaitForErr("quellbox: watching", 20s));
  watch.Signal(SIGINT);
  const Ran ran = watch.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.err, HasSubstr("stopped by SIGINT"));
}

}  // namespace
}  // namespace qb::e2e
