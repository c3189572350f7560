// When a challenge goes out, on a real Maildir with a real SMTP server:
// no challenge to robots and lists, one to an address a week and so many a
// day, and (when the user names the mail server's authserv-id) only to
// senders that server authenticated.  Set up with `quellbox setup` as a
// user does; what the server received, the Trash and the log tell the
// rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/quellbox_user.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

/// One message as the user's server (mx.example.com) delivers it.
struct Mail {
  std::string from;
  std::string return_path;  ///< between the angle brackets
  // Whole header lines, each with its own CRLF, because Bytes pastes them in unchanged.
  std::string extra_headers = "";
  std::string subject = "Hello";
};

// Builds the raw message with CRLF line ends. The extra headers go above Received, where a
// receiving server puts the fields it adds, so an Authentication-Results given there stands at the
// top. The number n makes the queue id and the Message-ID differ between deliveries.
std::string Bytes(const Mail& m, int n) {
  const std::string domain = m.from.substr(m.from.find('@') + 1);
  return "Return-Path: <" + m.return_path + ">\r\n" + m.extra_headers +
         "Received: from mail." + domain + " (mail." + domain + " [192.0.2.7])\r\n"
         "\tby mx.example.com (Postfix) with ESMTPS id 4F1B2C0A" + std::to_string(n) + "\r\n"
         "\tfor <me@example.com>; Tue, 14 Mar 2023 09:12:44 +0100 (CET)\r\n"
         "From: Someone <" + m.from + ">\r\n"
         "To: me@example.com\r\n"
         "Subject: " + m.subject + "\r\n"
         "Date: Tue, 14 Mar 2023 09:12:40 +0100\r\n"
         "Message-ID: <" + std::to_string(n) + "@" + domain + ">\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Hello, this is " + m.from + ".\r\n";
}

// The unique name of the n-th delivery; the screening takes them in order.
std::string NameOf(int n) { return std::to_string(1678781500 + n) + ".M" + std::to_string(n) + "P1.mx.example.com"; }

// GoogleTest builds a new fixture for each test, so the sink, the user and the delivery count
// start anew, but they last through all the screenings within one test.
class ChallengeRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink must be up before setup is given its server. A failed ASSERT in SetUp also keeps
    // the test body from running.
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings("");
    ASSERT_EQ(user.RegisterAndSetUp(sink.server()).size(), 32u);
  }

  // Delivers the mails; gives their names.
  std::vector<std::string> Deliver(const std::vector<Mail>& mails) {
    std::vector<std::string> names;
    for (const Mail& m : mails) {
      // The count runs on over calls, so a second Deliver in the same test gets new names: the
      // first mail is 1678781501.M1P1.mx.example.com, the next 1678781502.M2P1.mx.example.com.
      const int n = ++delivered;
      names.push_back(NameOf(n));
      user.Deliver("new", names.back(), Bytes(m, n));
    }
    return names;
  }

  // Screens the mailbox with the real command. The --summary line arrives on standard error, so
  // tests look for the counts in run.err.
  Ran Screen() {
    const Ran run = user.Run({"run", "--summary"});
    // This must be EXPECT: GoogleTest's ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }

  // Flattens the envelope recipients of the mails the sink received, in order. The sink keeps what
  // earlier runs sent, so later expectations in a test repeat the earlier addresses and add the
  // new ones.
  std::vector<std::string> Challenged() const {
    std::vector<std::string> to;
    for (const auto& m : sink.Received()) to.insert(to.end(), m.rcpt_to.begin(), m.rcpt_to.end());
    return to;
  }

  // Picks the log lines that give a reason for not challenging, in log order. They are kept whole,
  // so the expected texts carry the trailing space too.
  std::vector<std::string> Withheld() const {
    std::vector<std::string> lines;
    for (const std::string& line : user.LogEntries()) {
      if (line.starts_with(" |++ No challenge sent: ")) lines.push_back(line);
    }
    return lines;
  }

  // Declared before user and therefore destroyed after it, as members are destroyed in reverse
  // order.
  testsupport::SmtpSink sink;
  QuellboxUser user;
  int delivered = 0;
};

