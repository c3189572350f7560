// The Maildir store, the messaging session and the host's folders on real
// Maildirs in temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>


#include "platform/linux/mail_items.h"
#include "platform/linux/maildir.h"
#include "platform/linux/maildir_store.h"
#include "platform/linux/store_host.h"
#include "platform/linux/store_messaging.h"
#include "platform/linux/mime_safe_items.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using fakes::TempDir;
using mailtest::Deliver;
using mailtest::MakeMaildir;
using mailtest::Names;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Only the sender and the subject vary, so tests tell messages apart by subject. The line ends are
// CRLF, and the blank line ends the headers.
std::string Simple(const std::string& from, const std::string& subject) {
  return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\n\r\nHello.\r\n";
}

// The permission bits with setuid, setgid and sticky, or -1 when stat fails. A missing path
// therefore never equals an expected mode, and one comparison checks both existence and mode.
int ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A store with an Inbox in a temporary folder, and a logged-on session.
struct Store {
  // The contacts folder is only named here, not made; the test of the default folders relies on
  // its absence. Tests that need a .Sent or .Trash folder beforehand make it themselves.
  Store() {
    MakeMaildir(root);
    MaildirStoreConfig config;
    config.maildir = root;
    config.contacts = dir / "contacts";
    store = std::make_shared<MaildirStore>(config);
  }

  // Each call logs on with a new session over the same store, so a later call has to show what
  // changed on disk in between. The library and the session are locals, so the returned collection
  // is used after this function has let go of both.
  std::shared_ptr<Messages> Unread() {
    StoreMessagingLibrary library(store);
    auto session = library.CreateSession().value();
    EXPECT_TRUE(session->Logon().ok());
    auto messages = session->Inbox().value()->GetMessages().value();
    EXPECT_TRUE(messages->FilterUnread().ok());
    return messages;
  }

  // Takes the messages out of a new walk. Those from earlier walks are left alone, which lets
  // tests hold a message while its file moves or vanishes.
  std::vector<std::shared_ptr<Message>> WalkUnread() { return Unread()->Walk().value().TakeAll(); }

  // Declared first because root, and the paths in the constructor, are built from it. Members are
  // destroyed in reverse order, so the store goes before the folder it works on.
  TempDir dir;
  std::string root = dir / "Maildir";
  std::shared_ptr<MailStore> store;
};

// The unique name is what precedes the colon, and the flags are what follows "2,". A name without
// that suffix, as in new/, is its own unique name and has no flags.
TEST(MaildirNameTest, UniqueNameFlagsAndIdentifier) {
  EXPECT_EQ(maildir::UniqueName("1678874462.M1P2.host:2,RS"), "1678874462.M1P2.host");
  EXPECT_EQ(maildir::UniqueName("1678874462.M1P2.host"), "1678874462.M1P2.host");
  EXPECT_EQ(maildir::Flags("1678874462.M1P2.host:2,RS"), "RS");
  EXPECT_EQ(maildir::Flags("1678874462.M1P2.host"), "");
  // Two upper-case hex digits for each byte: '1' is 31, '.' is 2E, 'a' is 61 and ':' is 3A.
  EXPECT_EQ(maildir::IdentifierOf("1.a:"), "312E613A");
  // A byte above 7F must give two digits as well; sign extension of a char would turn it into
  // FFFFFFFF.
  EXPECT_EQ(maildir::IdentifierOf("\xff"), "FF");
}

// The files are delivered out of order and across both folders, so the expected order can only
// come from sorting new/ and cur/ together by name.
TEST(MaildirSessionTest, YieldsOnlyUnreadMessagesInUniqueNameOrder) {
  Store s;
  Deliver(s.root, "new", "1678000003.M3P1.host", Simple("c@example.org", "third"));
  Deliver(s.root, "cur", "1678000001.M1P1.host:2,", Simple("a@example.org", "first"));
  Deliver(s.root, "cur", "1678000002.M2P1.host:2,S", Simple("b@example.org", "seen"));
  Deliver(s.root, "cur", "1678000004.M4P1.host:2,FR", Simple("d@example.org", "flagged"));
  Deliver(s.root, "tmp", "1678000005.M5P1.host", Simple("e@example.org", "being delivered"));
  Deliver(s.root, "new", ".hidden", Simple("f@example.org", "hidden"));

  std::vector<std::string> subjects;
  for (auto& m : s.WalkUnread()) subjects.push_back(m->Subject().value());
  // Only the S flag makes a message read: the one flagged FR still counts as unread. The file in
  // tmp/ and the one whose name starts with a dot are left out.
  EXPECT_THAT(subjects, ElementsAre("first", "third", "flagged"));

  // Without the filter every message is walked, read or not.
  StoreMessagingLibrary library(s.store);
  auto session = library.CreateSession().value();
  ASSERT_TRUE(session->Logon().ok());
  // Four are the three unread messages and the one flagged S. The tmp/ file and the dot file stay
  // out even without the filter.
  EXPECT_EQ(session->Inbox().value()->GetMessages().value()->Walk().value().size(), 4u);
}

