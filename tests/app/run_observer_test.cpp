// The host's view of screening runs, on a real Maildir screened by the
// real screening run; only the settings, the clock and the SMTP server
// are fakes.
#include "app/run_observer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "lists/list_editing.h"
#include "logs/process_log.h"
#include "platform/linux/maildir_store.h"
#include "platform/linux/store_host.h"
#include "platform/linux/store_messaging.h"
#include "platform/linux/mime_safe_items.h"
#include "screening/screening_run.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kKnown = "1700000001.M1P1.host";     // from a white-listed sender
constexpr const char* kUnknown = "1700000002.M2P1.host";   // from a stranger
constexpr const char* kScreened = "1700000003.M3P1.host";  // screened by an earlier run

MaildirStoreConfig StoreConfig(const std::string& maildir) {
  MaildirStoreConfig config;
  config.maildir = maildir;
  return config;
}

class RunObserverTest : public ::testing::Test {
 protected:
  RunObserverTest() {
    w.SetUpAccount();
    mailtest::MakeMaildir(maildir);
    ctx.Settings = w.ctx.Settings;
    ctx.CDOSession = messaging.CreateSession().value();
    EXPECT_TRUE(ctx.CDOSession->Logon().ok());
    ctx.InboxFolder = StoreNamespace(store).GetDefaultFolder(DefaultFolder::kInbox).value();

    mailtest::Deliver(maildir, "new", kKnown, mailtest::MailFixture("encoded_subject.eml"));
    mailtest::Deliver(maildir, "new", kUnknown, mailtest::MailFixture("html_only.eml"));
    mailtest::Deliver(maildir, "new", kScreened, mailtest::MailFixture("alternative.eml"));
    EXPECT_TRUE(ListMgr(ctx).AddToList("anna.berg@example.org", ListKind::kWhite, AddMode::kAdd));
    EXPECT_TRUE(RecordProcessed(ctx, maildir::IdentifierOf(kScreened)).ok());
    ctx.LogBuffer.clear();
  }

  std::vector<std::string> Inbox() const { return mailtest::Names(maildir + "/new"); }

  fakes::FakeWorld w;
  std::string maildir = w.Home("Maildir");
  std::shared_ptr<MailStore> store = std::make_shared<MaildirStore>(StoreConfig(maildir));
  StoreMessagingLibrary store_messaging{store};
  RunTally tally;
  bool stop = false;
  ObservedMessaging messaging{store_messaging, tally};
  ObservedMailSender mail_sender{w.mail_sender, tally};
  HostStopRequest stop_request{[this] { return stop; }};
  MimeSafeLibrary safe_items{store->contacts()};
  Context ctx{Services{w.settings_store, w.clock, w.environment, w.message_boxes, mail_sender, w.processes,
                       w.guids, messaging, safe_items, w.ctx.services.windows, w.locks, w.keyed_hash,
                       stop_request}};
};

TEST_F(RunObserverTest, CountsWhatTheRunLookedAtScreenedKeptDeletedAndChallenged) {
  ProcessInbox(ctx);

  const RunCounts counts = tally.counts();
  EXPECT_EQ(counts.unread, 3);
  EXPECT_EQ(counts.looked_at, 3);
  EXPECT_EQ(counts.screened, 2);  // the one screened before is only looked at
  EXPECT_EQ(counts.kept, 1);
  EXPECT_EQ(counts.deleted, 1);
  EXPECT_EQ(counts.challenged, 1);
  EXPECT_EQ(counts.challenges_not_sent, 0);
  EXPECT_GE(counts.collections, 2);  // the last batch hands nothing on
  // The safe wrapper read the observed message's content: the challenge
  // went to the stranger who sent it.
  ASSERT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_EQ(w.mail_sender.sent[0].mail.to, "news@shop.example");
  EXPECT_THAT(Inbox(), ElementsAre(kKnown, kScreened));

  tally.Reset();
  ProcessInbox(ctx);
  EXPECT_EQ(tally.counts().unread, 2);
  EXPECT_EQ(tally.counts().looked_at, 2);
  EXPECT_EQ(tally.counts().screened, 0);
}

TEST_F(RunObserverTest, AChallengeTheServerRefusedCountsAsNotSent) {
  w.mail_sender.FailOn("Send", "Failed to connect to 127.0.0.1 port 1: Connection refused");
  ProcessInbox(ctx);
  EXPECT_EQ(tally.counts().challenged, 0);
  EXPECT_EQ(tally.counts().challenges_not_sent, 1);
  EXPECT_EQ(tally.counts().deleted, 1);
  EXPECT_THAT(Inbox(), ElementsAre(kKnown, kScreened));
}

TEST_F(RunObserverTest, AStopEndsTheRunAfterTheMessageInHandAndItsLogIsWhole) {
  tally.SetListener([this](const RunCounts& counts) {
    if (counts.screened == 1) stop = true;
  });
  ProcessInbox(ctx);

  EXPECT_EQ(tally.counts().screened, 1);
  EXPECT_EQ(tally.counts().collections, 1);
  EXPECT_THAT(Inbox(), ElementsAre(kKnown, kUnknown, kScreened));  // the stranger waits
  // The message's lines went to the log as it was screened; the closing
  // block waits for the trigger's write.
  EXPECT_THAT(files::ReadAll(ctx.Settings.activity_log_file).ValueOr(""),
              HasSubstr("anna.berg@example.org is on White List."));
  EXPECT_THAT(ctx.LogBuffer, EndsWith("============================\r\n"));
  EXPECT_THAT(ctx.LogBuffer, HasSubstr(" |++ 1 Message processed.\r\n"));
  EXPECT_THAT(w.mail_sender.sent, IsEmpty());

  // The next run screens what was left.
  stop = false;
  tally.SetListener({});
  ProcessInbox(ctx);
  EXPECT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_THAT(Inbox(), ElementsAre(kKnown, kScreened));
}

