// What a hostile stranger can do with the real program on a real Maildir
// and a real SMTP server: learn a challenge token (never the key), and
// with it forge bounces, replies and the user's own mail, hand in mail the
// parser chokes on, plant links and FIFOs, and choose the Subject quoted
// back.  Nothing of it lists, keeps or stops anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/e2e/quellbox_user.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

std::string Mail(const std::string& from, const std::string& subject, const std::string& body,
                 const std::string& more_headers = "") {
  return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject +
         "\r\nDate: Thu, 16 Mar 2023 11:00:00 +0000\r\nMessage-ID: <" +
         std::to_string(std::hash<std::string>()(body)) + "@stranger.example>\r\n" + more_headers +
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// A delivery report as Postfix writes it, returning `returned_headers`.
std::string Report(const std::string& failed, const std::string& returned_headers) {
  return "From: MAILER-DAEMON@mx.example.net (Mail Delivery System)\r\n"
         "To: me@example.com\r\nSubject: Undelivered Mail Returned to Sender\r\n"
         "Date: Thu, 16 Mar 2023 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status; boundary=\"R\"\r\n\r\n"
         "--R\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n\r\n"
         "--R\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.net\r\n\r\n"
         "Final-Recipient: rfc822; " +
         failed +
         "\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n"
         "--R\r\nContent-Type: text/rfc822-headers\r\n\r\n" +
         returned_headers + "\r\n--R--\r\n";
}

// The header block of a message as the server received it.
std::string HeadersOf(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

std::string TokenIn(const std::string& data) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(data, m, std::regex("== \\[UID:([0-9A-F]{32})\\]"))) << data;
  return m.size() > 1 ? m[1].str() : "";
}

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings("");
    key = user.RegisterAndSetUp(sink.server());
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(user.Run({"list", "white", "add", "friend@example.org"}).status, 0);
  }

  // Screens once; the run must succeed.
  void Run() {
    const Ran run = user.Run({"run"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // The stranger writes once and receives the challenge: its bytes.
  std::string ChallengeTo(const std::string& stranger, const std::string& file) {
    const std::size_t before = sink.Received().size();
    user.Deliver("new", file, Mail(stranger, "Hello", "Please read me."));
    Run();
    const auto received = sink.Received();
    EXPECT_EQ(received.size(), before + 1);
    return received.empty() ? "" : received.back().data;
  }

  std::string Black() { return user.Run({"list", "black"}).out; }
  std::string White() { return user.Run({"list", "white"}).out; }

  testsupport::SmtpSink sink;
  QuellboxUser user;
  std::string key;
};

TEST_F(TrustTest, AChallengeCarriesTheTokenOfItsAddressAndNeverTheKey) {
  const std::string challenge = ChallengeTo("Eve <Eve@Stranger.example>", "1700000001.M1P1.mx");
  const std::string token = TokenOf(key, "eve@stranger.example");
  EXPECT_THAT(challenge, HasSubstr("\r\n== [UID:" + token + "]\r\n"));
  EXPECT_THAT(HeadersOf(challenge), HasSubstr("\r\nMessage-ID: <" + token + "."));
  EXPECT_THAT(challenge, Not(HasSubstr(key)));
  EXPECT_NE(token, TokenOf(key, "other@stranger.example"));
}

TEST_F(TrustTest, OnlyABounceReturningTheTokenOfItsAddressBlackLists) {
  // A real challenge to a mailbox that does not exist comes back with its
  // headers; its address is listed.
  const std::string challenge = ChallengeTo("gone@stranger.example", "1700000001.M1P1.mx");
  user.Deliver("new", "1700000002.M2P1.mx", Report("gone@stranger.example", HeadersOf(challenge)));
  // Forged: the friend's address under made-up headers; the stranger's own
  // token under the friend's address; domain rules instead of an address.
  const std::string forged_headers =
      "From: me@example.com\r\nTo: friend@example.org\r\n"
      "Subject: -=CONFIRM: friend@example.org\r\n"
      "Message-ID: <0123456789ABCDEF0123456789ABCDEF.1@example.com>\r\n";
  user.Deliver("new", "1700000003.M3P1.mx", Report("friend@example.org", forged_headers));
  user.Deliver("new", "1700000004.M4P1.mx", Report("friend@example.org", HeadersOf(challenge)));
  user.Deliver("new", "1700000005.M5P1.mx", Report("*.example.org; *.example.com", HeadersOf(challenge)));
  // A bounce sent as plain mail, naming the friend after the tag.
  user.Deliver("new", "1700000006.M6P1.mx",
               Mail("MAILER-DAEMON@mx.example.net", "Undeliverable: -=CONFIRM: friend@example.org",
                    "Delivery failed.\r\n\r\n== [UID:" + TokenIn(challenge) + "]\r\n"));
  Run();

  const std::string black = Black();
  EXPECT_THAT(black, HasSubstr("gone@stranger.example\n"));
  EXPECT_THAT(black, Not(HasSubstr("friend")));
  EXPECT_THAT(black, Not(HasSubstr("*.")));
  EXPECT_THAT(White(), HasSubstr("friend@example.org\n"));
  // Every report is gone from the Inbox; nothing was sent for them.
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  EXPECT_EQ(sink.Received().size(), 1u);
  EXPECT_THAT(user.LogEntries(),
              IsSupersetOf({
                  std::string(" |#+ Added gone@stranger.example to Black List."),
                  std::string(" |#! Not added to Black List: the report does not return the token of our "
                              "confirmation to friend@example.org."),
                  std::string(" |#! Not added to Black List: *.example.org; *.example.com is not one plain "
                              "address."),
              }));

  // Mail from the friend still arrives.
  user.Deliver("new", "1700000007.M7P1.mx", Mail("friend@example.org", "Lunch", "Friday?"));
  Run();
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000007.M7P1.mx"));
}

TEST_F(TrustTest, AForgedReplyWhiteListsNothingAndTheGenuineOneItsSender) {
  const std::string challenge = ChallengeTo("eve@stranger.example", "1700000001.M1P1.mx");
  const std::string eves_token = TokenIn(challenge);
  // Eve quotes her challenge from an address of her choosing.
  user.Deliver("new", "1700000002.M2P1.mx",
               Mail("spammer@elsewhere.example", "RE: -=CONFIRM: eve@stranger.example",
                    "> The automated Quellbox\r\n> == [UID:" + eves_token + "]\r\n"));
  Run();
  EXPECT_THAT(White(), Not(HasSubstr("spammer")));
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000002.M2P1.mx"));  // left as another's challenge
  EXPECT_EQ(sink.Received().size(), 1u);

  // Her own reply counts, as it should.
  user.Deliver("new", "1700000003.M3P1.mx",
               Mail("eve@stranger.example", "RE: -=CONFIRM: eve@stranger.example",
                    "> The automated Quellbox\r\n> == [UID:" + eves_token + "]\r\n"));
  Run();
  EXPECT_THAT(White(), HasSubstr("eve@stranger.example\n"));
  ASSERT_EQ(sink.Received().size(), 2u);
  EXPECT_THAT(sink.Received()[1].data, HasSubstr("Subject: -=AUTHORIZED: eve@stranger.example"));
  EXPECT_THAT(sink.Received()[1].data, Not(HasSubstr(key)));
}

TEST_F(TrustTest, MailForgedFromTheUserWithATokenIsDeleted) {
  const std::string eves_token = TokenIn(ChallengeTo("eve@stranger.example", "1700000001.M1P1.mx"));
  user.Deliver("new", "1700000002.M2P1.mx",
               Mail("me@example.com", "Please wire money", "Wire it today.\r\n" + eves_token + "\r\n"));
  Run();
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre("1700000001.M1P1.mx", "1700000002.M2P1.mx"));
  EXPECT_THAT(user.LogEntries(), IsSupersetOf({std::string(" |#+ Personal Key not detected. "),
                                               std::string(" |++ Assuming spoofed address attempt. ")}));
}

TEST_F(TrustTest, AChallengeQuotesTheSubjectOnOneLineAndCut) {
  user.Deliver("new", "1700000001.M1P1.mx",
               Mail("eve@stranger.example",
                    "=?utf-8?Q?Win_now=0D=0AVisit_https://evil.example/?= " + std::string(400, 'x'), "Hi"));
  Run();
  ASSERT_EQ(sink.Received().size(), 1u);
  const std::string data = sink.Received()[0].data;
  const std::string quoted = "[Win now Visit https://evil.example/ " + std::string(200 - 36, 'x') + "...]";
  // The body is 7-bit: the quote stands as it is, on one line.
  EXPECT_THAT(data, HasSubstr("\r\n" + quoted + "\r\n")) << data;
  EXPECT_THAT(data, Not(HasSubstr(std::string(201 - 36, 'x'))));
}

TEST_F(TrustTest, ALinkInTheInboxIsNeverFollowedAndAFifoNeverWaitedFor) {
  // A file outside the Maildir, and a link to it in new/.
  const std::string outside = user.Home("secret.eml");
  mailtest::WriteFile(outside, Mail("victim@example.org", "Private: the code is 4711", "secret"));
  ASSERT_EQ(::symlink(outside.c_str(), user.Home("Maildir/new/1700000001.M1P1.mx").c_str()), 0);
  ASSERT_EQ(::mkfifo(user.Home("Maildir/new/1700000002.M2P1.mx").c_str(), 0600), 0);
  user.Deliver("new", "1700000003.M3P1.mx", Mail("friend@example.org", "Lunch", "Friday?"));

  const auto start = std::chrono::steady_clock::now();
  Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // Nothing was read from the outside file, nothing sent; both are out of
  // the Inbox with the reason logged, and the friend's mail stays.
  EXPECT_TRUE(sink.Received().empty());
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000003.M3P1.mx"));
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre("1700000001.M1P1.mx", "1700000002.M2P1.mx"));
  struct stat st;
  ASSERT_EQ(::lstat(outside.c_str(), &st), 0);  // the file itself is where it was
  const std::vector<std::string> log = user.LogEntries();
  const auto reason = [&](const std::string& part) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.starts_with(" |## Unable to read the message. ") && line.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(reason("is a symbolic link")) << ::testing::PrintToString(log);
  EXPECT_TRUE(reason("is a FIFO")) << ::testing::PrintToString(log);
}