TEST(MaildirSessionTest, TheIdIsTheHexUniqueNameAndStaysWhenTheFileMoves) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "moving"));
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 1u);
  auto& m = messages[0];
  // The identifier is made from the unique name alone, so the ":2,F" added by the rename below
  // cannot change it.
  const std::string id = maildir::IdentifierOf("1678000001.M1P1.host");
  EXPECT_EQ(m->ID().value(), id);
  EXPECT_EQ(m->Field(PropTag::kLongTermEntryIdFromTable).value(), id);
  EXPECT_EQ(m->Field(PropTag::kEntryId).value(), id);

  // An MUA moves it to cur/ and flags it: the same message, the same ID.
  ASSERT_EQ(::rename((s.root + "/new/1678000001.M1P1.host").c_str(),
                     (s.root + "/cur/1678000001.M1P1.host:2,F").c_str()),
            0);
  // A new walk finds the file under its new name in cur/ and has to arrive at the same ID as the
  // handle from before the rename.
  EXPECT_EQ(s.WalkUnread().at(0)->ID().value(), id);
  // The handle from before the move still reads the message.
  EXPECT_EQ(m->Subject().value(), "moving");
}

// The names run from 1678000010 to 1678000059, so all fifty are distinct messages.
TEST(MaildirSessionTest, IdsNeedNoFileContent) {
  Store s;
  for (int i = 0; i < 50; ++i) {
    Deliver(s.root, "new", "16780000" + std::to_string(10 + i) + ".M1P1.host", Simple("a@example.org", "x"));
  }
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 50u);
  // The files go after the walk but before the first ID is asked for, so an ID that needed to open
  // its file would fail here.
  for (const auto& name : Names(s.root + "/new")) ::unlink((s.root + "/new/" + name).c_str());
  for (auto& m : messages) EXPECT_TRUE(m->ID().ok());
}

TEST(MaildirSessionTest, AVanishedMessageFailsItsReadsWithADescription) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "gone soon"));
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(::unlink((s.root + "/new/1678000001.M1P1.host").c_str()), 0);

  auto& m = messages[0];
  // The ID comes from the name taken during the walk, so it outlives the file, while the reads
  // below need the content and fail.
  EXPECT_TRUE(m->ID().ok());
  for (PropTag tag : {PropTag::kMessageClass, PropTag::kSubject}) {
    auto read = m->Field(tag);
    ASSERT_FALSE(read.ok());
    // The description has to name the file, so that a reader of the message can tell which one was
    // lost.
    EXPECT_THAT(read.description(), HasSubstr("1678000001.M1P1.host"));
  }
  EXPECT_FALSE(m->Text().ok());
  Status deleted = m->Delete();
  ASSERT_FALSE(deleted.ok());
  EXPECT_THAT(deleted.description(), HasSubstr("no longer in"));
}

TEST(MaildirSessionTest, DeleteMovesTheMessageIntoAPrivateTrashFolder) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "unwanted"));
  // One message from new/ and one from cur/ are deleted, because each has to land in the matching
  // subfolder of the trash.
  Deliver(s.root, "cur", "1678000002.M2P1.host:2,", Simple("b@example.org", "also unwanted"));
  Deliver(s.root, "cur", "1678000003.M3P1.host:2,", Simple("c@example.org", "kept"));
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 3u);
  ASSERT_TRUE(messages[0]->Delete().ok());
  ASSERT_TRUE(messages[1]->Delete().ok());

  std::vector<std::string> left;
  for (auto& m : s.WalkUnread()) left.push_back(m->Subject().value());
  EXPECT_THAT(left, ElementsAre("kept"));

  const std::string trash = s.root + "/.Trash";
  // ModeOf gives -1 for a missing path, so this also proves that Delete made the folder. Mode 0700
  // keeps deleted mail from other users.
  EXPECT_EQ(ModeOf(trash), 0700);
  for (const char* sub : {"/cur", "/new", "/tmp"}) EXPECT_EQ(ModeOf(trash + sub), 0700) << sub;
  // In the Maildir++ layout this marker file tells delivery programs that the folder is a
  // subfolder of a Maildir and not one of its own.
  EXPECT_TRUE(files::IsFile(trash + "/maildirfolder"));
  // Each keeps its name and read state, so the user finds it as it was.
  EXPECT_THAT(Names(trash + "/new"), ElementsAre("1678000001.M1P1.host"));
  EXPECT_THAT(Names(trash + "/cur"), ElementsAre("1678000002.M2P1.host:2,"));
}

