// The real quellbox program on an IMAP account of a real Dovecot started
// by the test: `run` over the Inbox, once and again; `watch`, which hears
// new mail through IDLE and makes a lost connection again; and the logins
// and certificates it must refuse.  A second IMAP client looks at the
// account afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/e2e/quellbox_user.h"
#include "tests/support/dovecot.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using testsupport::Dovecot;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The subject doubles as the Message-ID, so within a test it should be unique and free of spaces;
// the checks below tell messages apart by it.
std::string Mail(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nHello, this is " + subject + ".\r\n";
}

std::vector<std::string> Subjects(const std::vector<Dovecot::Peeked>& messages) {
  std::vector<std::string> subjects;
  for (const auto& m : messages) subjects.push_back(m.subject);
  return subjects;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Runs the program against a Dovecot server started for each test, with an SMTP server beside it
// for outgoing mail. SetUp writes no settings: a test calls WriteSettings, or writes its own host
// file, and calls RegisterAndSetUp itself. Afterwards the folders are read through Dovecot rather
// than the program, so a wrong report by the program cannot hide a wrong mailbox.
class ImapAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(dovecot.error(), IsEmpty());
    ASSERT_THAT(sink.error(), IsEmpty());
  }

  /// host.ini for the account, with `more` in [mailbox].
  void WriteSettings(const std::string& password = "secret", const std::string& more = "") {
    // The comma splits the command from its argument, so `printf secret` runs and its output is
    // the password. ca_file names the authority behind the test server's certificate; with another
    // one the connection is refused, as in the "unknown CA" case below.
    user.WriteHostFile("[mailbox]\nimap = " + Url() + "\npassword_command = printf, " + password +
                       "\nca_file = " + dovecot.ca_file() + "\n" + more);
  }
  // The host must be localhost, the name the certificate is good for; the numeric address fails in
  // the "wrong host" case. The program prints the same text in its messages, so tests compare
  // against it too.
  std::string Url() const { return "imaps://jane@localhost:" + std::to_string(dovecot.imaps_port()); }
  void Deliver(const std::string& message) { ASSERT_THAT(dovecot.Deliver("jane", message), IsEmpty()); }

  Dovecot dovecot;
  testsupport::SmtpSink sink;
  QuellboxUser user;
};

TEST_F(ImapAccountTest, AFirstRunScreensTheInboxAndARerunTouchesNothing) {
  WriteSettings();
  user.RegisterAndSetUp(sink.server());
  ASSERT_EQ(user.Run({"list", "white", "add", "friend@example.org"}).status, 0);
  // The pattern is expected to cover spam.example itself as well, since the spammer's address
  // below has no further subdomain.
  ASSERT_EQ(user.Run({"list", "black", "add", "*.spam.example"}).status, 0);
  Deliver(Mail("friend@example.org", "from-a-friend"));
  Deliver(Mail("anna@example.net", "from-a-stranger"));
  Deliver(Mail("offers@spam.example", "from-a-spammer"));

  const Ran first = user.Run({"run", "--summary"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The stranger and the spammer are both deleted, but just the stranger is challenged: a
  // black-listed sender gets no answer.
  EXPECT_THAT(first.err, HasSubstr("quellbox: 3 screened, 1 kept, 2 deleted, 1 challenged"));

  const auto inbox = dovecot.Peek("jane", "INBOX");
  EXPECT_THAT(Subjects(inbox), ElementsAre("from-a-friend"));
  ASSERT_THAT(inbox, SizeIs(1));
  EXPECT_THAT(inbox[0].flags, Not(HasSubstr("\\Seen"))) << "screening never marks mail read";
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "Trash")), ElementsAre("from-a-stranger", "from-a-spammer"));
  ASSERT_THAT(sink.Received(), SizeIs(1));
  EXPECT_THAT(sink.Received()[0].rcpt_to, ElementsAre("anna@example.net"));

  // The kept message is known by its UIDVALIDITY and UID: the next run
  // leaves it alone.
  const Ran again = user.Run({"run", "--summary"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("quellbox: 0 screened, 0 kept, 0 deleted, 0 challenged"));
  EXPECT_THAT(sink.Received(), SizeIs(1));
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "INBOX")), ElementsAre("from-a-friend"));
  // Three after two runs: the second run added none for the message still in the INBOX.
  EXPECT_EQ(Count(user.LogEntries(), " |++ Incoming Message Detected. "), 3);
}

