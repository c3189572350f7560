// `quellbox run` on a real Maildir holding mail as it arrives in real
// life, with a real SMTP server taking the challenges: what stays in the
// Inbox, what goes to the Trash, the lists, the activity log, and the
// challenge and confirmation byte for byte as the server received them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/e2e/quellbox_user.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using mailtest::MailFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The Inbox, in the order of delivery (the unique names begin with the
// delivery time, and the screening takes the oldest first).
constexpr const char* kAnna = "1678781564.M1P101.mx.example.com";  // unknown sender, encoded subject
constexpr const char* kReturnedChallenge = "1678874463.M2P102.mx.example.com";  // Postfix DSN of a challenge
constexpr const char* kOtherReport = "1678955401.M3P103.mx.example.com";  // Exim DSN of the user's own mail
constexpr const char* kSendmailBounce = "1678871113.M4P104.mx.example.com";  // a plain-text bounce
constexpr const char* kInvitation = "1679065201.M5P105.mx.example.com";      // calendar REQUEST
constexpr const char* kNewsletter = "1679122801.M6P106.mx.example.com";      // HTML only, white-listed
constexpr const char* kSigned = "1679220001.M7P107.mx.example.com";          // S/MIME signed
constexpr const char* kReceipt = "1679054401.M8P108.mx.example.com";         // read receipt
constexpr const char* kOwnWithKey = "1678990801.M9P109.mx.example.com";      // the user's own, with the key
constexpr const char* kOwnForged = "1678936456.M10P110.mx.example.com";      // the user's address, no key
constexpr const char* kReply = "1678964524.M11P111.mx.example.com";          // a reply quoting a challenge
constexpr const char* kSpam = "1678939200.M12P112.mx.example.com";           // a black-listed domain
constexpr const char* kAlreadyRead = "1679140801.M13P113.mx.example.com";    // read by the user: not screened

/// Mail from a stranger, and the name it is delivered under.
std::string StrangerName(int i) { return "17000001" + std::to_string(10 + i) + ".M" + std::to_string(i) + "P1.mx"; }
std::string StrangerMail(int i) {
  const std::string n = std::to_string(i);
  return "From: Stranger " + n + " <stranger" + n + "@example.net>\r\nTo: Jane Doe <me@example.com>\r\n"
         "Subject: Offer " + n + "\r\nDate: Thu, 16 Mar 2023 09:00:00 +0000\r\nMessage-ID: <" + n +
         "@example.net>\r\n\r\nHello.\r\n";
}

/// The message identifier of a Maildir message: its unique name in
/// upper-case hexadecimal.
std::string HexOf(const std::string& unique_name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : unique_name) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

/// Date and Message-ID differ from run to run: they are checked for their
/// form, then put into the expected text.
std::string WithStamps(const std::string& expected, const std::string& received) {
  std::smatch date, id;
  const std::regex date_form(
      "\r\nDate: ([A-Z][a-z]{2}, \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0000)\r\n");
  // A challenge's Message-ID begins with its token and a dot.
  const std::regex id_form("\r\nMessage-ID: (<([0-9A-F]{32}\\.)?[0-9A-F]{32}@example\\.com>)\r\n");
  EXPECT_TRUE(std::regex_search(received, date, date_form)) << received;
  EXPECT_TRUE(std::regex_search(received, id, id_form)) << received;
  return Fill(expected, {{"DATE", date.size() > 1 ? date[1].str() : "?"},
                         {"MESSAGE-ID", id.size() > 1 ? id[1].str() : "?"}});
}

