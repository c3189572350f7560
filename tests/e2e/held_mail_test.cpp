// Held mail, on a real Maildir with a real SMTP server: with hold on, the
// mail of unknown senders waits in the held-mail folder, goes back to the
// Inbox when its sender confirms and is kept from then on, and goes to the
// Trash once it has waited too long; `quellbox release` and `quellbox held`
// rescue and list it; and a message the user moves back into the Inbox by
// hand stays there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>

#include "tests/e2e/quellbox_user.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Path below the user's home, as Names, Read and MakeFolder take it. Deliver takes its folder
// below the Maildir instead, so calls to it leave off the leading "Maildir/", the 8 characters
// that substr(8) drops.
constexpr const char* kHeld = "Maildir/.Quellbox.Held";

// The bytes depend on the arguments alone, since the Date header is fixed, so a test can build the
// same message again and compare it with the file on disk. `envelope_and_more` replaces the
// default Return-Path line, so a caller that passes it must bring its own, with CR LF after each
// header line.
std::string Mail(const std::string& from, const std::string& subject, const std::string& message_id,
                 const std::string& envelope_and_more = "") {
  // The parentheses hold the choice together: ?: binds more loosely than +, so without them the
  // rest of the message would be joined to the second alternative only, and the default case would
  // return just the Return-Path line.
  return (envelope_and_more.empty() ? "Return-Path: <" + from + ">\r\n" : envelope_and_more) +
         "From: Someone <" + from +
         ">\r\n"
         "To: me@example.com\r\n"
         "Subject: " +
         subject +
         "\r\n"
         "Date: Tue, 14 Mar 2023 09:12:40 +0100\r\n"
         "Message-ID: <" +
         message_id +
         ">\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Hello from " +
         from + ".\r\n";
}

// A unique name delivered `seconds_ago` before now.
std::string NameAgo(long seconds_ago, int n) {
  // A Maildir name starts with the delivery time in seconds, and the age limit on held mail is
  // tested through it. With the clock at 1700003600, NameAgo(3600, 1) gives
  // "1700000000.M1P7.mx.example.com"; `n` keeps names apart that fall in the same second.
  const long now = static_cast<long>(std::time(nullptr));
  return std::to_string(now - seconds_ago) + ".M" + std::to_string(n) + "P7.mx.example.com";
}

// Gives each test its own SMTP server and a user already set up to send through it. A typical test
// puts files into the Maildir, calls Screen for one `quellbox run`, then checks the file names in
// the folders, the log entries and the mail the server received. Hold is not turned on here; tests
// that want it call Setup.
class HeldMailTest : public ::testing::Test {
 protected:
  // The SMTP server is checked first, because the user is set up with its address.
  void SetUp() override {
    ASSERT_EQ(sink.error(), "");
    user.WriteHostSettings("");
    key = user.RegisterAndSetUp(sink.server());
    ASSERT_EQ(key.size(), 32u);
  }