TEST_F(ImapAccountTest, WatchHearsNewMailByIdleAndMakesALostConnectionAgain) {
  WriteSettings();
  user.RegisterAndSetUp(sink.server());
  Running watch = user.Start({"watch"});
  // The delivery has to wait until the watch has announced itself: mail that came sooner might be
  // found by a first look at the INBOX and would prove nothing about new arrivals.
  ASSERT_TRUE(watch.WaitForErr("quellbox: watching " + Url() + "\n", 20s));

  Deliver(Mail("anna@example.net", "while-watching"));
  ASSERT_TRUE(Eventually([&] { return Subjects(dovecot.Peek("jane", "Trash")).size() == 1; }))
      << "the delivery was not screened";
  // The move to the Trash and the challenge are seen through separate servers, so each is awaited
  // by itself.
  ASSERT_TRUE(Eventually([&] { return sink.Received().size() == 1; }));

  // The server drops every connection; the watch says so and comes back.
  ASSERT_THAT(dovecot.Kick("jane"), IsEmpty());
  // Waiting for both messages, in this order, makes sure that the next delivery meets the new
  // connection and not the old one.
  ASSERT_TRUE(watch.WaitForErr("was lost", 20s));
  ASSERT_TRUE(watch.WaitForErr("quellbox: Reconnected to " + Url() + "\n", 20s));
  Deliver(Mail("bert@example.net", "after-reconnecting"));
  ASSERT_TRUE(Eventually([&] { return Subjects(dovecot.Peek("jane", "Trash")).size() == 2; }))
      << "mail after the reconnect was not screened";
  ASSERT_TRUE(Eventually([&] { return sink.Received().size() == 2; }));

  watch.Signal(SIGTERM);
  const Ran ran = watch.Wait(20s);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.err, HasSubstr("quellbox: stopped by SIGTERM\n"));
  const auto entries = user.LogEntries();
  // One drop gives one log entry of each kind, the loss here and the reconnection below.
  EXPECT_EQ(Count(entries, "The connection to " + Url() + " was lost"), 1);
  EXPECT_EQ(Count(entries, "Reconnected to " + Url()), 1);
}

// Each case writes a host file that must make `run` stop before it touches the mailbox or sends
// anything. A message waits in the INBOX the whole time, so a run that got through would leave a
// trace in the folders or at the SMTP server.
TEST_F(ImapAccountTest, AWrongPasswordAnUnknownCaAndAWrongHostAreRefused) {
  user.RegisterAndSetUp(sink.server());
  Deliver(Mail("anna@example.net", "untouched"));
  testsupport::TestCa other("Some Other CA");
  ASSERT_THAT(other.error(), IsEmpty());
  struct Case {
    std::string name;
    std::string settings;
    std::string says;
  };
  const std::string port = std::to_string(dovecot.imaps_port());
  // The last case names a remote host with security switched off. The program must refuse to use
  // plain text there, and `says` checks that this is the reason given and not a failed connection.
  const Case cases[] = {
      {"wrong password",
       "[mailbox]\nimap = " + Url() + "\npassword_command = printf, wrong\nca_file = " + dovecot.ca_file() + "\n",
       "refused the login of jane"},
      {"unknown CA", "[mailbox]\nimap = " + Url() + "\npassword_command = printf, secret\nca_file = " + other.ca_file() + "\n",
       "does not verify"},
      {"wrong host",
       "[mailbox]\nimap = imaps://jane@127.0.0.1:" + port + "\npassword_command = printf, secret\nca_file = " +
           dovecot.ca_file() + "\n",
       "does not verify"},
      {"plain text off this machine",
       "[mailbox]\nhost = 192.0.2.1\nsecurity = none\nuser = jane\npassword_command = printf, secret\n",
       "plain text"},
  };
  for (const Case& c : cases) {
    user.WriteHostFile(c.settings);
    const Ran run = user.Run({"run"});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr("quellbox: cannot reach the mailbox")) << c.name;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.name << ": " << run.err;
    // A failure message must not give the password away to whoever reads the output.
    EXPECT_THAT(run.err, Not(HasSubstr("secret"))) << c.name;
  }
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "INBOX")), ElementsAre("untouched"));
  EXPECT_THAT(sink.Received(), IsEmpty());
}