const char* const kChallengeToAnna =
    "From: me@example.com\r\n"
    "To: anna.berg@example.org\r\n"
    "Subject: -=CONFIRM: anna.berg@example.org\r\n"
    "Date: {DATE}\r\n"
    "Message-ID: {MESSAGE-ID}\r\n"
    "Reply-To: Jane Doe <me@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Auto-Submitted: auto-replied\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "-=3DFrom: Jane Doe\r\n"
    "\r\n"
    "Dear sender:\r\n"
    "Your message that you sent with following subject:\r\n"
    "\r\n"
    "[=C3=84pfel und Birnen=E2=80=93 neus Projekt]\r\n"
    "\r\n"
    "was not delivered, because your e-mail address was not listed in our author=\r\n"
    "ized senders database. To add your e-mail address to our database, follow t=\r\n"
    "hese two simple steps:\r\n"
    "\r\n"
    "1. Reply to this message right now. (Just hit Reply, don't modify it or cha=\r\n"
    "nge the subject.)\r\n"
    "\r\n"
    "2. After replying, send your original message again.\r\n"
    "\r\n"
    "Your e-mail address will be added to our authorized senders database as soo=\r\n"
    "n as we receive your reply.\r\n"
    "\r\n"
    "We realize this is an inconvenience, but you will only have to do this once=\r\n"
    ".\r\n"
    "\r\n"
    "Just imagine what it would be like to have a completely SPAM-FREE e-mail sy=\r\n"
    "stem! The automated Quellbox from Brackwater has allowed us to completely b=\r\n"
    "lock 100% of unwanted SPAM messages from our mail system! If you would like=\r\n"
    " to know more about the specialized software engineers who created this won=\r\n"
    "derful tool, you can visit the following web site:\r\n"
    "\r\n"
    "https://www.quellbox.example/\r\n"
    "\r\n"
    "SPAM (junk e-mail) is the most expensive (and most annoying) problem with t=\r\n"
    "he Internet today, and Brackwater has the only solution that is 100% effect=\r\n"
    "ive. Thank you for tolerating this minor inconvenience to help us eliminate=\r\n"
    " SPAM.\r\n"
    "\r\n"
    "=3D=3D [UID:{TOKEN}]\r\n"
    "=3D=3D Generated by The Quellbox=20=\r\n";

const char* const kConfirmationToBob =
    "From: me@example.com\r\n"
    "To: bob@example.org\r\n"
    "Subject: -=AUTHORIZED: bob@example.org\r\n"
    "Date: {DATE}\r\n"
    "Message-ID: {MESSAGE-ID}\r\n"
    "Reply-To: Jane Doe <me@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Auto-Submitted: auto-replied\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Dear sender:\r\n"
    "Thanks for helping us fight SPAM! Your confirmation was received and your e-mail address is now "
    "authorized!\r\n"
    "\r\n"
    "IMPORTANT: Don't forget to send your original message again (remember, the original one was not "
    "delivered)!\r\n"
    "\r\n"
    "Thanks again,\r\n"
    "\r\n"
    " -Jane Doe\r\n"
    "\r\n"
    "===================\r\n"
    "* P.S. This message was auto-generated and does not require a reply.\r\n";

class ScreeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings("");
    key = user.RegisterAndSetUp(sink.server());
    ASSERT_EQ(key.size(), 32u);
  }

  testsupport::SmtpSink sink;
  QuellboxUser user;
  std::string key;
};