TEST(MaildirSessionTest, DeleteFindsAMessageThatMovedAfterTheWalk) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "read meanwhile"));
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 1u);
  // The MUA shows it before the run gets to it.
  ASSERT_EQ(::rename((s.root + "/new/1678000001.M1P1.host").c_str(),
                     (s.root + "/cur/1678000001.M1P1.host:2,F").c_str()),
            0);
  // The handle was made from the name in new/, which no longer exists. Delete has to search by
  // unique name and move the file under its present name, which is why the trash holds it in cur/
  // with the F flag.
  ASSERT_TRUE(messages[0]->Delete().ok());
  EXPECT_THAT(Names(s.root + "/cur"), IsEmpty());
  EXPECT_THAT(Names(s.root + "/.Trash/cur"), ElementsAre("1678000001.M1P1.host:2,F"));
}

TEST(MaildirSessionTest, DeleteKeepsATrashedMessageOfTheSameName) {
  Store s;
  MakeMaildir(s.root + "/.Trash");
  Deliver(s.root + "/.Trash", "new", "1678000001.M1P1.host", Simple("old@example.org", "deleted earlier"));
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "same name"));
  ASSERT_TRUE(s.WalkUnread().at(0)->Delete().ok());
  // The name is already taken in the trash, so the newcomer gets ".1" appended. A plain rename
  // would silently replace the message deleted earlier.
  EXPECT_THAT(Names(s.root + "/.Trash/new"), ElementsAre("1678000001.M1P1.host", "1678000001.M1P1.host.1"));
  EXPECT_THAT(Names(s.root + "/new"), IsEmpty());
}

TEST(MaildirSessionTest, OneUniqueNameInNewAndCurIsOneMessage) {
  Store s;
  // An MUA's link-then-unlink move, interrupted between the two steps.
  Deliver(s.root, "cur", "1678000001.M1P1.host:2,", Simple("a@example.org", "twice"));
  // A hard link gives one file two names, so both entries share an inode; the pair delivered below
  // shares only the unique name.
  ASSERT_EQ(::link((s.root + "/cur/1678000001.M1P1.host:2,").c_str(), (s.root + "/new/1678000001.M1P1.host").c_str()),
            0);
  // And a different file that reuses a unique name.
  Deliver(s.root, "cur", "1678000002.M2P1.host:2,", Simple("b@example.org", "clash"));
  Deliver(s.root, "new", "1678000002.M2P1.host", Simple("c@example.org", "clash too"));

  auto messages = s.WalkUnread();
  // Four directory entries carry two unique names, so the walk yields two messages.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]->Subject().value(), "twice");
  EXPECT_EQ(messages[1]->Subject().value(), "clash");  // the cur/ copy

  ASSERT_TRUE(messages[0]->Delete().ok());
  ASSERT_TRUE(messages[1]->Delete().ok());
  // Deleting a message has to clear its copies from both folders; a leftover in new/ would come
  // back as unread in the next walk.
  EXPECT_THAT(s.WalkUnread(), IsEmpty());
  EXPECT_THAT(Names(s.root + "/new"), IsEmpty());
  EXPECT_THAT(Names(s.root + "/cur"), IsEmpty());
  // The second link of the same file is dropped; a different file is kept.
  EXPECT_THAT(Names(s.root + "/.Trash/cur"), ElementsAre("1678000001.M1P1.host:2,", "1678000002.M2P1.host:2,"));
  // The first message has no entry here because its second name was the same file. The second
  // message had different content under each name, so both files are kept.
  EXPECT_THAT(Names(s.root + "/.Trash/new"), ElementsAre("1678000002.M2P1.host"));
}

// The Trash is looked for only when a move into it fails: one removed
// between two deletions, or missing a subfolder, is made (again).
TEST(MaildirSessionTest, DeleteMakesTheTrashAgainWhenItWentAway) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "first"));
  Deliver(s.root, "new", "1678000002.M2P1.host", Simple("b@example.org", "second"));
  Deliver(s.root, "cur", "1678000003.M3P1.host:2,", Simple("c@example.org", "third"));
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 3u);
  ASSERT_TRUE(messages[0]->Delete().ok());
  // The first deletion made the trash, and removing it takes that message along. The next deletion
  // meets a missing folder although an earlier one succeeded.
  std::filesystem::remove_all(s.root + "/.Trash");
  ASSERT_TRUE(messages[1]->Delete().ok());
  // This time only cur/ is missing while the rest of the trash stands. The third message comes
  // from cur/, so its move needs just that subfolder.
  std::filesystem::remove_all(s.root + "/.Trash/cur");
  ASSERT_TRUE(messages[2]->Delete().ok());

  // The first message is absent because it went with the removed trash; the second survived, since
  // only cur/ was removed after it.
  EXPECT_THAT(Names(s.root + "/.Trash/new"), ElementsAre("1678000002.M2P1.host"));
  EXPECT_THAT(Names(s.root + "/.Trash/cur"), ElementsAre("1678000003.M3P1.host:2,"));
  for (const char* sub : {"/cur", "/new", "/tmp"}) EXPECT_EQ(ModeOf(s.root + "/.Trash" + sub), 0700) << sub;
  EXPECT_TRUE(files::IsFile(s.root + "/.Trash/maildirfolder"));
  EXPECT_THAT(s.WalkUnread(), IsEmpty());
}