TEST_F(ImapAccountTest, HeldMailWaitsInItsServerFolderAndComesBackUnreadWhenItsSenderConfirms) {
  WriteSettings();
  const std::string key = user.RegisterAndSetUp(sink.server());
  ASSERT_EQ(user.Run({"setup", "--hold", "yes"}).status, 0);
  Deliver(
      "From: bob@example.org\r\nTo: me@example.com\r\nSubject: lunch\r\nMessage-ID: <lunch@example.org>\r\n"
      "\r\nLunch on Friday?\r\n");
  // Carol does not confirm: her message shows that Bob's reply brings back Bob's mail alone.
  Deliver(Mail("carol@example.net", "from-carol"));
  ASSERT_EQ(user.Run({"run"}).status, 0);
  // The server's folder Quellbox/Held, written with its separator ".".
  bool missing = false;
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "Quellbox.Held", &missing)), ElementsAre("lunch", "from-carol"));
  EXPECT_FALSE(missing);
  EXPECT_THAT(dovecot.Peek("jane", "INBOX"), IsEmpty());
  EXPECT_THAT(dovecot.Peek("jane", "Trash"), IsEmpty());

  Deliver(Fill(E2eMail("reply_to_challenge.eml"), {{"TOKEN", TokenOf(key, "bob@example.org")}}));
  ASSERT_EQ(user.Run({"run"}).status, 0);
  const auto inbox = dovecot.Peek("jane", "INBOX");
  // The reply itself has left the INBOX. The check is fatal because inbox[0] is read next.
  ASSERT_THAT(Subjects(inbox), ElementsAre("lunch"));
  EXPECT_THAT(inbox[0].flags, Not(HasSubstr("\\Seen")));
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "Quellbox.Held")), ElementsAre("from-carol"));

  // The run looked at the INBOX again and kept it, under its new UID: by
  // its Message-ID and sender.
  EXPECT_THAT(user.LogEntries(),
              Contains(" |++ Message was put aside before and is back in the Inbox: kept. "));
  const Ran later = user.Run({"run", "--summary"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_THAT(later.err, HasSubstr("0 screened, 0 kept, 0 deleted, 0 challenged"));
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "INBOX")), ElementsAre("lunch"));

  // A release brings the rest back, from the held folder and the Trash.
  ASSERT_THAT(dovecot.Deliver("jane", Mail("carol@example.net", "carol-deleted"), "Trash"), IsEmpty());
  const Ran released = user.Run({"release", "carol@example.net"});
  ASSERT_EQ(released.status, 0) << released.err;
  EXPECT_THAT(released.out, HasSubstr("1 held and 1 deleted messages moved back"));
  // Order of arrival in the INBOX: lunch was there already, then comes the held message, then the
  // one from the Trash.
  EXPECT_THAT(Subjects(dovecot.Peek("jane", "INBOX")), ElementsAre("lunch", "from-carol", "carol-deleted"));
  EXPECT_THAT(dovecot.Peek("jane", "Quellbox.Held"), IsEmpty());
  const Ran listed = user.Run({"held"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
}

}  // namespace
}  // namespace qb::e2e