TEST_F(ScreeningTest, ARunOverARealInboxKeepsDeletesChallengesAndConfirmsAsItShould) {
  // What the user listed before.
  ASSERT_EQ(user.Run({"list", "white", "add", "news@shop.example"}).status, 0);
  ASSERT_EQ(user.Run({"list", "black", "add", "*.spam.example"}).status, 0);

  user.Deliver("new", kAnna, MailFixture("encoded_subject.eml"));
  // The reports return the tokens of the challenges they report on, as
  // real ones do; the reply quotes the one its sender was sent.
  user.Deliver(
      "new", kReturnedChallenge,
      Fill(MailFixture("dsn_returned_challenge.eml"), {{"TOKEN", TokenOf(key, "nobody@example.net")}}));
  user.Deliver("new", kOtherReport, MailFixture("dsn_other_mail.eml"));
  user.Deliver("new", kSendmailBounce,
               Fill(E2eMail("bounce_plain.eml"), {{"TOKEN", TokenOf(key, "ghost@example.org")}}));
  user.Deliver("new", kInvitation, MailFixture("calendar_request.eml"));
  user.Deliver("new", kNewsletter, MailFixture("html_only.eml"));
  user.Deliver("new", kSigned, MailFixture("smime_signed.eml"));
  user.Deliver("new", kReceipt, MailFixture("read_receipt.eml"));
  user.Deliver("cur", std::string(kOwnWithKey) + ":2,", Fill(E2eMail("own_with_key.eml"), {{"PKEY", key}}));
  user.Deliver("new", kOwnForged, E2eMail("own_without_key.eml"));
  user.Deliver("new", kReply,
               Fill(E2eMail("reply_to_challenge.eml"), {{"TOKEN", TokenOf(key, "bob@example.org")}}));
  user.Deliver("new", kSpam, E2eMail("blacklisted_domain.eml"));
  user.Deliver("cur", std::string(kAlreadyRead) + ":2,S", MailFixture("alternative.eml"));

  const Ran run = user.Run({"run", "--summary"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.substr(0, run.err.find(" in ")),
            "quellbox: 12 screened, 6 kept, 6 deleted, 1 challenged");

  // The Inbox keeps what is not ordinary mail, reports about other mail,
  // the white-listed sender and the user's own mail with the key.
  EXPECT_THAT(user.Names("Maildir/new"),
              ElementsAre(kOtherReport, kReceipt, kInvitation, kNewsletter, kSigned));
  EXPECT_THAT(user.Names("Maildir/cur"),
              ElementsAre(std::string(kOwnWithKey) + ":2,", std::string(kAlreadyRead) + ":2,S"));
  // The Trash has the rest, as they were delivered.
  EXPECT_THAT(user.Names("Maildir/.Trash/new"),
              ElementsAre(kAnna, kSendmailBounce, kReturnedChallenge, kOwnForged, kSpam, kReply));
  EXPECT_EQ(user.Read(std::string("Maildir/.Trash/new/") + kAnna), MailFixture("encoded_subject.eml"));
  EXPECT_EQ(user.Names("Maildir/.Trash/cur"), std::vector<std::string>{});

  // The lists: the confirmed sender is white; the addresses the returned
  // challenges could not reach are black.
  const Ran white = user.Run({"list", "white"});
  EXPECT_THAT(white.out, HasSubstr("news@shop.example\n"));
  EXPECT_THAT(white.out, HasSubstr("bob@example.org\n"));
  const Ran black = user.Run({"list", "black"});
  EXPECT_THAT(black.out, HasSubstr("*.spam.example\n"));
  EXPECT_THAT(black.out, HasSubstr("nobody@example.net\n"));
  EXPECT_THAT(black.out, HasSubstr("ghost@example.org\n"));
  EXPECT_THAT(black.out, ::testing::Not(HasSubstr("anna")));

  // The activity log tells the story of each message.
  const std::vector<std::string> log = user.LogEntries();
  EXPECT_THAT(log,
              IsSupersetOf({
                  std::string(" |## Outlook Startup.  "),
                  std::string(" |++ Quellbox Confirmation returned undeliverable."),
                  std::string(" |#+ Added nobody@example.net to Black List."),
                  std::string(" |++ Message is an improperly classed NDR. "),
                  std::string(" |++ Quellbox Confirmation returned undeliverable. "),
                  std::string(" |#+ Added ghost@example.org to Black List."),
                  std::string(" |++ Sender's domain is Black Listed."),
                  std::string(" |++ Message is a Quellbox confirmation to authorize bob@example.org"),
                  std::string(" |++ Sent final confirmation to bob@example.org"),
                  std::string(" |#+ Personal Key not detected. "),
                  std::string(" |++ Assuming spoofed address attempt. "),
                  std::string(" |#+ Personal Key detected. "),
                  std::string(" |++ Leaving in Inbox. "),
                  std::string(" |++ NDR does not reference a Quellbox Confirmation."),
                  std::string(" |++ Message is a Meeting Request. Skipping."),
                  std::string(" |## !Message has an unrecognized format. Subject: Signed contract"),
                  std::string(" |## !Message has an unrecognized format. Subject: Read: Lunch on Friday"),
                  std::string(" |++ news@shop.example is on White List. "),
                  std::string(" |++ Message is Authorized. "),
                  std::string(" |#+ Sending Quellbox Message. "),
                  std::string(" |++ Status: SENT"),
                  std::string(" |++ 12 Messages processed in batch."),
              }));
  // The kept messages are recorded, so no later run screens them again.
  const std::string processed = user.Read("Quellbox_Files/Logs/processed.dat");
  for (const char* kept : {kOtherReport, kReceipt, kInvitation, kNewsletter, kSigned, kOwnWithKey}) {
    EXPECT_THAT(processed, HasSubstr(HexOf(kept))) << kept;
  }

  // Exactly two messages went out: the challenge and the confirmation,
  // from the user's address, announcing the user's domain.
  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].helo, "example.com");
  EXPECT_EQ(received[0].mail_from, "me@example.com");
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("anna.berg@example.org"));
  const std::string anna_token = TokenOf(key, "anna.berg@example.org");
  EXPECT_EQ(received[0].data, WithStamps(Fill(kChallengeToAnna, {{"TOKEN", anna_token}}), received[0].data));
  EXPECT_THAT(received[0].data, HasSubstr("\r\nMessage-ID: <" + anna_token + "."));
  // The key itself never leaves in what strangers receive.
  EXPECT_THAT(received[0].data, ::testing::Not(HasSubstr(key)));
  EXPECT_THAT(received[1].data, ::testing::Not(HasSubstr(key)));
  EXPECT_EQ(received[1].mail_from, "me@example.com");
  EXPECT_THAT(received[1].rcpt_to, ElementsAre("bob@example.org"));
  EXPECT_EQ(received[1].data, WithStamps(kConfirmationToBob, received[1].data));

  // The send log: the address first, then when and for which message.
  EXPECT_THAT(user.Read("Quellbox_Files/Sentlog.txt"),
              ::testing::MatchesRegex("anna\\.berg@example\\.org\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\t" +
                                      HexOf(kAnna) + "\r\n"));

  // A second run finds nothing new: it screens nothing and sends nothing.
  const Ran again = user.Run({"run", "--summary"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("quellbox: 0 screened, 0 kept, 0 deleted, 0 challenged"));
  EXPECT_EQ(sink.Received().size(), 2u);
  EXPECT_THAT(user.Names("Maildir/new"),
              ElementsAre(kOtherReport, kReceipt, kInvitation, kNewsletter, kSigned));
}