  // Runs `quellbox setup` with the given options. Not to be confused with SetUp, which GoogleTest
  // calls by itself; this one runs only where a test calls it.
  void Setup(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"setup"};
    args.insert(args.end(), options.begin(), options.end());
    const Ran setup = user.Run(args);
    ASSERT_EQ(setup.status, 0) << setup.err;
  }

  // One screening run that must succeed. It checks with EXPECT because ASSERT works only in
  // functions returning void, and hands the result back for tests that read the summary on
  // standard error.
  Ran Screen() {
    const Ran run = user.Run({"run", "--summary"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
  }

  // Makes a Maildir++ folder below the Maildir, as a mail program does.
  void MakeFolder(const std::string& relative) const {
    for (const char* sub : {"cur", "new", "tmp"}) {
      std::filesystem::create_directories(user.Home(relative) + "/" + sub);
    }
  }

  // Recipients of the challenges, in the order the server received them. Confirmations carry
  // another subject, "-=AUTHORIZED", and are left out. Repeats are kept, so ElementsAre with one
  // address also proves that this sender was challenged just once.
  std::vector<std::string> Challenged() const {
    std::vector<std::string> to;
    for (const auto& m : sink.Received()) {
      if (m.data.find("Subject: -=CONFIRM") != std::string::npos)
        to.insert(to.end(), m.rcpt_to.begin(), m.rcpt_to.end());
    }
    return to;
  }

  testsupport::SmtpSink sink;
  QuellboxUser user;
  std::string key;
};

TEST_F(HeldMailTest, HeldMailGoesBackToTheInboxWhenItsSenderConfirmsAndIsKeptFromThenOn) {
  Setup({"--hold", "yes"});
  // Delivered an hour ago: held mail is kept 14 days.
  const std::string lunch = NameAgo(3600, 1);
  user.Deliver("new", lunch, Mail("bob@example.org", "Lunch on Friday?", "lunch@example.org"));
  EXPECT_THAT(Screen().err, HasSubstr("1 screened, 0 kept, 0 deleted, 1 held, 1 challenged"));
  EXPECT_THAT(user.Names("Maildir/new"), IsEmpty());
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), IsEmpty());
  EXPECT_THAT(user.Names(std::string(kHeld) + "/new"), ElementsAre(lunch));
  EXPECT_THAT(Challenged(), ElementsAre("bob@example.org"));
  EXPECT_THAT(user.LogEntries(), Contains(" |++ Message Held. "));

  // Bob answers the challenge.
  const std::string reply = "1678964524.M11P111.mx.example.com";
  // The template's TOKEN is filled with the value that belongs to this user's key and Bob's
  // address, so the program can tie the reply to the challenge it sent him.
  user.Deliver("new", reply,
               Fill(E2eMail("reply_to_challenge.eml"), {{"TOKEN", TokenOf(key, "bob@example.org")}}));
  Screen();
  // The reply has done its work and goes to the Trash itself; only the held message may reach the
  // Inbox.
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(reply));
  EXPECT_THAT(user.Names(std::string(kHeld) + "/new"), IsEmpty());
  // Back in the Inbox, unread, as it arrived.
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre(lunch));
  EXPECT_EQ(user.Read("Maildir/new/" + lunch),
            Mail("bob@example.org", "Lunch on Friday?", "lunch@example.org"));
  EXPECT_THAT(user.LogEntries(),
              Contains(" |++ Held message from bob@example.org moved back to the Inbox: Lunch on Friday?"));

  // The confirmation does not ask for the message again: it arrived.
  const auto received = sink.Received();
  ASSERT_THAT(received, SizeIs(2));
  EXPECT_THAT(received[1].data, HasSubstr("Subject: -=AUTHORIZED: bob@example.org"));
  EXPECT_THAT(received[1].data,
              HasSubstr("your e-mail address is now authorized!\r\n\r\nThanks again,\r\n\r\n -Jane Doe\r\n"));
  EXPECT_THAT(received[1].data, Not(HasSubstr("original message")));

  // The run looked at the Inbox again and kept it, and later runs leave it
  // alone.
  EXPECT_THAT(user.LogEntries(),
              Contains(" |++ Message was put aside before and is back in the Inbox: kept. "));
  const Ran later = Screen();
  EXPECT_THAT(later.err, HasSubstr("0 screened, 0 kept, 0 deleted, 0 challenged"));
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre(lunch));
  EXPECT_THAT(sink.Received(), SizeIs(2));
}