TEST_F(TrustTest, FifosWhereListsAndLogsBelongStopNothing) {
  for (const char* file : {"Quellbox_Files/Lists/blacklist.txt", "Quellbox_Files/Logs/processed.dat",
                           "Quellbox_Files/Logs/log.txt", "Quellbox_Files/Sentlog.txt"}) {
    ::unlink(user.Home(file).c_str());
    ASSERT_EQ(::mkfifo(user.Home(file).c_str(), 0600), 0) << file;
  }
  user.Deliver("new", "1700000001.M1P1.mx", Mail("eve@stranger.example", "Hello", "Hi"));
  const Ran run = user.Run({"run"}, "", 30s);
  EXPECT_NE(run.status, -1) << "the run hung";
  // The stranger's message is screened and out of the Inbox.  A send log
  // that cannot be read keeps the limits on challenges from being checked,
  // so no challenge goes out (the activity log, a FIFO here, would say why).
  EXPECT_TRUE(sink.Received().empty());
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
}

TEST_F(TrustTest, AMessageBuiltToExhaustTheParserIsScreenedOnceAndTheRestAfterIt) {
  std::string bomb = Mail("eve@stranger.example", "Parts", "");
  bomb = bomb.substr(0, bomb.find("Content-Type:")) +
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nHello\r\n";
  for (int i = 0; i < 2'000'000; ++i) bomb += "--b\n";  // 8 MB of empty parts
  user.Deliver("new", "1700000001.M1P1.mx", bomb);
  user.Deliver("new", "1700000002.M2P1.mx", Mail("mallory@stranger.example", "Hello", "Hi"));

  const Ran run = user.Run({"run"}, "", 60s);
  ASSERT_EQ(run.status, 0) << run.err;
  // Both senders were challenged: the bomb was read as far as the limits
  // allow, and screening went on past it.
  ASSERT_EQ(sink.Received().size(), 2u);
  EXPECT_THAT(sink.Received()[0].rcpt_to, ElementsAre("eve@stranger.example"));
  EXPECT_THAT(sink.Received()[1].rcpt_to, ElementsAre("mallory@stranger.example"));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  // Not screened again.
  ASSERT_EQ(user.Run({"run"}).status, 0);
  EXPECT_EQ(sink.Received().size(), 2u);
}