TEST_F(RunObserverTest, AStopBeforeTheRunTouchesNothing) {
  stop = true;
  ProcessInbox(ctx);
  EXPECT_EQ(tally.counts().collections, 0);
  EXPECT_EQ(ctx.LogBuffer, "");
  EXPECT_THAT(Inbox(), ElementsAre(kKnown, kUnknown, kScreened));
}

// Hands each message to `inner` after running the caller's work before
// the data and then `after_work`, once: what a real server's answer to
// the envelope gives the time for.
class WorkThenSend final : public MailSender {
 public:
  WorkThenSend(MailSender& inner, std::function<void()> after_work)
      : inner_(inner), after_work_(std::move(after_work)) {}
  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
              const BeforeData& before_data = {}) override {
    if (before_data) {
      if (Status done = before_data(); !done) return done;
    }
    if (after_work_) std::exchange(after_work_, nullptr)();
    return inner_.Send(configuration, mail);
  }

 private:
  MailSender& inner_;
  std::function<void()> after_work_;
};

std::string MailFrom(const std::string& sender, const std::string& subject) {
  return "From: " + sender + "\r\nTo: jane@example.com\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@example.net>\r\n\r\nHello.\r\n";
}

// While the server answers a challenge's envelope, the next message is
// read: what its file holds then is what it is screened by.
TEST(ReadAheadTest, TheNextMessageIsReadWhileTheServerAnswersAChallenge) {
  fakes::FakeWorld w;
  w.SetUpAccount();
  const std::string maildir = w.Home("Maildir");
  mailtest::MakeMaildir(maildir);
  mailtest::Deliver(maildir, "new", "1700000001.M1P1.host", MailFrom("first@unknown.example", "one"));
  mailtest::Deliver(maildir, "new", "1700000002.M2P1.host", MailFrom("second@unknown.example", "two"));
  std::shared_ptr<MailStore> store = std::make_shared<MaildirStore>(StoreConfig(maildir));
  StoreMessagingLibrary messaging{store};
  // Maildir messages never change; this one does, once the first
  // challenge's note is written, to show when it was read.
  WorkThenSend sender(w.mail_sender, [&] {
    mailtest::Deliver(maildir, "new", "1700000002.M2P1.host", MailFrom("changed@unknown.example", "two"));
  });
  HostStopRequest stop_request{[] { return false; }};
  MimeSafeLibrary safe_items{store->contacts()};
  Context ctx{Services{w.settings_store, w.clock, w.environment, w.message_boxes, sender, w.processes, w.guids,
                       messaging, safe_items, w.ctx.services.windows, w.locks, w.keyed_hash, stop_request}};
  ctx.Settings = w.ctx.Settings;
  ctx.CDOSession = messaging.CreateSession().value();
  ASSERT_TRUE(ctx.CDOSession->Logon().ok());
  ctx.InboxFolder = StoreNamespace(store).GetDefaultFolder(DefaultFolder::kInbox).value();

  ProcessInbox(ctx);

  ASSERT_EQ(w.mail_sender.sent.size(), 2u);
  EXPECT_EQ(w.mail_sender.sent[0].mail.to, "first@unknown.example");
  EXPECT_EQ(w.mail_sender.sent[1].mail.to, "second@unknown.example");
  EXPECT_THAT(mailtest::Names(maildir + "/new"), IsEmpty());
}

// The summary's time in SMTP is the exchanges'; the caller's work done
// while the server answers the envelope (a challenge's note) is not.
TEST(ObservedMailSenderTest, TheWorkBeforeTheDataIsNotCountedAsTimeInSmtp) {
  fakes::FakeWorld w;
  RunTally tally;
  ObservedMailSender sender(w.mail_sender, tally);
  bool ran = false;
  const BeforeData work = [&ran] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ran = true;
    return Status{};
  };
  OutgoingMail mail;
  mail.to = "x@example.net";
  ASSERT_TRUE(sender.Send(SmtpConfiguration{}, mail, work));
  EXPECT_TRUE(ran);
  EXPECT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_LT(tally.counts().smtp_time, std::chrono::milliseconds(200));
}

// A message is counted once however often it is collected, and a message
// marked before any collection holds it keeps its marks when it joins one.
TEST(RunTallyTest, MessagesCollectedAgainOrMarkedFirstAreCountedOnce) {
  RunTally tally;
  tally.LookedAt(50);
  tally.Collected({30, 10, 20, 20});
  tally.Collected({20, 40, 50, 5});
  tally.Screened(50);
  tally.Deleted(50);
  tally.Deleted(30);
  tally.LookedAt(50);
  tally.Held(5);
  tally.Deleted(5);
  const RunCounts counts = tally.counts();
  EXPECT_EQ(counts.collections, 2);
  EXPECT_EQ(counts.unread, 6);
  EXPECT_EQ(counts.looked_at, 1);
  EXPECT_EQ(counts.screened, 3);
  EXPECT_EQ(counts.held, 1);
  EXPECT_EQ(counts.deleted, 2);
  EXPECT_EQ(counts.kept, 0);
}

}  // namespace
}  // namespace qb
