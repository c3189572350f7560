// `quellbox sendmail` as a mail program uses it: the message on standard
// input passes the send hook and goes out through the host's SMTP account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/quellbox_user.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Every test starts from a fresh SMTP sink and a fresh user whose host settings name that sink. A
// test runs `sendmail`, then compares exit status, standard error and what the sink took in. The
// sink keeps everything it receives during a test, so after several runs the newest submission has
// the highest index.
class SendmailTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test sends to a sink that did not
  // start. The check comes first because the settings are built from the sink's address.
  void SetUp() override {
    ASSERT_EQ(account.error(), "");
    user.WriteHostSettings("[smtp]\nserver = " + account.server() + "\nsecurity = none\n");
    // The server given to setup is a different address from the one in the [smtp] settings.
    // Whatever reaches `account` therefore went by the host's settings and not by this one.
    key = user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
  }

  /// The body of a message as received: after the blank line.
  static std::string Body(const std::string& data) {
    // The first blank line divides headers from body, and its four characters are skipped: in "A:
    // b\r\n\r\nhi" it is found at 4, so the body starts at 8. Data without a blank line gives an
    // empty body.
    const auto blank = data.find("\r\n\r\n");
    return blank == std::string::npos ? "" : data.substr(blank + 4);
  }
  // The two characters added keep the line break of the last header, so a test can look for a
  // whole header line wherever it stands. The data must hold a blank line.
  static std::string Headers(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

  /// The account the user's mail goes out through.
  testsupport::SmtpSink account;
  QuellboxUser user;
  // The tests look for this in the user's own copy, and for its absence in the copies to others.
  std::string key;
};

TEST_F(SendmailTest, MailToMyselfCarriesMyKeyAndNoBcc) {
  // With -t the recipients come from the headers, here To and Bcc. The input has bare line feeds,
  // while the received copies are compared with CRLF.
  const Ran sent = user.Run({"sendmail", "-t", "-i"},
                            "From: Jane Doe <me@example.com>\n"
                            "To: Jane Doe <me@example.com>\n"
                            "Bcc: archive@example.net\n"
                            "Subject: Note to self\n"
                            "Date: Thu, 16 Mar 2023 18:20:00 +0000\n"
                            "Message-ID: <note-1@example.com>\n"
                            "MIME-Version: 1.0\n"
                            "Content-Type: text/plain; charset=utf-8\n"
                            "\n"
                            "Buy milk.\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");

  // Two submissions of one message: the watermarked copy to me alone,
  // the Bcc'd archive the message without it.
  const auto received = account.Received();
  // Fatal, because the checks below index both entries.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].helo, "example.com");
  EXPECT_EQ(received[0].mail_from, "me@example.com");
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("me@example.com"));
  EXPECT_THAT(received[1].rcpt_to, ElementsAre("archive@example.net"));
  EXPECT_EQ(received[1].mail_from, "me@example.com");
  for (const auto& copy : received) {
    // The header must be gone even from the copy that went to the Bcc'd address, and the
    // Message-ID given in the input must survive in both.
    EXPECT_THAT(Headers(copy.data), Not(HasSubstr("Bcc")));
    EXPECT_THAT(Headers(copy.data), HasSubstr("Message-ID: <note-1@example.com>\r\n"));
  }
  // The first CRLF ends the user's own line and the next two are empty lines; the key then stands
  // on a line of its own.
  EXPECT_EQ(Body(received[0].data),
            "Buy milk.\r\n\r\n\r\n+++ Quellbox Watermark for your protection:\r\n" + key + "\r\n");
  EXPECT_EQ(Body(received[1].data), "Buy milk.\r\n");
  // This searches the whole message, so the key may not turn up in a header either.
  EXPECT_THAT(received[1].data, Not(HasSubstr(key)));

  // Such mail passes the screening when it comes back.
  user.Deliver("new", "1700000001.M1P1.mx", received[0].data);
  ASSERT_EQ(user.Run({"run"}).status, 0);
  // The file keeping its place in new/ shows that the run did not screen it out.
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000001.M1P1.mx"));
}