// A listing of an unchanged folder is kept; every change of cur/ or new/
// (a delivery, a flag set by renaming, a removal) shows in the next one.
TEST(MaildirFolderTest, AKeptListingShowsEveryChangeOfTheFolder) {
  fakes::TempDir dir;
  const std::string root = dir / "Maildir";
  MakeMaildir(root);
  Deliver(root, "new", "1678000001.M1P1.host", Simple("a@example.org", "one"));
  Deliver(root, "cur", "1678000002.M2P1.host:2,", Simple("b@example.org", "two"));
  const maildir::Folder folder(root);
  // A failed listing comes back as a single "name" holding the failure's description, so the
  // matcher prints the reason instead of showing an empty list.
  const auto uniques = [&folder](maildir::Which which) {
    std::vector<std::string> names;
    const auto listed = folder.List(which);
    if (!listed.ok()) return std::vector<std::string>{listed.description()};
    for (const maildir::Entry& e : listed.value()) names.emplace_back(e.unique());
    return names;
  };
  // Settled: a change now shows in the folders' stamps, so the listing is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_THAT(uniques(maildir::Which::kAll), ElementsAre("1678000001.M1P1.host", "1678000002.M2P1.host"));
  // Asked twice with no change in between: a listing served from the kept one must equal the one
  // read from disk.
  EXPECT_THAT(uniques(maildir::Which::kAll), ElementsAre("1678000001.M1P1.host", "1678000002.M2P1.host"));

  Deliver(root, "new", "1678000003.M3P1.host", Simple("c@example.org", "three"));
  // The kept listing was asked for with kAll and this one is filtered, so the delivery has to show
  // up under a different filter too.
  EXPECT_THAT(uniques(maildir::Which::kUnread),
              ElementsAre("1678000001.M1P1.host", "1678000002.M2P1.host", "1678000003.M3P1.host"));
  ASSERT_EQ(::rename((root + "/cur/1678000002.M2P1.host:2,").c_str(), (root + "/cur/1678000002.M2P1.host:2,S").c_str()),
            0);
  // The rename stays within cur/ and changes only the flags, so the set of unique names is the
  // same; the second message still has to leave the unread ones.
  EXPECT_THAT(uniques(maildir::Which::kUnread), ElementsAre("1678000001.M1P1.host", "1678000003.M3P1.host"));
  ASSERT_EQ(::unlink((root + "/new/1678000001.M1P1.host").c_str()), 0);
  // With kAll the second message is listed again although it is now read; only the unlinked one is
  // gone.
  EXPECT_THAT(uniques(maildir::Which::kAll), ElementsAre("1678000002.M2P1.host", "1678000003.M3P1.host"));
}