TEST(StopTrustTest, SigtermEndsARunInTheMiddleOfAStalledSmtpExchange) {
  testsupport::SmtpSink::Options stalling;
  stalling.stall_data_seconds = 60;
  testsupport::SmtpSink sink(stalling);
  ASSERT_EQ(sink.error(), "");
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp(sink.server());
  user.Deliver("new", "1700000001.M1P1.mx", Mail("eve@stranger.example", "Hello", "Hi"));

  Running run = user.Start({"run"});
  // Once the challenge's data is with the server, which does not answer:
  for (int i = 0; i < 600 && !sink.Stalling(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(sink.Stalling());
  run.Signal(SIGTERM);
  const Ran ran = run.Wait(10s);  // far less than the server's stall
  EXPECT_EQ(ran.status, 128 + SIGTERM) << ran.err;
  EXPECT_THAT(ran.err, HasSubstr("quellbox: stopped at once"));
}

TEST(SetupTrustTest, LineBreaksInWhatReachesAHeaderAreRefused) {
  QuellboxUser user;
  user.WriteHostSettings("");
  ASSERT_EQ(user.Run({"register"}).status, 0);
  const Ran name = user.Run({"setup", "--address", "me@example.com", "--display-name",
                             "Jane\r\nBcc: all@example.org", "--server", "127.0.0.1"});
  EXPECT_EQ(name.status, 1);
  EXPECT_THAT(name.err, HasSubstr("The Display Name must not hold line breaks or other control characters."));
  const Ran address =
      user.Run({"setup", "--address", "me@example.com\n", "--display-name", "Jane", "--server", "127.0.0.1"});
  EXPECT_EQ(address.status, 1);
  EXPECT_THAT(address.err, HasSubstr("Your e-mail addresses must not hold line breaks"));
  // Nothing was saved: there is no key yet, so no account.
  EXPECT_THAT(user.Read(".config/Quellbox/Quellbox.conf"), Not(HasSubstr("PKEY=")));
}

}  // namespace
}  // namespace qb::e2e