// As mutt and neomutt call it: the Bcc header removed, every recipient an
// argument.  The send hook sees the recipients the message goes to.
TEST_F(SendmailTest, TheSendHookSeesTheRecipientsTheMessageGoesTo) {
  // To names only Bob; the user is a recipient by argument alone. There is no Message-ID, so the
  // one compared below has to be generated.
  const std::string message = "From: A <me@example.com>\nTo: bob@example.org\nSubject: x\n\nhi\n";
  Ran sent = user.Run({"sendmail", "-oi", "--", "bob@example.org", "me@example.com"}, message);
  ASSERT_EQ(sent.status, 0) << sent.err;
  auto received = account.Received();
  ASSERT_EQ(received.size(), 2u);
  // The user's copy comes first although the command line names Bob first.
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("me@example.com"));
  EXPECT_THAT(Body(received[0].data), HasSubstr("+++ Quellbox Watermark for your protection:\r\n" + key));
  EXPECT_THAT(received[1].rcpt_to, ElementsAre("bob@example.org"));
  EXPECT_EQ(Body(received[1].data), "hi\r\n");
  EXPECT_THAT(received[1].data, Not(HasSubstr(key)));
  // One message, two copies.
  const auto message_id = [](const std::string& data) {
    const auto at = data.find("Message-ID: ");
    return at == std::string::npos ? "" : data.substr(at, data.find("\r\n", at) - at);
  };
  // Without this check, two copies that both lack the header would compare equal as empty strings.
  EXPECT_NE(message_id(received[0].data), "");
  EXPECT_EQ(message_id(received[0].data), message_id(received[1].data));
  // My copy is not taken for a forgery.
  user.Deliver("new", "1700000001.M1P1.mx", received[0].data);
  ASSERT_EQ(user.Run({"run"}).status, 0);
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000001.M1P1.mx"));

  // Resent to Ken with a To that names me: Ken alone, without the key,
  // and he is white-listed; I am not a recipient.
  sent = user.Run({"sendmail", "-f", "me@example.com", "ken@example.org"},
                  "From: Jane Doe <me@example.com>\nTo: me@example.com\nSubject: fwd\n\nfor Ken\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  received = account.Received();
  // Two submissions from the first run and one from this: Ken's is at index 2.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_THAT(received[2].rcpt_to, ElementsAre("ken@example.org"));
  EXPECT_EQ(Body(received[2].data), "for Ken\r\n");

  // With -t, a Bcc'd recipient is white-listed too.
  sent = user.Run({"sendmail", "-t"}, "To: carol@example.net\nBcc: dave@example.net\nSubject: y\n\nz\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  received = account.Received();
  // Neither recipient is the user, so no separate keyed copy is needed and both share one
  // submission.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_THAT(received[3].rcpt_to, ElementsAre("carol@example.net", "dave@example.net"));

  const std::string white = user.Run({"list", "white"}).out;
  for (const char* address :
       {"bob@example.org", "ken@example.org", "carol@example.net", "dave@example.net"}) {
    // The line break pins the end of the address, so a longer address that begins the same way
    // does not match.
    EXPECT_THAT(white, HasSubstr(std::string(address) + "\n"));
  }
  // The user was a recipient in the first run and named in To in the second, and neither may list
  // the address.
  EXPECT_THAT(white, Not(HasSubstr("me@example.com")));
}

TEST_F(SendmailTest, MailToOthersAuthorisesThemAndLeavesTheBodyAlone) {
  const Ran sent = user.Run({"sendmail", "-i", "carol@example.net"},
                            "From: Jane Doe <me@example.com>\n"
                            "To: Bob Smith <bob@example.org>\n"
                            "Cc: carol@example.net\n"
                            "Subject: Lunch\n"
                            "\n"
                            "Lunch on Friday?\n"
                            ".\n"
                            "A line with a single dot above, sent whole with -i.\n");
  ASSERT_EQ(sent.status, 0) << sent.err;

  const auto received = account.Received();
  ASSERT_EQ(received.size(), 1u);
  // Only the recipient named on the command line: without -t the headers
  // do not add any.
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("carol@example.net"));
  // An exact comparison, so a lost or doubled dot would show, as would a watermark.
  EXPECT_EQ(Body(received[0].data),
            "Lunch on Friday?\r\n.\r\nA line with a single dot above, sent whole with -i.\r\n");
  // What a message must carry is added.
  EXPECT_THAT("\r\n" + Headers(received[0].data), HasSubstr("\r\nDate: "));
  // MatchesRegex has to match the whole string, hence the padding on both sides. The generated ID
  // is 32 upper-case hex digits at the domain of the user's address.
  EXPECT_THAT(Headers(received[0].data),
              MatchesRegex("(.|\r|\n)*Message-ID: <[0-9A-F]{32}@example\\.com>\r\n(.|\r|\n)*"));

  // Carol, to whom it went, is authorised; Bob, whom it only names, is not.
  const Ran white = user.Run({"list", "white"});
  EXPECT_THAT(white.out, Not(HasSubstr("bob@example.org")));
  EXPECT_THAT(white.out, HasSubstr("carol@example.net\n"));
}