// The ways of reading a listing without a copy agree: a survey's kept
// listing serves the next listing, an entry's unique name is read without
// making the entry, a walk knows its messages' identifiers before making
// them, and the store's identifiers are its messages' in order.
TEST(MaildirFolderTest, ASurveyAWalkAndTheIdentifiersAgreeWithTheListing) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "one"));
  Deliver(s.root, "cur", "1678000002.M2P1.host:2,S", Simple("b@example.org", "read"));
  Deliver(s.root, "cur", "1678000003.M3P1.host:2,", Simple("c@example.org", "twice"));
  // The third message lies in both folders under one unique name. Its entry is expected to be the
  // cur/ copy, marked as having other copies.
  Deliver(s.root, "new", "1678000003.M3P1.host", Simple("c@example.org", "twice"));
  const maildir::Folder folder(s.root);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // settled: the survey's listing is kept
  // The survey comes before the first listing, so that the listing can be served from what the
  // survey kept.
  ASSERT_TRUE(folder.Survey().ok());

  const auto all = folder.List(maildir::Which::kAll);
  ASSERT_TRUE(all.ok());
  std::vector<std::string> entries;
  for (const maildir::Entry& e : all.value()) {
    // Subfolder, file name and the mark for further copies are joined into one string, so a single
    // matcher checks all three along with the order.
    entries.push_back(std::string(e.sub()) + "/" + e.file_name() + (e.other_copies ? " (other copies)" : ""));
  }
  EXPECT_THAT(entries, ElementsAre("new/1678000001.M1P1.host", "cur/1678000002.M2P1.host:2,S",
                                   "cur/1678000003.M3P1.host:2, (other copies)"));
  for (const maildir::Which which : {maildir::Which::kAll, maildir::Which::kUnread}) {
    const auto listed = folder.List(which);
    ASSERT_TRUE(listed.ok());
    for (std::size_t i = 0; i < listed.value().size(); ++i) {
      // unique(i) reads the name without building an Entry; it has to match the name of the entry
      // that operator[] builds.
      EXPECT_EQ(listed.value().unique(i), listed.value()[i].unique());
    }
    const auto walk = s.store->Walk(StoreFolder::kInbox,
                                    which == maildir::Which::kAll ? StoreWhich::kAll : StoreWhich::kUnread);
    ASSERT_TRUE(walk.ok());
    // The loop below uses one index for the walk and the listing, so unequal sizes must stop the
    // test first.
    ASSERT_EQ(walk.value().size(), listed.value().size());
    for (std::size_t i = 0; i < walk.value().size(); ++i) {
      EXPECT_EQ(walk.value().Identifier(i), walk.value().Take(i)->Identifier());
      // Asked again after the message was taken, so Take must leave the walk's identifier for that
      // position intact.
      EXPECT_EQ(walk.value().Identifier(i), maildir::IdentifierOf(listed.value().unique(i)));
    }
  }
  // The first and third messages; the second carries the S flag, and the two copies of the third
  // count once.
  EXPECT_EQ(folder.List(maildir::Which::kUnread).value().size(), 2u);

  // Reads the identifiers from the walk without taking a message. The lambda returns a value, so
  // it cannot use ASSERT_TRUE, which needs a void function; it checks and returns early instead.
  const auto identifiers = [&s] {
    std::vector<std::string> ids;
    const auto walk = s.store->Walk(StoreFolder::kInbox, StoreWhich::kAll);
    EXPECT_TRUE(walk.ok());
    if (!walk.ok()) return ids;
    for (std::size_t i = 0; i < walk.value().size(); ++i) ids.push_back(walk.value().Identifier(i));
    return ids;
  };
  // The same identifiers, but asked of finished messages. On failure the list holds the
  // description, so the comparison fails and shows the reason.
  const auto listed_ids = [&s] {
    std::vector<std::string> ids;
    const auto listed = s.store->List(StoreFolder::kInbox, StoreWhich::kAll);
    if (!listed.ok()) return std::vector<std::string>{listed.description()};
    for (const auto& message : listed.value()) ids.push_back(message->Identifier());
    return ids;
  };
  EXPECT_EQ(identifiers(), listed_ids());
  EXPECT_EQ(identifiers().size(), 3u);
  // A delivery after the survey shows in both.
  Deliver(s.root, "new", "1678000004.M4P1.host", Simple("d@example.org", "later"));
  EXPECT_EQ(identifiers(), listed_ids());
  // The new name has the highest number and the order is by unique name, so its identifier has to
  // be last.
  EXPECT_EQ(identifiers().back(), maildir::IdentifierOf("1678000004.M4P1.host"));
  // A folder that cannot be listed fails as a listing does.
  std::filesystem::remove_all(s.root + "/cur");
  // new/ can still be read, yet the walk has to fail as a whole; a partial result would look like
  // a mailbox with fewer messages.
  EXPECT_FALSE(s.store->Walk(StoreFolder::kInbox, StoreWhich::kAll).ok());
}

TEST(MaildirSessionTest, DeleteFailsWhenTheTrashCannotBeMade) {
  Store s;
  // A regular file already holds the name, so the trash folder cannot be made there.
  mailtest::WriteFile(s.root + "/.Trash", "a file where the folder must go");
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "stays"));
  auto m = s.WalkUnread().at(0);
  Status deleted = m->Delete();
  ASSERT_FALSE(deleted.ok());
  EXPECT_THAT(deleted.description(), HasSubstr(".Trash"));
  // A failed deletion must leave the message where it was, still unread, and not lose it halfway.
  EXPECT_EQ(s.WalkUnread().size(), 1u);
}

TEST(MaildirSessionTest, LogonNeedsAMaildirAndTheInboxNeedsALogon) {
  TempDir dir;
  MaildirStoreConfig config;
  // The folder itself is made but has no cur/, new/ or tmp/, so the logon fails over its structure
  // and not over a missing path.
  config.maildir = dir / "NotAMaildir";
  ::mkdir(config.maildir.c_str(), 0700);
  StoreMessagingLibrary library(std::make_shared<MaildirStore>(config));
  auto session = library.CreateSession().value();
  EXPECT_FALSE(session->Inbox().ok());
  Status logon = session->Logon();
  ASSERT_FALSE(logon.ok());
  EXPECT_THAT(logon.description(), HasSubstr("is not a Maildir"));

  // mkdir fails for the folder that already exists, and MakeMaildir ignores that and adds the
  // three subfolders. The same session can then log on after its earlier failure.
  MakeMaildir(config.maildir);
  ASSERT_TRUE(session->Logon().ok());
  EXPECT_TRUE(session->Inbox().ok());
  ASSERT_TRUE(session->Logoff().ok());
  // Logging off takes the inbox away again, so access follows the current state of the session and
  // not whether it was ever logged on.
  EXPECT_FALSE(session->Inbox().ok());
}

