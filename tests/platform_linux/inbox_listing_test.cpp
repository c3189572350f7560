// What the desktop host's message list reads of a real Maildir, and the
// copies it keeps of sent mail.
#include "platform/linux/inbox_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/maildir.h"
#include "platform/linux/maildir_store.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using fakes::TempDir;
using mailtest::Deliver;
using mailtest::MailFixture;
using mailtest::MakeMaildir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The values of a MessageSummary that these tests compare. The defaulted comparison lets
// ElementsAre check whole rows.
struct Row {
  std::string sender;
  std::string subject;
  std::optional<std::int64_t> date;
  bool unread;
  bool operator==(const Row&) const = default;
};

// The test library uses this to print a row when a check fails; a missing date is shown as "-".
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.sender << " | " << row.subject << " | "
             << (row.date ? std::to_string(*row.date) : "-") << " | " << (row.unread ? "unread" : "read")
             << "}";
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed listing
// is reported and then gives no rows.
std::vector<Row> Rows(InboxListing& listing) {
  auto listed = listing.List();
  EXPECT_TRUE(listed.ok()) << listed.description();
  std::vector<Row> rows;
  for (const MessageSummary& m : listed.ValueOr({})) rows.push_back({m.sender, m.subject, m.date, m.unread});
  return rows;
}

std::shared_ptr<MaildirStore> StoreAt(const std::string& root) {
  MaildirStoreConfig config;
  config.maildir = root;
  return std::make_shared<MaildirStore>(config);
}

// The order of the members matters: root needs dir, and store needs root. All three exist before
// the constructor's body creates the Maildir. Destruction runs the other way, so the store goes
// before the folder it reads.
struct Inbox {
  Inbox() { MakeMaildir(root); }
  TempDir dir;
  std::string root = dir / "Maildir";
  std::shared_ptr<MaildirStore> store = StoreAt(root);
};

TEST(InboxListingTest, SenderSubjectDateAndReadState) {
  Inbox inbox;
  // 14 Mar 2023 09:12:40 +0100 is 1678781560.
  Deliver(inbox.root, "new", "1678781564.M1P1.mx", MailFixture("encoded_subject.eml"));
  // Without a Date header the number at the start of the file name serves as the date, 1678800000
  // here. The message above has both, and its header wins: 1678781560 and not 1678781564. The S
  // flag makes this one read.
  Deliver(inbox.root, "cur", "1678800000.M2P1.mx:2,S",
          "From: bob@example.org\r\nSubject: plain\r\n\r\nHi\r\n");
  // With no From, the sender comes from Return-Path, and a Date that cannot be parsed counts as
  // none. Lying in cur/ does not make a message read: without the S flag it stays unread.
  Deliver(inbox.root, "cur", "1678900000.M3P1.mx:2,",
          "Return-Path: <carla@example.com>\r\nSubject: no from\r\n"
          "Date: not a date at all\r\n\r\nHi\r\n");
  Deliver(inbox.root, "cur", "1679000000.M4P1.mx:2,RS", "Subject: nobody\r\n\r\n");
  InboxListing listing(inbox.store);
  // Messages from new/ and cur/ form a single list, ordered by the number in their names, oldest
  // first.
  EXPECT_THAT(Rows(listing),
              ElementsAre(Row{"Anna Bergström", "Äpfel und Birnen– neus Projekt", 1678781560, true},
                          Row{"bob@example.org", "plain", 1678800000, false},
                          Row{"carla@example.com", "no from", 1678900000, true},
                          Row{"(unknown sender)", "nobody", 1679000000, false}));
}

TEST(InboxListingTest, AMessageIsReadOnceAndItsReadStateFollowsItsName) {
  Inbox inbox;
  const std::string first = "1700000001.M1P1.mx";
  Deliver(inbox.root, "new", first, "From: a@example.org\r\nSubject: first\r\n\r\n");
  InboxListing listing(inbox.store);
  // This first listing is the one that reads the file; the next has to answer from what was kept.
  ASSERT_THAT(Rows(listing), ElementsAre(Row{"a@example.org", "first", 1700000001, true}));

  // A mail reader marks it read: moved to cur/ with the S flag.  What the
  // file says is not read again (the content changed here to show it).
  ASSERT_EQ(::unlink((inbox.root + "/new/" + first).c_str()), 0);
  Deliver(inbox.root, "cur", first + ":2,S", "From: changed@example.org\r\nSubject: changed\r\n\r\n");
  Deliver(inbox.root, "new", "1700000002.M2P1.mx", "From: b@example.org\r\nSubject: second\r\n\r\n");
  // The old sender and subject next to the new read state: the text comes from memory, the state
  // from the file's present name. The entry is recognised by the part before ":2,", which the move
  // left as it was.
  EXPECT_THAT(Rows(listing), ElementsAre(Row{"a@example.org", "first", 1700000001, false},
                                         Row{"b@example.org", "second", 1700000002, true}));

  // Gone from the folder: gone from the list, and read afresh should it
  // come back.
  ASSERT_EQ(::unlink((inbox.root + "/cur/" + first + ":2,S").c_str()), 0);
  // This listing between removal and return is needed: it is where the kept entry is dropped.
  // Without it the message delivered next under the same name would show its old text.
  EXPECT_THAT(Rows(listing), SizeIs(1));
  Deliver(inbox.root, "new", first, "From: back@example.org\r\nSubject: back\r\n\r\n");
  EXPECT_EQ(Rows(listing).front().sender, "back@example.org");
}