// Counterpart of the test above with hold left at its default: the mail is already in the Trash
// when Bob confirms, so the confirmation has to ask for it again.
TEST_F(HeldMailTest, WithoutHoldTheMailGoesToTheTrashAndTheConfirmationAsksForItAgain) {
  const std::string lunch = "1678781501.M1P1.mx.example.com";
  user.Deliver("new", lunch, Mail("bob@example.org", "Lunch on Friday?", "lunch@example.org"));
  Screen();
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(lunch));
  EXPECT_FALSE(std::filesystem::exists(user.Home(kHeld)));
  user.Deliver("new", "1678964524.M11P111.mx.example.com",
               Fill(E2eMail("reply_to_challenge.eml"), {{"TOKEN", TokenOf(key, "bob@example.org")}}));
  Screen();
  const auto received = sink.Received();
  ASSERT_THAT(received, SizeIs(2));
  EXPECT_THAT(received[1].data, HasSubstr("\r\nIMPORTANT: Don't forget to send your original message again"));
}

// List mail gets no challenge, so no confirmation will bring it back. It is held all the same,
// where `release` or the user can still rescue it.
TEST_F(HeldMailTest, MailNotChallengedIsHeldToo) {
  Setup({"--hold", "yes"});
  const std::string list_post = "1678781501.M1P1.mx.example.com";
  user.Deliver(
      "new", list_post,
      Mail("friends@lists.example.org", "Meeting", "m1@lists.example.org",
           "Return-Path: <friends-owner@lists.example.org>\r\nList-Id: <friends.lists.example.org>\r\n"));
  // The name dates from March 2023, far beyond 14 days, yet the message stays held: old mail is
  // cleared as a run starts, before this message is put aside.
  Screen();
  EXPECT_THAT(Challenged(), IsEmpty());
  EXPECT_THAT(user.Names(std::string(kHeld) + "/new"), ElementsAre(list_post));
}

TEST_F(HeldMailTest, HeldMailOlderThanTheLimitGoesToTheTrashAsARunStarts) {
  Setup({"--hold", "yes", "--held-days", "14"});
  MakeFolder(kHeld);
  // A full day on either side of the 14-day limit (15 * 24 * 3600 is 1296000 seconds), so the
  // seconds that pass while the test runs cannot change the outcome.
  const std::string old_one = NameAgo(15 * 24 * 3600, 1);
  const std::string young = NameAgo(13 * 24 * 3600, 2);
  user.Deliver(std::string(kHeld).substr(8) + "/new", old_one,
               Mail("old@example.org", "Old news", "o@example.org"));
  user.Deliver(std::string(kHeld).substr(8) + "/cur", young + ":2,S",
               Mail("new@example.org", "Fresh", "f@example.org"));
  Screen();
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(old_one));
  EXPECT_THAT(user.Names(std::string(kHeld) + "/new"), IsEmpty());
  EXPECT_THAT(user.Names(std::string(kHeld) + "/cur"), ElementsAre(young + ":2,S"));
  EXPECT_THAT(user.LogEntries(),
              Contains(" |++ Held message from old@example.org moved to the Trash after 14 days: Old news"));

  // With no limit, held mail waits for ever.
  Setup({"--held-days", "0"});
  // The earlier limit of 14 days would have sent this to the Trash; 0 switches the limit off
  // rather than meaning no days at all.
  const std::string older = NameAgo(400L * 24 * 3600, 3);
  user.Deliver(std::string(kHeld).substr(8) + "/new", older,
               Mail("ancient@example.org", "Ages ago", "a@example.org"));
  Screen();
  EXPECT_THAT(user.Names(std::string(kHeld) + "/new"), ElementsAre(older));
}

