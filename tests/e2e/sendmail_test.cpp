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

class SendmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(account.error(), "");
    user.WriteHostSettings("[smtp]\nserver = " + account.server() + "\nsecurity = none\n");
    key = user.RegisterAndSetUp("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
  }

  /// The body of a message as received: after the blank line.
  static std::string Body(const std::string& data) {
    const auto blank = data.find("\r\n\r\n");
    return blank == std::string::npos ? "" : data.substr(blank + 4);
  }
  static std::string Headers(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

  /// The account the user's mail goes out through.
  testsupport::SmtpSink account;
  QuellboxUser user;
  std::string key;
};

TEST_F(SendmailTest, MailToMyselfCarriesMyKeyAndNoBcc) {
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

  const auto received = account.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].helo, "example.com");
  EXPECT_EQ(received[0].mail_from, "me@example.com");
  EXPECT_THAT(received[0].rcpt_to, ElementsAre("me@example.com", "archive@example.net"));
  EXPECT_THAT(Headers(received[0].data), Not(HasSubstr("Bcc")));
  EXPECT_THAT(Headers(received[0].data), HasSubstr("Message-ID: <note-1@example.com>\r\n"));
  EXPECT_EQ(Body(received[0].data),
            "Buy milk.\r\n\r\n\r\n+++ Quellbox Watermark for your protection:\r\n" + key + "\r\n");

  // Such mail passes the screening when it comes back.
  user.Deliver("new", "1700000001.M1P1.mx", received[0].data);
  ASSERT_EQ(user.Run({"run"}).status, 0);
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre("1700000001.M1P1.mx"));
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
  EXPECT_EQ(Body(received[0].data),
            "Lunch on Friday?\r\n.\r\nA line with a single dot above, sent whole with -i.\r\n");
  // What a message must carry is added.
  EXPECT_THAT("\r\n" + Headers(received[0].data), HasSubstr("\r\nDate: "));
  EXPECT_THAT(Headers(received[0].data),
              MatchesRegex("(.|\r|\n)*Message-ID: <[0-9A-F]{32}@example\\.com>\r\n(.|\r|\n)*"));

  const Ran white = user.Run({"list", "white"});
  EXPECT_THAT(white.out, HasSubstr("bob@example.org\n"));
  EXPECT_THAT(white.out, HasSubstr("carol@example.net\n"));
}

TEST_F(SendmailTest, ALoneDotEndsTheMessageWithoutDashI) {
  const Ran sent =
      user.Run({"sendmail", "bob@example.org"}, "Subject: Short\n\nThe end follows.\n.\nNot sent.\n");
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto received = account.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Body(received[0].data), "The end follows.\r\n");
  EXPECT_THAT(Headers(received[0].data), StartsWith("From: me@example.com\r\n"));
}

TEST_F(SendmailTest, ItFailsAsSendmailFailsWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"sendmail", "-x"}, "Subject: a\n\nb\n", 64, "unknown option -x"},
      {{"sendmail", "-t"}, "Subject: no one\n\nb\n", 64, "no recipients"},
      {{"sendmail", "Bob Smith"}, "Subject: a\n\nb\n", 67, "not a plain address"},
      {{"sendmail", "bob@example.org"}, "", 65, "the message is empty"},
  };
  for (const Case& c : cases) {
    const Ran ran = user.Run(c.args, c.input);
    EXPECT_EQ(ran.status, c.status) << c.says;
    EXPECT_THAT(ran.err, MatchesRegex("quellbox sendmail: [^\n]*\n")) << c.says;
    EXPECT_THAT(ran.err, HasSubstr(c.says));
  }
  EXPECT_THAT(account.Received(), IsEmpty());
}

TEST_F(SendmailTest, WithoutAServerTheMessageIsNotLostSilently) {
  user.WriteHostSettings("[smtp]\nsecurity = none\n");
  Ran ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
  EXPECT_EQ(ran.status, 78);
  EXPECT_THAT(ran.err, HasSubstr("No SMTP account is set up"));

  user.WriteHostSettings("[smtp]\nserver = 127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) +
                         "\nsecurity = none\n");
  ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
  EXPECT_EQ(ran.status, 75);
  EXPECT_THAT(ran.err, MatchesRegex("quellbox sendmail: [^\n]*\n"));
}

}  // namespace
}  // namespace qb::e2e