// libcurl is loaded only when a server is spoken to: a run over mail that
// needs no answer, and the lists, start without it.  The dynamic loader
// names every library it looks for on standard error (LD_DEBUG=libs).
TEST_F(ScreeningTest, OnlyARunThatSendsLoadsLibcurl) {
  ASSERT_EQ(user.Run({"list", "white", "add", "news@shop.example"}).status, 0);
  user.Deliver("new", kNewsletter, MailFixture("html_only.eml"));
  user.SetVariable("LD_DEBUG", "libs");

  const Ran listed = user.Run({"list", "white"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Ran kept = user.Run({"run", "--summary"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_THAT(kept.err, HasSubstr("quellbox: 1 screened, 1 kept, 0 deleted, 0 challenged"));
  for (const Ran* ran : {&listed, &kept}) {
    EXPECT_THAT(ran->err, HasSubstr("find library=libc.so.6"));  // the loader did report
    EXPECT_THAT(ran->err, Not(HasSubstr("libcurl")));
  }

  user.Deliver("new", StrangerName(1), StrangerMail(1));
  const Ran challenged = user.Run({"run", "--summary"});
  ASSERT_EQ(challenged.status, 0) << challenged.err;
  EXPECT_THAT(challenged.err, HasSubstr("quellbox: 1 screened, 0 kept, 1 deleted, 1 challenged"));
  EXPECT_THAT(challenged.err, HasSubstr("find library=libcurl.so"));
  EXPECT_EQ(sink.Received().size(), 1u);
}

TEST(ScreeningWithoutServerTest, AServerOutOfReachLeavesTheMailForTheNextRunWhichChallengesEachSenderOnce) {
  QuellboxUser user;
  user.WriteHostSettings("");
  // Nothing listens on this port: the connection is refused at once.
  user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
  for (int i = 1; i <= 4; ++i) user.Deliver("new", StrangerName(i), StrangerMail(i));

  const Ran run = user.Run({"run", "--summary"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two tries, then none: nothing deleted, nothing recorded.
  EXPECT_THAT(run.err, HasSubstr("quellbox: 4 screened, 4 kept, 0 deleted, 0 challenged, 2 not sent"));
  EXPECT_THAT(user.Names("Maildir/new"), ::testing::SizeIs(4));
  const std::vector<std::string> log = user.LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), " |++ Status: The destination mail server does not respond."), 2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with(" |#! Challenge not sent: ") && line.find("127.0.0.1") != std::string::npos;
                          }),
            2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with(" |#! The mail server did not answer twice in this run");
                          }),
            2);
  EXPECT_EQ(user.Read("Quellbox_Files/Logs/processed.dat").find("-"), std::string::npos);
  EXPECT_EQ(user.Read("Quellbox_Files/Sentlog.txt"), "");

  // With the server back, the next run challenges each sender once.
  testsupport::SmtpSink sink;
  ASSERT_EQ(sink.error(), "");
  ASSERT_EQ(user.Run({"setup", "--server", sink.server()}).status, 0);
  ASSERT_EQ(user.Run({"run"}).status, 0);
  ASSERT_EQ(user.Run({"run"}).status, 0);
  std::vector<std::string> challenged;
  for (const auto& message : sink.Received()) challenged.push_back(message.rcpt_to.at(0));
  EXPECT_THAT(challenged, ::testing::UnorderedElementsAre("stranger1@example.net", "stranger2@example.net",
                                                          "stranger3@example.net", "stranger4@example.net"));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
}

TEST(ScreeningWithoutServerTest, ARefusalIsFinalForThatAddressAndItsReasonLogged) {
  testsupport::SmtpSink::Options refusing;
  refusing.reject = {"stranger1@example.net"};
  testsupport::SmtpSink sink(refusing);
  ASSERT_EQ(sink.error(), "");
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp(sink.server());
  for (int i = 1; i <= 2; ++i) user.Deliver("new", StrangerName(i), StrangerMail(i));

  const Ran run = user.Run({"run", "--summary"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("quellbox: 2 screened, 0 kept, 2 deleted, 1 challenged, 1 not sent"));
  const std::vector<std::string> log = user.LogEntries();
  const auto status = std::find(log.begin(), log.end(), " |++ Status: The destination mail server does not respond.");
  ASSERT_NE(status, log.end());
  EXPECT_THAT(*(status + 1), ::testing::StartsWith(" |#! Challenge not sent: "));
  EXPECT_THAT(*(status + 1), HasSubstr("550"));
  EXPECT_EQ(*(status + 2), " |++ Message Deleted. ");
  EXPECT_THAT(user.Read("Quellbox_Files/Sentlog.txt"), ::testing::StartsWith("stranger2@example.net\t"));
}

}  // namespace
}  // namespace qb::e2e