TEST_F(SendmailTest, ALoneDotEndsTheMessageWithoutDashI) {
  const Ran sent =
      user.Run({"sendmail", "bob@example.org"}, "Subject: Short\n\nThe end follows.\n.\nNot sent.\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto received = account.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Body(received[0].data), "The end follows.\r\n");
  // The input has no From, so one is put in front, with the bare address because no -F gives a
  // name.
  EXPECT_THAT(Headers(received[0].data), StartsWith("From: me@example.com\r\n"));
}

TEST_F(SendmailTest, ItFailsAsSendmailFailsWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  };
  // Bad options and a lack of recipients give 64, a recipient that is not a plain address 67, an
  // empty message 65. In the fifth case one good address stands beside the bad one, and still
  // nothing may go out.
  const Case cases[] = {
      {{"sendmail", "-x"}, "Subject: a\n\nb\n", 64, "unknown option -x"},
      {{"sendmail", "-oQ/var/spool", "bob@example.org"},
       "Subject: a\n\nb\n",
       64,
       "unknown option -oQ/var/spool"},
      {{"sendmail", "-t"}, "Subject: no one\n\nb\n", 64, "no recipients"},
      {{"sendmail", "Bob Smith"}, "Subject: a\n\nb\n", 67, "not a plain address: Bob Smith"},
      {{"sendmail", "-t"}, "To: bob@example.org, carol\nSubject: a\n\nb\n", 67, "not a plain address: carol"},
      {{"sendmail", "bob@example.org"}, "", 65, "the message is empty"},
  };
  for (const Case& c : cases) {
    const Ran ran = user.Run(c.args, c.input);
    EXPECT_EQ(ran.status, c.status) << c.says;
    // The pattern covers all of standard error, so it allows exactly one line.
    EXPECT_THAT(ran.err, MatchesRegex("quellbox sendmail: [^\n]*\n")) << c.says;
    EXPECT_THAT(ran.err, HasSubstr(c.says));
  }
  // One check after the loop serves all the cases, since the sink collects over the whole test.
  EXPECT_THAT(account.Received(), IsEmpty());
}