// `release` does two things that belong together: white-listing alone would leave the old mail
// where it is, and moving it alone would let the next run screen it out again.
TEST_F(HeldMailTest, ReleaseWhiteListsTheSenderAndBringsItsMailBackFromTheHeldFolderAndTheTrash) {
  Setup({"--hold", "yes"});
  MakeFolder(kHeld);
  MakeFolder("Maildir/.Trash");
  const std::string held = "1678781501.M1P1.mx.example.com";
  const std::string trashed = "1678781502.M2P1.mx.example.com";
  const std::string read_trashed = "1678781503.M3P1.mx.example.com";
  const std::string other = "1678781504.M4P1.mx.example.com";
  // The address has capitals here while the command gets it in lower case: the match must ignore
  // case, and the log repeats the address as the mail has it.
  user.Deliver(".Quellbox.Held/new", held, Mail("Carol@Example.org", "Held one", "h@example.org"));
  user.Deliver(".Trash/new", trashed, Mail("carol@example.org", "Deleted one", "d@example.org"));
  // Flags F and S, flagged and seen. Coming back drops S only, so the file lands in cur as ":2,F"
  // and shows as unread without losing the mark.
  user.Deliver(".Trash/cur", read_trashed + ":2,FS", Mail("carol@example.org", "Read one", "r@example.org"));
  user.Deliver(".Trash/new", other, Mail("dave@example.org", "Not Carol", "n@example.org"));

  const Ran released = user.Run({"release", "carol@example.org"});
  ASSERT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.out,
            "Released carol@example.org: 1 held and 2 deleted messages moved back to the Inbox.\n");
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre(held, trashed));
  // Unread again, its other flags kept.
  EXPECT_THAT(user.Names("Maildir/cur"), ElementsAre(read_trashed + ":2,F"));
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(other));
  EXPECT_THAT(user.Run({"list", "white"}).out, HasSubstr("carol@example.org\n"));
  EXPECT_THAT(
      user.LogEntries(),
      AllOf(
          Contains(" |++ carol@example.org released by the user: added to the White List. "),
          Contains(" |++ Held message from Carol@Example.org moved back to the Inbox: Held one"),
          Contains(" |++ Message in the Trash from carol@example.org moved back to the Inbox: Deleted one")));

  // The next run keeps all three.
  const Ran kept = Screen();
  EXPECT_THAT(kept.err, HasSubstr("3 screened, 3 kept, 0 deleted, 0 challenged"));
  EXPECT_THAT(Challenged(), IsEmpty());

  // Releasing again finds nothing more to move; the list is not doubled.
  const Ran again = user.Run({"release", "carol@example.org"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("0 held and 0 deleted"));
}

TEST_F(HeldMailTest, ReleaseTakesTheSenderOffTheBlackList) {
  ASSERT_EQ(user.Run({"list", "black", "add", "erin@example.org"}).status, 0);
  const Ran released = user.Run({"release", "erin@example.org"});
  ASSERT_EQ(released.status, 0) << released.err;
  EXPECT_THAT(user.Run({"list", "white"}).out, HasSubstr("erin@example.org\n"));
  EXPECT_THAT(user.Run({"list", "black"}).out, Not(HasSubstr("erin@example.org")));
}