TEST_F(ChallengeRulesTest, RobotsAndListsAreNotChallengedButStillDeleted) {
  // The first six rows each show a different sign of automatic mail: an empty envelope sender, a
  // mailer daemon, Auto-Submitted, Precedence, List-Id and List-Unsubscribe. The last row also has
  // Auto-Submitted and Precedence, but with the values "no" and "first-class", so it is the value
  // of these two fields that decides, not their presence.
  const auto names = Deliver({
      {"vacation@example.org", ""},
      {"postmaster@example.org", "MAILER-DAEMON@mx.example.org"},
      {"tickets@example.org", "tickets@example.org", "Auto-Submitted: auto-replied (vacation)\r\n"},
      {"offers@example.org", "bounces@example.org", "Precedence: bulk\r\n"},
      {"friends@lists.example.org", "friends-owner@lists.example.org",
       "List-Id: Friends of Rust <friends.lists.example.org>\r\n"},
      {"news@example.org", "bounce-7@example.org", "List-Unsubscribe: <mailto:leave@example.org>\r\n"},
      {"anna@example.org", "anna@example.org", "Auto-Submitted: no\r\nPrecedence: first-class\r\n"},
  });
  const Ran run = Screen();
  // Withholding a challenge does not spare the message: all 7 are deleted, 1 is challenged, and
  // the other 6 each leave a line in Withheld.
  EXPECT_THAT(run.err, HasSubstr("7 screened, 0 kept, 7 deleted, 1 challenged"));

  EXPECT_THAT(Challenged(), ElementsAre("anna@example.org"));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  // The matcher compares order as well, and the names rise with the delivery number, so the Trash
  // must list them as they were delivered.
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAreArray(names));
  EXPECT_THAT(Withheld(),
              ElementsAre(" |++ No challenge sent: the envelope sender is empty (Return-Path: <>). ",
                          " |++ No challenge sent: the envelope sender is a mailer daemon "
                          "(Return-Path: <MAILER-DAEMON@mx.example.org>). ",
                          " |++ No challenge sent: the message is automatic (Auto-Submitted: auto-replied "
                          "(vacation)). ",
                          " |++ No challenge sent: the message is bulk or list mail (Precedence: bulk). ",
                          " |++ No challenge sent: the message comes from a mailing list (it carries List-Id). ",
                          " |++ No challenge sent: the message comes from a mailing list (it carries "
                          "List-Unsubscribe). "));
  // Each withheld challenge stands where the challenge would have, and the
  // message is deleted after it.
  const std::vector<std::string> log = user.LogEntries();
  const auto first = std::find(log.begin(), log.end(), Withheld().front());
  // Stops the test before an end iterator is dereferenced below.
  ASSERT_NE(first, log.end());
  EXPECT_EQ(*(first - 1), " |++ Sender is NOT on White List. ");
  EXPECT_EQ(*(first + 1), " |++ Message Deleted. ");
}