TEST_F(SendmailTest, FullNameAndVerboseAreAccepted) {
  const Ran sent = user.Run({"sendmail", "-v", "-F", "Jane Q. Doe", "bob@example.org"}, "Subject: a\n\nb\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto received = account.Received();
  ASSERT_EQ(received.size(), 1u);
  // A dot may not stand in an unquoted display name, so the name is expected in quotes.
  EXPECT_THAT(Headers(received[0].data), StartsWith("From: \"Jane Q. Doe\" <me@example.com>\r\n"));

  // A message with a From keeps it.
  ASSERT_EQ(user.Run({"sendmail", "-F", "Other", "bob@example.org"}, "From: me@example.com\n\nb\n").status,
            0);
  // The CRLF put in front lets From match as a full line even when it is the first header. With
  // at(1), a missing second message throws instead of reading past the end.
  EXPECT_THAT("\r\n" + Headers(account.Received().at(1).data), HasSubstr("\r\nFrom: me@example.com\r\n"));
}

// What the server answers decides the exit status: a mail program retries
// only 75.
TEST(SendmailRefusalTest, TheServersAnswerGivesSendmailsExitStatus) {
  struct Case {
    testsupport::SmtpSink::Options server;
    int status;
    std::string says;
  };
  // Builds a sink that answers one stage of the exchange with a chosen reply. The recipient reply
  // is tied to Bob, the only recipient used below.
  auto replying = [](std::string mail, std::string rcpt, std::string data) {
    testsupport::SmtpSink::Options options;
    options.mail_reply = std::move(mail);
    if (!rcpt.empty()) options.rcpt_replies = {{"bob@example.org", std::move(rcpt)}};
    options.data_reply = std::move(data);
    return options;
  };
  // For a 5xx reply the stage matters: refusing the recipient gives 67, refusing the sender or the
  // data 69. A 4xx reply gives 75 at either stage tried here.
  const Case cases[] = {
      {replying("", "550 5.1.1 No such user", ""), 67, "550"},
      {replying("", "553 5.1.3 Bad recipient address syntax", ""), 67, "553"},
      {replying("554 5.7.1 Relaying denied", "", ""), 69, "554"},
      {replying("", "", "552 5.3.4 Message too big"), 69, "552"},
      {replying("", "451 4.3.0 Try again later", ""), 75, "451"},
      {replying("421 4.7.0 Too busy", "", ""), 75, "421"},
  };
  for (const Case& c : cases) {
    // A new server and a new user for each case, so no reply or state carries over.
    testsupport::SmtpSink server(c.server);
    ASSERT_EQ(server.error(), "");
    QuellboxUser user;
    user.WriteHostSettings("[smtp]\nserver = " + server.server() + "\nsecurity = none\n");
    user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
    const Ran ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
    EXPECT_EQ(ran.status, c.status) << c.says << ": " << ran.err;
    EXPECT_THAT(ran.err, MatchesRegex("quellbox sendmail: [^\n]*\n")) << c.says;
    EXPECT_THAT(ran.err, HasSubstr(c.says));
  }
}

// When the user's copy went and the others' did not, trying again can only
// repeat the user's copy.
TEST(SendmailRefusalTest, MyCopyGoesFirstAndAFailureAfterItSaysSo) {
  // Only Bob is put off; the user's own address is accepted, which splits the outcome between the
  // two submissions.
  testsupport::SmtpSink::Options busy_for_bob;
  busy_for_bob.rcpt_replies = {{"bob@example.org", "451 4.3.0 Try again later"}};
  testsupport::SmtpSink server(busy_for_bob);
  ASSERT_EQ(server.error(), "");
  QuellboxUser user;
  user.WriteHostSettings("[smtp]\nserver = " + server.server() + "\nsecurity = none\n");
  const std::string key =
      user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
  const Ran ran = user.Run({"sendmail", "me@example.com", "bob@example.org"}, "Subject: a\n\nb\n");
  EXPECT_EQ(ran.status, 75) << ran.err;
  // The status still asks for a retry, so the error has to name who already has the message.
  EXPECT_THAT(ran.err, HasSubstr("(it was sent to me@example.com)"));
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("me@example.com"));
  EXPECT_THAT(received[0].data, HasSubstr(key));
}

TEST_F(SendmailTest, WithoutAServerTheMessageIsNotLostSilently) {
  // Replaces the settings written in SetUp. The next command goes by the new ones without another
  // setup.
  user.WriteHostSettings("[smtp]\nsecurity = none\n");
  Ran ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
  EXPECT_EQ(ran.status, 78);
  EXPECT_THAT(ran.err, HasSubstr("No SMTP account is set up"));

  user.WriteHostSettings("[smtp]\nserver = 127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) +
                         "\nsecurity = none\n");
  ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
  // A server that is set but does not answer may do so later, so this gives the retry status,
  // unlike the 78 for having no server at all.
  EXPECT_EQ(ran.status, 75);
  EXPECT_THAT(ran.err, MatchesRegex("quellbox sendmail: [^\n]*\n"));
}

}  // namespace
}  // namespace qb::e2e