TEST(MaildirSessionTest, AFileThatIsNoMessageFailsItsReadsButHasAnId) {
  Store s;
  // An empty file is the first of three entries that are listed and have an ID but cannot be read
  // as mail.
  Deliver(s.root, "new", "1678000001.M1P1.host", "");
  // A FIFO (opening it must not wait for a writer) and a link to a message
  // outside the Maildir (never followed).
  ASSERT_EQ(::mkfifo((s.root + "/cur/1678000002.M2P1.host:2,").c_str(), 0600), 0);
  const std::string outside = s.dir / "outside.eml";
  mailtest::WriteFile(outside, "From: victim@example.org\r\nSubject: secret\r\n\r\nsecret\r\n");
  ASSERT_EQ(::symlink(outside.c_str(), (s.root + "/new/1678000003.M3P1.host").c_str()), 0);
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 3u);
  // The reasons are matched by position: the walk is ordered by unique name, so the empty file
  // comes first, then the FIFO, then the link.
  const std::vector<std::string> reasons = {"empty", "is a FIFO, not a regular file",
                                            "is a symbolic link (only regular files are read)"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_TRUE(messages[i]->ID().ok());
    auto read = messages[i]->Field(PropTag::kMessageClass);
    ASSERT_FALSE(read.ok());
    EXPECT_THAT(read.description(), HasSubstr(reasons[i]));
    // Deleting it is what the screening does with such a message.
    EXPECT_TRUE(messages[i]->Delete().ok());
  }
  // Each went to the subfolder matching its own: the empty file and the link from new/, the FIFO
  // from cur/. Deleting moves the entry without needing its content.
  EXPECT_THAT(Names(s.root + "/.Trash/new"), ElementsAre("1678000001.M1P1.host", "1678000003.M3P1.host"));
  EXPECT_THAT(Names(s.root + "/.Trash/cur"), ElementsAre("1678000002.M2P1.host:2,"));
  EXPECT_EQ(ModeOf(outside) >= 0, true);  // the link went, not what it named
}

// The listing tells which names are regular files, so that their reads
// need not ask; anything else is asked about (and refused) as it is read.
TEST(MaildirFolderTest, TheListingTellsWhichNamesAreRegularFiles) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "one"));
  ASSERT_EQ(::mkfifo((s.root + "/new/1678000002.M2P1.host").c_str(), 0600), 0);
  // The link points at a regular message, so a check that followed links would wrongly call it
  // regular.
  ASSERT_EQ(::symlink((s.root + "/new/1678000001.M1P1.host").c_str(),
                      (s.root + "/cur/1678000003.M3P1.host:2,").c_str()),
            0);
  const auto listed = maildir::Folder(s.root).List(maildir::Which::kAll);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> kinds;
  for (const maildir::Entry& e : listed.value())
    kinds.push_back(e.file_name() + (e.regular ? " regular" : ""));
  // Only the first name carries the mark; the other two are still listed, so that they can be
  // refused or deleted like any message.
  EXPECT_THAT(kinds,
              ElementsAre("1678000001.M1P1.host regular", "1678000002.M2P1.host", "1678000003.M3P1.host:2,"));
}

// Messages are opened by name within new/ and cur/, which are looked up
// once; a subfolder replaced meanwhile (a restore from a backup) is looked
// up again, and a failure still names the whole path.
TEST(MaildirFolderTest, ReadsWithinItsSubfoldersAndFindsAReplacedOneAgain) {
  TempDir dir;
  const std::string root = dir / "Maildir";
  MakeMaildir(root);
  Deliver(root, "new", "1678000001.M1P1.host", Simple("a@example.org", "first"));
  const maildir::Folder folder(root);
  const maildir::Entry first("1678000001.M1P1.host", "new");
  // This first read makes the folder look up new/, so the replacement below happens after the
  // lookup.
  ASSERT_THAT(folder.Read(first, 1000).value(), HasSubstr("Subject: first"));

  // The old directory lives on under another name with the first message in it. A folder that kept
  // using its earlier lookup would still find that message and miss the second.
  std::filesystem::rename(root + "/new", dir / "old-new");
  std::filesystem::create_directory(root + "/new");
  Deliver(root, "new", "1678000002.M2P1.host", Simple("b@example.org", "second"));
  const maildir::Entry second("1678000002.M2P1.host", "new");
  // The second message exists only in the new directory, so this read succeeds only after new/ is
  // looked up again.
  EXPECT_THAT(folder.Read(second, 1000).value(), HasSubstr("Subject: second"));
  const auto missing = folder.Read(first, 1000);
  ASSERT_FALSE(missing.ok());
  // The first message still exists in old-new, but it is no longer under the Maildir's path, so it
  // counts as not found.
  EXPECT_EQ(missing.kind(), FailureKind::kNotFound);
  EXPECT_THAT(missing.description(), HasSubstr(root + "/new/1678000001.M1P1.host"));
}