TEST_F(ChallengeRulesTest, OneChallengeToAnAddressAWeekAndSoManyADay) {
  // Setup is run again with just the option to change; the server given in SetUp stays in force,
  // as the challenges below show.
  const Ran setup = user.Run({"setup", "--challenges-per-day", "2"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_THAT(setup.out, HasSubstr("at most one to an address in 7 days; at most 2 a day"));

  // With 2 a day, anna takes the first place. The second mail is from the same address in other
  // capitals, so the weekly rule withholds it, and it uses up no place: bob still gets the second.
  // Carol is new but meets the daily limit.
  Deliver({{"anna@example.org", "anna@example.org"},
           {"Anna@Example.org", "anna@example.org", "", "Did you get my mail?"},
           {"bob@example.net", "bob@example.net"},
           {"carol@example.com", "carol@example.com"}});
  Screen();
  EXPECT_THAT(Challenged(), ElementsAre("anna@example.org", "bob@example.net"));
  const auto withheld = Withheld();
  ASSERT_EQ(withheld.size(), 2u);
  EXPECT_THAT(withheld[0], ::testing::MatchesRegex(
                               " \\|\\+\\+ No challenge sent: Anna@Example.org was challenged on "
                               "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}, less than 7 days ago. "));
  EXPECT_EQ(withheld[1],
            " |++ No challenge sent: 2 challenges went out in the last 24 hours, the most allowed. ");
  EXPECT_EQ(user.Names("Maildir/.Trash/new").size(), 4u);

  // The send log says when each went out, and for which message; a later
  // run reads it.
  const std::regex line(
      "(anna@example\\.org|bob@example\\.net)\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\t[0-9A-Fa-f]+\r\n");
  const std::string sent = user.Read("Quellbox_Files/Sentlog.txt");
  // Cutting just after the first newline leaves one line for each check. regex_match needs the
  // whole string to match, so a third line in the log would fail the second check.
  EXPECT_TRUE(std::regex_match(sent.substr(0, sent.find('\n') + 1), line)) << sent;
  EXPECT_TRUE(std::regex_match(sent.substr(sent.find('\n') + 1), line)) << sent;

  // Here 0 means no daily limit, not no challenges: dave is the third within a day and is
  // challenged. Anna is still held back by the weekly rule, which this run can only know from the
  // send log.
  ASSERT_EQ(user.Run({"setup", "--challenges-per-day", "0"}).status, 0);
  Deliver({{"anna@example.org", "anna@example.org"}, {"dave@example.com", "dave@example.com"}});
  Screen();
  EXPECT_THAT(Challenged(), ElementsAre("anna@example.org", "bob@example.net", "dave@example.com"));

  // Without the weekly limit, anna is challenged again.
  ASSERT_EQ(user.Run({"setup", "--days-between-challenges", "0"}).status, 0);
  // For the weekly rule too, 0 means no limit. The daily limit is still off, so nothing else
  // stands in the way of this challenge.
  Deliver({{"anna@example.org", "anna@example.org"}});
  Screen();
  EXPECT_THAT(Challenged(), ElementsAre("anna@example.org", "bob@example.net", "dave@example.com", "anna@example.org"));
}

TEST_F(ChallengeRulesTest, WithTheServersAuthservIdOnlyAuthenticatedSendersAreChallenged) {
  const Ran setup = user.Run({"setup", "--authserv-id", "mx.example.com"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_THAT(setup.out, HasSubstr("only to senders mx.example.com authenticated"));
  // Setup stores the id in the host settings file, where the later screening runs find it.
  EXPECT_THAT(user.Read(".config/quellbox/host.ini"), HasSubstr("[challenges]\nauthserv_id = mx.example.com\n"));

  struct Case {
    std::string from;
    std::string headers;
    bool challenged;
  };
  const std::vector<Case> cases = {
      // OpenDMARC on Postfix: one field per method.
      {"a1@example.org",
       "Authentication-Results: mx.example.com; dmarc=pass (p=reject dis=none) header.from=example.org\r\n"
       "Authentication-Results: mx.example.com; dkim=pass (2048-bit key; unprotected)\r\n"
       "\theader.d=example.org header.i=@example.org header.a=rsa-sha256 header.s=s1 header.b=XyZ1\r\n",
       true},
      // Gmail-style: header.i only, comments with colons, folded.
      {"a2@gmail.example",
       "Authentication-Results: mx.example.com;\r\n"
       "       dkim=pass header.i=@gmail.example header.s=20230601 header.b=\"Ab/C+d=\";\r\n"
       "       spf=pass (mx.example.com: domain of a2@gmail.example designates 192.0.2.7 as permitted sender)"
       " smtp.mailfrom=a2@gmail.example\r\n",
       true},
      // rspamd: SPF for a bounce subdomain, relaxed alignment.
      {"a3@shop.example",
       "Authentication-Results: mx.example.com;\r\n"
       "\tdkim=none;\r\n"
       "\tspf=pass (mx.example.com: domain of \"bounce@mail.shop.example\" designates 192.0.2.9 as permitted "
       "sender) smtp.mailfrom=bounce@mail.shop.example\r\n",
       true},
      // Forged From: SPF and DKIM pass for the spammer's own domain.
      {"ceo@example.org",
       "Authentication-Results: mx.example.com; dkim=pass header.d=spammer.example; spf=pass "
       "smtp.mailfrom=spammer.example; dmarc=fail (p=none) header.from=example.org\r\n",
       false},
      // No authentication at all.
      {"b2@example.net", "Authentication-Results: mx.example.com; spf=none smtp.mailfrom=example.net; dkim=none\r\n",
       false},
      // The spammer wrote a pass of its own below another server's field.
      {"b3@example.net",
       "Authentication-Results: mx.example.com; spf=softfail smtp.mailfrom=example.net\r\n"
       "Authentication-Results: relay.example.net; spf=pass smtp.mailfrom=example.net\r\n"
       "Authentication-Results: mx.example.com; dmarc=pass header.from=example.net\r\n",
       false},
      // Another server's field on top: the user's server is not at the top.
      {"b4@example.net", "Authentication-Results: filter.example.net; dmarc=pass header.from=example.net\r\n",
       false},
      // No field at all.
      {"b5@example.net", "", false},
  };
  std::vector<Mail> mails;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // The From address doubles as the envelope sender, which is thus neither empty nor a mailer
    // daemon. Only authentication can then decide a case.
    mails.push_back({c.from, c.from, c.headers});
    // Collected in delivery order, because the matcher below compares the order of the challenges
    // too.
    if (c.challenged) expected.push_back(c.from);
  }
  Deliver(mails);
  Screen();
  EXPECT_THAT(Challenged(), ElementsAreArray(expected));
  // All eight are deleted, whether their sender was authenticated or not.
  EXPECT_EQ(user.Names("Maildir/.Trash/new").size(), cases.size());
  // Five lines for the five unchallenged senders, in delivery order. For b3 only the softfail of
  // the top field is listed. The last two are alike because another server's field on top (b4) and
  // no field at all (b5) give the same reason.
  EXPECT_THAT(Withheld(),
              ElementsAre(" |++ No challenge sent: the sender is not authenticated: mx.example.com found "
                          "dkim=pass header.d=spammer.example, spf=pass smtp.mailfrom=spammer.example, dmarc=fail "
                          "header.from=example.org, none of them a pass for example.org. ",
                          " |++ No challenge sent: the sender is not authenticated: mx.example.com found spf=none "
                          "smtp.mailfrom=example.net, dkim=none, none of them a pass for example.net. ",
                          " |++ No challenge sent: the sender is not authenticated: mx.example.com found "
                          "spf=softfail smtp.mailfrom=example.net, none of them a pass for example.net. ",
                          " |++ No challenge sent: the sender is not authenticated: no Authentication-Results of "
                          "mx.example.com at the top of the message. ",
                          " |++ No challenge sent: the sender is not authenticated: no Authentication-Results of "
                          "mx.example.com at the top of the message. "));

  // "none" turns it off again.
  ASSERT_EQ(user.Run({"setup", "--authserv-id", "none"}).status, 0);
  // This mail has no Authentication-Results, just like b5, which was refused while the rule was
  // on.
  Deliver({{"b6@example.net", "b6@example.net"}});
  Screen();
  // Only the last entry is new; the three challenges of the first screening are still in the list.
  EXPECT_EQ(Challenged().back(), "b6@example.net");
}

TEST_F(ChallengeRulesTest, SetupRefusesValuesThatCannotBeUsed) {
  // The first entry spells out its type so that the loop can deduce what the list holds; the plain
  // braces after it are converted to that type. In each row args[1] is the option whose value is
  // bad.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"setup", "--authserv-id", "mx.example.com; dmarc=pass"},
        {"setup", "--challenges-per-day", "-3"},
        {"setup", "--days-between-challenges", "a week"},
        {"setup", "--skip-automatic-mail", "maybe"}}) {
    const Ran run = user.Run(args);
    // Status 2 and an error that names the option, so the user learns which value to correct.
    EXPECT_EQ(run.status, 2) << args[1];
    EXPECT_THAT(run.err, HasSubstr(args[1])) << args[1];
  }
  // Checked after all four attempts: a refused value leaves no challenges section behind in the
  // settings.
  EXPECT_THAT(user.Read(".config/quellbox/host.ini"), ::testing::Not(HasSubstr("[challenges]")));
}

}  // namespace
}  // namespace qb::e2e