TEST_F(HeldMailTest, ReleaseRefusesWhatIsNoAddress) {
  const Ran bad = user.Run({"release", "not-an-address"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("'not-an-address' is not an e-mail address"));
  EXPECT_EQ(user.Run({"release"}).status, 2);
}

TEST_F(HeldMailTest, HeldListsTheHeldMailNewestFirst) {
  const Ran none = user.Run({"held"});
  ASSERT_EQ(none.status, 0) << none.err;
  // An empty list is a success; the remark goes to standard error, so standard output holds
  // listing lines and nothing else.
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("no mail is held"));

  MakeFolder(kHeld);
  // Delivered out of order: the listing orders by arrival, not by name.
  user.Deliver(".Quellbox.Held/new", "1678781600.M2P1.mx.example.com",
               Mail("second@example.org", "Second", "2@example.org"));
  // The tab in the subject must come out as a space, since tabs separate the columns of the
  // listing.
  user.Deliver(".Quellbox.Held/cur", "1678781500.M1P1.mx.example.com:2,S",
               Mail("first@example.org", "First\tone", "1@example.org"));
  user.Deliver(".Quellbox.Held/new", "1678781700.M3P1.mx.example.com",
               Mail("third@example.org", "Third", "3@example.org"));
  const Ran held = user.Run({"held"});
  ASSERT_EQ(held.status, 0) << held.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(held.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_THAT(lines, SizeIs(3));
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("2023-03-1[45] [0-9]{2}:[0-9]{2}\tthird@example.org\tThird"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("\tsecond@example.org\tSecond"));
  EXPECT_THAT(lines[2], ::testing::EndsWith("\tfirst@example.org\tFirst one"));
}

TEST_F(HeldMailTest, AMessageMovedBackByHandIsNeitherDeletedNorChallengedAgain) {
  const std::string first = "1678781501.M1P1.mx.example.com";
  user.Deliver("new", first, Mail("eve@example.org", "Invoice 42", "inv42@example.org"));
  Screen();
  ASSERT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(first));
  ASSERT_THAT(Challenged(), ElementsAre("eve@example.org"));

  // An IMAP client moves it back: a new name in the Inbox, unread.
  const std::string bytes = user.Read("Maildir/.Trash/new/" + first);
  ASSERT_EQ(std::remove(user.Home("Maildir/.Trash/new/" + first).c_str()), 0);
  // The file name gives no hint that this message was seen before, so the run has to recognise it
  // by what it contains.
  const std::string moved_back = "1678790000.M9P9.imap-client";
  user.Deliver("cur", moved_back + ":2,", bytes);
  // And Eve writes again, a new message.
  const std::string second = "1678790001.M2P1.mx.example.com";
  // Same sender, different Message-ID: the exemption belongs to the one message and not to Eve.
  user.Deliver("new", second, Mail("eve@example.org", "Invoice 43", "inv43@example.org"));
  Screen();
  EXPECT_THAT(user.Names("Maildir/cur"), ElementsAre(moved_back + ":2,"));
  EXPECT_THAT(user.Names("Maildir/.Trash/new"), ElementsAre(second));
  EXPECT_THAT(user.LogEntries(),
              Contains(" |++ Message was put aside before and is back in the Inbox: kept. "));
  // The new message was screened as any other: not challenged again
  // within the week, and not kept.
  EXPECT_THAT(Challenged(), ElementsAre("eve@example.org"));

  // A later run leaves it alone too.
  const Ran later = Screen();
  EXPECT_THAT(later.err, HasSubstr("0 screened"));
  EXPECT_THAT(user.Names("Maildir/cur"), ElementsAre(moved_back + ":2,"));
}

TEST_F(HeldMailTest, HoldOptionsAreCheckedAndSaved) {
  const Ran bad_days = user.Run({"setup", "--held-days", "many"});
  EXPECT_EQ(bad_days.status, 2);
  EXPECT_THAT(bad_days.err, HasSubstr("--held-days takes a number of days from 0 to 3650"));
  // A Maildir's held folder is a Maildir++ name; nothing is saved otherwise.
  const Ran bad_folder = user.Run({"setup", "--held-folder", "Held", "--hold", "yes"});
  EXPECT_EQ(bad_folder.status, 1);
  EXPECT_THAT(bad_folder.err, HasSubstr("held/folder \"Held\" is not a Maildir++ folder name"));
  // `--hold yes` is valid by itself, but it came with a bad folder name and must not be saved
  // either.
  EXPECT_THAT(user.Read(".config/quellbox/host.ini"), Not(HasSubstr("[held]")));
  const Ran good = user.Run({"setup", "--hold", "yes", "--held-days", "30", "--held-folder", ".Waiting"});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_THAT(good.out, HasSubstr("Mail of unknown senders: held in .Waiting, for 30 days.\n"));
  EXPECT_THAT(user.Read(".config/quellbox/host.ini"),
              AllOf(HasSubstr("[held]\nhold = yes\ndays = 30\nfolder = .Waiting\n")));

  user.Deliver("new", "1678781501.M1P1.mx.example.com", Mail("zed@example.org", "Hi", "z@example.org"));
  Screen();
  EXPECT_THAT(user.Names("Maildir/.Waiting/new"), ElementsAre("1678781501.M1P1.mx.example.com"));
}

}  // namespace
}  // namespace qb::e2e