// A failure's kind tells the screening whether the message can still be
// had: one that is gone is not found, one that is no mail stays so.
TEST(MaildirSessionTest, AVanishedMessageIsNotFoundAndOneThatIsNoMailIsPermanent) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "gone soon"));
  Deliver(s.root, "new", "1678000002.M2P1.host", "");
  auto messages = s.WalkUnread();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(::unlink((s.root + "/new/1678000001.M1P1.host").c_str()), 0);

  // Held from before the unlink: the walk saw the file, and each read and the deletion then have
  // to report that it is gone.
  Message& gone = *messages[0];
  EXPECT_EQ(gone.Field(PropTag::kSubject).kind(), FailureKind::kNotFound);
  EXPECT_EQ(gone.Text().kind(), FailureKind::kNotFound);
  EXPECT_EQ(gone.Field(PropTag::kSubject).kind(), FailureKind::kNotFound) << "the failure is kept";
  EXPECT_EQ(gone.Delete().kind(), FailureKind::kNotFound);

  Message& no_mail = *messages[1];
  // The empty file is still there, and reading it again would give the same result, so the kind is
  // permanent and not not-found.
  EXPECT_EQ(no_mail.Field(PropTag::kSubject).kind(), FailureKind::kPermanent);

  Deliver(s.root, "new", "1678000003.M3P1.host", Simple("c@example.org", "plain"));
  const auto now = s.WalkUnread();
  // The vanished message has dropped out and the empty one is still listed, so the plain message
  // is the second, at index 1.
  ASSERT_EQ(now.size(), 2u);
  Message& plain = *now[1];
  ASSERT_TRUE(plain.Field(PropTag::kSubject).ok());
  // A property the message simply lacks is also not found. The kind alone does not tell this from
  // a vanished file; here the subject was read first, which shows that the message is there.
  EXPECT_EQ(plain.Field(PropTag::kOriginalSubject).kind(), FailureKind::kNotFound);
  EXPECT_EQ(plain.Field(PropTag::kProxyAddresses).kind(), FailureKind::kNotFound);
}

TEST(MaildirSessionTest, AMissingMaildirIsNotFoundAndAFileWhereTheTrashGoesIsPermanent) {
  Store s;
  Deliver(s.root, "new", "1678000001.M1P1.host", Simple("a@example.org", "stays"));
  mailtest::WriteFile(s.root + "/.Trash", "a file where the folder must go");
  // Trying again cannot help while a file holds the trash's name, so this failure is permanent,
  // unlike that of a vanished message.
  EXPECT_EQ(s.WalkUnread().at(0)->Delete().kind(), FailureKind::kPermanent);

  MaildirStoreConfig config;
  // This path is never made, so the logon reports not found.
  config.maildir = s.dir / "NoMaildir";
  StoreMessagingLibrary library(std::make_shared<MaildirStore>(config));
  EXPECT_EQ(library.CreateSession().value()->Logon().kind(), FailureKind::kNotFound);
  // This store has a good inbox but no .Sent folder; a missing default folder gives the same kind
  // as a missing Maildir.
  EXPECT_EQ(StoreNamespace(s.store).GetDefaultFolder(DefaultFolder::kSentItems).kind(),
            FailureKind::kNotFound);
}

// ---------------------------------------------------------------- host folders

TEST(MaildirHostTest, DefaultFoldersAndTheTopLevelFolder) {
  Store s;
  StoreNamespace ns(s.store);
  EXPECT_EQ(ns.GetDefaultFolder(DefaultFolder::kInbox).value()->Name().value(), "Inbox");
  // Without a Sent folder or a contacts vdir, asking for them fails clearly.
  auto sent = ns.GetDefaultFolder(DefaultFolder::kSentItems);
  ASSERT_FALSE(sent.ok());
  // The description has to name the folder that was looked for, so the user can see what is
  // missing.
  EXPECT_THAT(sent.description(), HasSubstr(".Sent"));
  auto contacts = ns.GetDefaultFolder(DefaultFolder::kContacts);
  ASSERT_FALSE(contacts.ok());
  EXPECT_THAT(contacts.description(), HasSubstr("contacts"));

  auto top = ns.Folders().value();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->Name().value(), "Personal Folders");
  // A Maildir has no views; saving one does nothing and succeeds.
  EXPECT_TRUE(ns.GetDefaultFolder(DefaultFolder::kInbox).value()->CurrentView().value()->Save().ok());
}

TEST(MaildirHostTest, TheTopLevelFolderNameIsASetting) {
  TempDir dir;
  MaildirStoreConfig config;
  config.maildir = dir / "Maildir";
  config.top_folder_name = "Public Folders";
  // The Maildir is never made here: the top-level folder's name comes from the configuration and
  // needs nothing on disk.
  StoreNamespace ns(std::make_shared<MaildirStore>(config));
  EXPECT_EQ(ns.Folders().value().at(0)->Name().value(), "Public Folders");
}

