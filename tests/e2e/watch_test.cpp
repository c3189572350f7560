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