TEST(InboxListingTest, WhatCannotBeReadIsListedByItsFileName) {
  Inbox inbox;
  // A FIFO is no message and blocks nothing, an empty file cannot be read:
  // both are listed by their file names, as the screening meets them.
  ASSERT_EQ(::mkfifo((inbox.root + "/new/1700000001.M1P1.mx").c_str(), 0600), 0);
  // Delivered without a single byte, so there is no header to take anything from.
  Deliver(inbox.root, "new", "1700000002.M2P1.mx", "");
  // Only the header block is read, and only so much of it.
  Deliver(
      inbox.root, "new", "1700000003.M3P1.mx",
      "From: big@example.org\r\nX-Padding: " + std::string(200000, 'x') + "\r\nSubject: late\r\n\r\nbody");
  InboxListing listing(inbox.store);
  // The first two rows have only what the file name and folder tell: a date and the unread state.
  // In the third the 200000 bytes of padding push Subject beyond the part that is read, while From
  // comes before it and is found.
  EXPECT_THAT(Rows(listing), ElementsAre(Row{"(unknown sender)", "", 1700000001, true},
                                         Row{"(unknown sender)", "", 1700000002, true},
                                         Row{"big@example.org", "", 1700000003, true}));
}

TEST(InboxListingTest, AFolderThatCannotBeListedIsAFailure) {
  TempDir dir;
  ASSERT_TRUE(files::CreateFolder(dir / "nothing-here").ok());
  // A plain file in the place of cur/ cannot be opened as a folder.
  ASSERT_TRUE(files::ReplaceAtomically(dir / "nothing-here/cur", "a file, not a folder").ok());
  InboxListing listing(StoreAt(dir / "nothing-here"));
  // The failure has to reach the caller, who would otherwise take the folder for an empty one.
  EXPECT_FALSE(listing.List().ok());
}

TEST(MaildirAddTest, AMessageIsDeliveredIntoCurWithItsFlagsAndPrivate) {
  TempDir dir;
  maildir::Folder sent(dir / ".Sent");
  // The folder does not exist yet, so this first Add creates it. The second follows at once and
  // still needs a name of its own, or it would replace the first message.
  auto first = sent.Add("From: me@example.com\r\nSubject: one\r\n\r\nHi\r\n", "S");
  auto second = sent.Add("From: me@example.com\r\nSubject: two\r\n\r\nHi\r\n", "S");
  ASSERT_TRUE(first.ok()) << first.description();
  ASSERT_TRUE(second.ok()) << second.description();
  EXPECT_NE(first.value().unique(), second.value().unique());
  EXPECT_TRUE(files::Exists(dir / ".Sent/maildirfolder")) << "made as a Maildir++ folder";
  // Maildir delivery writes a message in tmp/ and then moves it, so a file left here would mean an
  // unfinished delivery.
  EXPECT_THAT(mailtest::Names(dir / ".Sent/tmp"), IsEmpty());
  const auto listed = sent.List(maildir::Which::kAll);
  ASSERT_TRUE(listed.ok());
  ASSERT_THAT(listed.value(), SizeIs(2));
  for (const maildir::Entry& e : listed.value()) {
    EXPECT_EQ(e.sub(), "cur");
    EXPECT_EQ(maildir::Flags(e.file_name()), "S");
    EXPECT_FALSE(e.unread());
    struct stat st;
    ASSERT_EQ(::stat(sent.PathOf(e).c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. Only the owner may read or write
    // the copy.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The entry returned by Add leads straight to the file, whose content is kept byte for byte,
  // CRLF included.
  EXPECT_EQ(files::ReadAll(sent.PathOf(first.value())).ValueOr(""),
            "From: me@example.com\r\nSubject: one\r\n\r\nHi\r\n");
}

TEST(MaildirAddTest, AFolderThatCannotBeMadeIsAFailure) {
  TempDir dir;
  // Add creates the mail folder itself but not the folders above it.
  maildir::Folder sent(dir / "no-parent/.Sent");
  EXPECT_FALSE(sent.Add("Subject: x\r\n\r\n", "S").ok());
}

}  // namespace
}  // namespace qb