TEST(MaildirHostTest, SentItemsListsEveryMessageOfTheSentFolder) {
  Store s;
  MakeMaildir(s.root + "/.Sent");
  // Both messages are flagged S, so a listing that showed only unread mail would come back empty.
  Deliver(s.root + "/.Sent", "cur", "1678000001.M1P1.host:2,S",
          "From: me@example.com\r\nTo: Bob <bob@example.net>\r\nSubject: a\r\n\r\nx\r\n");
  Deliver(s.root + "/.Sent", "cur", "1678000002.M2P1.host:2,S",
          "From: me@example.com\r\nTo: carla@example.com, dan@example.org\r\nSubject: b\r\n\r\ny\r\n");
  StoreNamespace ns(s.store);
  auto items = ns.GetDefaultFolder(DefaultFolder::kSentItems).value()->GetItems().value()->All().value();
  ASSERT_EQ(items.size(), 2u);

  MimeSafeLibrary safe(s.store->contacts());
  // One wrapper serves all the items in turn; after each SetItem it has to give the recipients of
  // the new item and none of the previous one.
  auto wrapper = safe.CreateSafeMailItem().value();
  std::vector<std::string> to;
  for (auto& item : items) {
    ASSERT_TRUE(wrapper->SetItem(item).ok());
    to.push_back(wrapper->To().value());
  }
  // The To text keeps the header's form: a display name with its address in the first, two bare
  // addresses in the second.
  EXPECT_THAT(to, ElementsAre("Bob <bob@example.net>", "carla@example.com, dan@example.org"));
  EXPECT_EQ(items[0]->Body().value(), "x\r\n");
  // Mail in the store is read-only through these items, so a change of the body is refused rather
  // than dropped silently.
  EXPECT_FALSE(items[0]->SetBody("changed").ok());
}

TEST(MaildirHostTest, ARescanRaisesItemAddForEachNewMessageOnce) {
  Store s;
  Deliver(s.root, "cur", "1678000001.M1P1.host:2,S", Simple("old@example.org", "before"));
  StoreNamespace ns(s.store);
  auto inbox = ns.GetDefaultFolder(DefaultFolder::kInbox).value();
  auto items = inbox->GetItems().value();
  // The handler is connected through one pointer and the rescan is started through another, so
  // both must reach the same object or no event would arrive.
  EXPECT_EQ(items, ns.inbox()->GetItems().value()) << "one Items object per folder";

  std::vector<std::string> added;
  Subscription sub = items->ItemAdd().Connect([&](std::shared_ptr<HostItem> item) {
    added.push_back(item->Body().value());
    return Status();
  });
  // The message delivered before the namespace was made counts as known, so the first rescan
  // raises nothing.
  EXPECT_TRUE(ns.inbox()->items()->RaiseItemAddForNewMessages().ok());
  EXPECT_THAT(added, IsEmpty());

  Deliver(s.root, "new", "1678000002.M2P1.host", "From: a@example.org\r\n\r\nsecond\r\n");
  Deliver(s.root, "new", "1678000003.M3P1.host", "From: a@example.org\r\n\r\nthird\r\n");
  EXPECT_TRUE(ns.inbox()->items()->RaiseItemAddForNewMessages().ok());
  EXPECT_THAT(added, ElementsAre("second\r\n", "third\r\n"));

  // Moving to cur/ with flags is no new message.
  ASSERT_EQ(::rename((s.root + "/new/1678000002.M2P1.host").c_str(), (s.root + "/cur/1678000002.M2P1.host:2,S").c_str()),
            0);
  EXPECT_TRUE(ns.inbox()->items()->RaiseItemAddForNewMessages().ok());
  // A message is recognised by its unique name, which the rename keeps, so the count stays at two.
  EXPECT_EQ(added.size(), 2u);
}

TEST(MaildirHostTest, AHandlerFailureIsHandedBackAfterEveryHandlerRan) {
  Store s;
  StoreNamespace ns(s.store);
  auto items = ns.inbox()->items();
  int calls = 0;
  Subscription sub = items->ItemAdd().Connect([&](std::shared_ptr<HostItem>) {
    // Counted before failing, so the total shows how often the handler ran whatever it returned.
    ++calls;
    return Status(Fail("handler failed"));
  });
  Deliver(s.root, "new", "1678000002.M2P1.host", Simple("a@example.org", "a"));
  Deliver(s.root, "new", "1678000003.M3P1.host", Simple("b@example.org", "b"));
  Status raised = items->RaiseItemAddForNewMessages();
  // Both calls fail, yet the text is that of one failure and is not joined from the two.
  EXPECT_EQ(raised.description(), "handler failed");
  // The failure for the first message must not stop the second from being announced; otherwise one
  // bad message would hold back those after it.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace qb
