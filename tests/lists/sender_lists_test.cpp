/*
 * Tests the lookups that decide whether a sender is on the white or black list, and the additions
 * made for the current sender. Most calls take the address from the context's SenderAddress, so a
 * test sets it first and then looks at the result, the list file, the log buffer or the message
 * boxes. The files are real ones in the fake account's folders. The later tests change them
 * between calls, in place, by replacement and by appending, because a lookup may keep its index
 * for the next one and must still answer from the current content.
 */
#include "lists/sender_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kWhiteHeader = "03/14/2003\r\nWHITE LIST CREATED.\r\n============================\r\n";
constexpr const char* kBlackHeader = "03/14/2003\r\nBLACK LIST CREATED.\r\n============================\r\n";

std::string Read(const std::string& path) { return files::ReadAll(path).ValueOr("<missing>"); }

// Writes like an editor that saves in place: same file, new content.
void EditInPlace(const std::string& path, const std::string& text) {
  // Truncating keeps the same file, unlike ReplaceAtomically, which puts another one in its place.
  // The stream is closed on return, so the next lookup finds the full text.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The caller's text brings its own blank and bar, since nothing is put between the time and the
// text. Whole entries can be compared because the fake world gives a known date and time.
std::string Entry(const std::string& text) { return "==|03/14/2003 14:05:33" + text + "\r\n"; }

class SenderListsTest : public ::testing::Test {
 protected:
  void SetUp() override { w.SetUpAccount(); }
  void WriteWhite(const std::string& text) {
    ASSERT_TRUE(files::ReplaceAtomically(w.ctx.Settings.white_list_file, text));
  }
  void WriteBlack(const std::string& text) {
    ASSERT_TRUE(files::ReplaceAtomically(w.ctx.Settings.black_list_file, text));
  }
  // A failed lookup is recorded as a test failure and then counts as not listed. Tests that expect
  // a failure therefore call CheckWhiteList directly.
  bool White(const std::string& sender) {
    w.ctx.SenderAddress = sender;
    auto listed = CheckWhiteList(w.ctx);
    EXPECT_TRUE(listed.ok()) << listed.description();
    return listed.ValueOr(false);
  }
  // CheckTwitList gives a plain bool, so an unreadable list looks the same here as an unlisted
  // sender.
  bool Black(const std::string& sender) {
    w.ctx.SenderAddress = sender;
    return CheckTwitList(w.ctx);
  }
  FakeWorld w;
};

TEST_F(SenderListsTest, AMissingListIsCreatedWithItsHeaderAndListsNobody) {
  EXPECT_FALSE(White("bob@example.com"));
  EXPECT_EQ(Read(w.ctx.Settings.white_list_file), kWhiteHeader);
  EXPECT_FALSE(Black("bob@example.com"));
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file), kBlackHeader);
  // A lookup that has to create its list logs only the creation, without the "Checking" entry of a
  // normal lookup.
  EXPECT_EQ(w.ctx.LogBuffer, Entry(" |++ White List not found. Created One. ") +
                                 Entry(" |++ Black List not found. Created One. "));
  struct stat st {};
  ASSERT_EQ(::stat(w.ctx.Settings.black_list_file.c_str(), &st), 0);
  // A newly created list is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next addition goes below the header.
  w.ctx.LogBuffer.clear();
  w.ctx.SenderAddress = "Bob@Example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  // The address is written with the capitals it came in, while the lookup below ignores them.
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file), std::string(kBlackHeader) + "Bob@Example.com\r\n");
  EXPECT_TRUE(Black("bob@example.com"));
  // The log was emptied before the addition, so this also shows that adding to the black list logs
  // nothing when it succeeds.
  EXPECT_EQ(w.ctx.LogBuffer, Entry(" |++ Checking Black List for bob@example.com"));
}

TEST_F(SenderListsTest, SendersAndDomainRulesMatchWholeAndIgnoringCase) {
  WriteWhite(std::string(kWhiteHeader) +
             "Bob@Example.com\r\n"
             "*.EXAMPLE.ORG\r\n"
             "Carol Major <carol@example.net>\r\n"
             "dave@example.info, erin@example.info\n");
  struct Case {
    const char* sender;
    bool listed;
  };
  const Case cases[] = {
      {"bob@example.com", true},
      {"BOB@EXAMPLE.COM", true},
      {"ob@example.com", false},         // inside a longer entry
      {"bob@example.co", false},         // a shorter domain
      {"anyone@example.org", true},      // the domain rule, either case
      {"Anyone@Example.Org", true},
      {"anyone@example.or", false},      // a rule "*.example.co" no longer catches "example.co"
      {"anyone@mail.example.org", false},  // a subdomain is not covered
      {"carol@example.net", true},       // hand-written lines still count
      {"erin@example.info", true},
      {"dave@example.info", true},
      {"mallory@example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(White(c.sender), c.listed) << c.sender;
  // The stamp "==|03/14/2003 14:05:33" is 22 characters long, so position 22 means that this is
  // the first entry in the log. The list existed already, so no creation entry comes before it.
  EXPECT_EQ(w.ctx.LogBuffer.find(" |++ Checking White List for bob@example.com\r\n"), 22u);
}

TEST_F(SenderListsTest, BlackListedSendersNeedTheWholeAddress) {
  WriteBlack(std::string(kBlackHeader) + "bob@example.com\r\n*.spam.example\r\n");
  EXPECT_TRUE(Black("bob@example.com"));
  EXPECT_FALSE(Black("ob@example.com"));  // was deleted without a challenge
  // The domain rule matches in either case. The next check lacks the final "e" and must fail, as
  // the rule goes on with a letter.
  EXPECT_TRUE(Black("x@SPAM.example"));
  EXPECT_FALSE(Black("x@spam.exampl"));
}

TEST_F(SenderListsTest, ASenderWithoutDomainShowsTheErrorAndIsNotListed) {
  WriteWhite("*.example.com\r\n");
  WriteBlack("*.example.com\r\n");
  // No "@", nothing after the "@", and nothing at all: none of them gives a domain to look for.
  for (const char* sender : {"bob", "bob@", ""}) {
    SCOPED_TRACE(sender);
    // The helper also expects the result to be ok, so a sender without a domain is a plain "not
    // listed" for the white list and not a failure.
    EXPECT_FALSE(White(sender));
    EXPECT_FALSE(Black(sender));
  }
  // Three senders, each looked up in both lists, give six boxes. They alternate, with the white
  // list's box first.
  EXPECT_EQ(w.message_boxes.Texts().size(), 6u);
  EXPECT_EQ(w.message_boxes.shown[0].text, "Error in CheckWhiteList: ");
  EXPECT_EQ(w.message_boxes.shown[1].text, "Error in CheckTwitList: ");
  EXPECT_EQ(w.message_boxes.shown[1].title, "Quellbox");
  EXPECT_EQ(w.message_boxes.shown[1].buttons, MessageButtons::kOk);
  // The lookup stops before its "Checking" entry is written.
  EXPECT_EQ(w.ctx.LogBuffer, "");
}

TEST_F(SenderListsTest, AnUnreadableWhiteListIsTheCallersFailureAnUnreadableBlackListListsNobody) {
  // Folders in place of the files make them exist but be unreadable as lists.
  std::filesystem::create_directory(w.ctx.Settings.white_list_file);
  std::filesystem::create_directory(w.ctx.Settings.black_list_file);
  w.ctx.SenderAddress = "bob@example.com";
  const auto white = CheckWhiteList(w.ctx);
  // The two lists differ on purpose here: the white list hands the failure to its caller, while
  // the black list answers false, so that an unreadable file gets nobody treated as black-listed.
  ASSERT_FALSE(white.ok());
  EXPECT_THAT(white.description(), ::testing::HasSubstr("whitelist.txt"));
  EXPECT_FALSE(CheckTwitList(w.ctx));
  EXPECT_FALSE(IsListed(w.ctx, "bob@example.com", ListKind::kWhite).ok());

  // A list that cannot be created is a failure too.
  FakeWorld nowhere;
  nowhere.SetUpAccount();
  // The folder "missing" does not exist, so the list cannot be created in it. The empty log shows
  // that no creation is claimed.
  nowhere.ctx.Settings.white_list_file = nowhere.Home("missing/whitelist.txt");
  nowhere.ctx.SenderAddress = "bob@example.com";
  EXPECT_FALSE(CheckWhiteList(nowhere.ctx).ok());
  EXPECT_EQ(nowhere.ctx.LogBuffer, "");
}

TEST_F(SenderListsTest, IsListedMakesTheFolderButNeverTheList) {
  // Takes the folder away as well, so the call has to make it again before it can look.
  std::filesystem::remove_all(w.ctx.Settings.lists_folder);
  auto listed = IsListed(w.ctx, "bob@example.com", ListKind::kBlack);
  ASSERT_TRUE(listed.ok());
  EXPECT_FALSE(listed.value());
  EXPECT_TRUE(files::IsFolder(w.ctx.Settings.lists_folder));
  EXPECT_FALSE(files::Exists(w.ctx.Settings.black_list_file));
  // An unknown kind is answered with false and not with a failure; value() is read without asking
  // ok() first.
  EXPECT_FALSE(IsListed(w.ctx, "bob@example.com", static_cast<ListKind>(3)).value());
}

TEST_F(SenderListsTest, DomainListed) {
  WriteBlack("*.example.com\r\nbob@example.org\r\n");
  EXPECT_TRUE(IsDomainListed(w.ctx, "anyone@Example.COM", ListKind::kBlack).value());
  // The full address is on the list, but only a rule for its domain would count here.
  EXPECT_FALSE(IsDomainListed(w.ctx, "bob@example.org", ListKind::kBlack).value());
  // No domain gives "*." alone, which no longer matches every domain rule.
  EXPECT_FALSE(IsDomainListed(w.ctx, "bob", ListKind::kBlack).value());
  // The rule is on the black list only, and the white list does not exist, which counts as not
  // listed and not as a failure.
  EXPECT_FALSE(IsDomainListed(w.ctx, "bob@example.com", ListKind::kWhite).value());
}

// Unlike the black list, the white list is not searched before an addition: the same sender twice
// gives two lines and two log entries. A list created this way has no header.
TEST_F(SenderListsTest, AddSenderToWhiteListAppendsWithoutHeaderOrDuplicateTest) {
  w.ctx.SenderAddress = "Bob@Example.com";
  ASSERT_TRUE(AddSenderToWhiteList(w.ctx));
  ASSERT_TRUE(AddSenderToWhiteList(w.ctx));
  EXPECT_EQ(Read(w.ctx.Settings.white_list_file), "Bob@Example.com\r\nBob@Example.com\r\n");
  EXPECT_EQ(w.ctx.LogBuffer, Entry(" |++ Added Bob@Example.com to AUTHLIST.") +
                                 Entry(" |++ Added Bob@Example.com to AUTHLIST."));
}

TEST_F(SenderListsTest, AddSenderToBlackListTestsForTheWholeAddressWithCase) {
  WriteBlack(std::string(kBlackHeader) + "Bob@Example.com\r\nxcarol@example.com\r\n");
  for (const char* sender : {"Bob@Example.com", "bob@example.com", "carol@example.com", "carol@example.com"}) {
    w.ctx.SenderAddress = sender;
    // True means that nothing failed, not that a line was written: two of the four calls add
    // nothing.
    ASSERT_TRUE(AddSenderToBlackList(w.ctx)) << sender;
  }
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file), std::string(kBlackHeader) +
                                                      "Bob@Example.com\r\nxcarol@example.com\r\n"
                                                      "bob@example.com\r\ncarol@example.com\r\n");
  EXPECT_EQ(w.ctx.LogBuffer, "");  // the caller reports additions
}

TEST_F(SenderListsTest, FailedAdditionsAreLogged) {
  std::filesystem::create_directory(w.ctx.Settings.white_list_file);
  std::filesystem::create_directory(w.ctx.Settings.black_list_file);
  w.ctx.SenderAddress = "bob@example.com";
  EXPECT_FALSE(AddSenderToWhiteList(w.ctx));
  EXPECT_FALSE(AddSenderToBlackList(w.ctx));
  const auto lines = files::SplitLines(w.ctx.LogBuffer);
  ASSERT_EQ(lines.size(), 2u);
  // The reason follows the fixed text without a blank, hence "file.Cannot".
  EXPECT_THAT(lines[0], ::testing::StartsWith("==|03/14/2003 14:05:33 |## ERROR Accessing White List file.Cannot "));
  EXPECT_THAT(lines[1], ::testing::StartsWith("==|03/14/2003 14:05:33 |## ERROR Accessing Blacklist file.Cannot "));
}

TEST_F(SenderListsTest, AnAddressHoldingALineBreakIsNeverWritten) {
  // GetAddr on a report body can give such a text; written, it would add
  // a second entry of the sender's choosing.
  WriteBlack(kBlackHeader);
  w.ctx.SenderAddress = "bob@example.com\r\n*.gmail.com";
  EXPECT_FALSE(AddSenderToBlackList(w.ctx));
  EXPECT_FALSE(AddSenderToWhiteList(w.ctx));
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file), kBlackHeader);
  // The address is refused before the file is touched, so no empty list is left behind.
  EXPECT_FALSE(files::Exists(w.ctx.Settings.white_list_file));
  // One log line for each of the two refusals.
  EXPECT_EQ(files::SplitLines(w.ctx.LogBuffer).size(), 2u);
}

TEST_F(SenderListsTest, HandEditsCountAtTheNextLookup) {
  WriteWhite("bob@example.com\r\n");
  EXPECT_TRUE(White("bob@example.com"));
  // Same size, same file, right after the lookup.
  EditInPlace(w.ctx.Settings.white_list_file, "rob@example.com\r\n");
  EXPECT_FALSE(White("bob@example.com"));
  EXPECT_TRUE(White("rob@example.com"));
  // Replaced by another file, as editors that save by renaming do.
  WriteWhite("bob@example.com\n");
  EXPECT_TRUE(White("bob@example.com"));
  std::filesystem::remove(w.ctx.Settings.white_list_file);
  // The lookup makes a new list holding only the header, and nothing of the removed file may be
  // remembered.
  EXPECT_FALSE(White("bob@example.com"));  // created anew
}

TEST_F(SenderListsTest, ThisProgramsAdditionsAndAnotherWritersChangesAreAllSeen) {
  WriteBlack(std::string(kBlackHeader) + "old@example.com");  // no final line end, as editors leave it
  EXPECT_TRUE(Black("old@example.com"));
  w.ctx.SenderAddress = "one@example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  EXPECT_TRUE(Black("one@example.com"));
  EXPECT_TRUE(Black("old@example.com"));
  // Another program appends, then this one again.
  ASSERT_TRUE(files::Append(w.ctx.Settings.black_list_file, "two@example.com\r\n", files::IfMissing::kFail));
  // Set again before each addition, because the Black helper leaves the address it looked up in
  // the context.
  w.ctx.SenderAddress = "three@example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  for (const char* sender : {"old@example.com", "one@example.com", "two@example.com", "three@example.com"}) {
    EXPECT_TRUE(Black(sender)) << sender;
  }
  // Another program cuts the list in place, then one by renaming.
  EditInPlace(w.ctx.Settings.black_list_file, std::string(kBlackHeader) + "two@example.com\r\n");
  // The file is now shorter than when it was last read. The addition must go below the new
  // content, and entries cut from the file must not be found through an older index.
  w.ctx.SenderAddress = "four@example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  EXPECT_FALSE(Black("one@example.com"));
  EXPECT_TRUE(Black("two@example.com"));
  EXPECT_TRUE(Black("four@example.com"));
  // This time the path leads to a different file, so anything kept about the former one is void
  // even before the addition.
  WriteBlack(std::string(kBlackHeader) + "five@example.com\r\n");
  w.ctx.SenderAddress = "six@example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  EXPECT_FALSE(Black("two@example.com"));
  EXPECT_FALSE(Black("four@example.com"));
  EXPECT_TRUE(Black("five@example.com"));
  EXPECT_TRUE(Black("six@example.com"));
  // The file itself must hold just the replaced content and the last addition, with nothing
  // brought back from earlier states.
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file),
            std::string(kBlackHeader) + "five@example.com\r\nsix@example.com\r\n");
}

TEST_F(SenderListsTest, AKeptIndexIsDroppedWhenTheFileChangesWithItsTimesForged) {
  WriteWhite("bob@example.com\r\n");
  // Old enough that a lookup keeps its index for the next one.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_TRUE(White("bob@example.com"));
  // Asked twice so that the second lookup can use the index kept by the first; the edit below then
  // meets a kept index.
  EXPECT_TRUE(White("bob@example.com"));
  // Taken before the edit, because these are the times to be put back afterwards.
  struct stat before {};
  ASSERT_EQ(::stat(w.ctx.Settings.white_list_file.c_str(), &before), 0);
  EditInPlace(w.ctx.Settings.white_list_file, "rob@example.com\r\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Size, file identity, access time and modification time are now as before. The time of the last
  // status change is not: utimensat cannot set it and moves it forward itself, so it still shows
  // that the file was touched.
  ASSERT_EQ(::utimensat(AT_FDCWD, w.ctx.Settings.white_list_file.c_str(), times, 0), 0);
  EXPECT_FALSE(White("bob@example.com"));
  EXPECT_TRUE(White("rob@example.com"));
}

}  // namespace
}  // namespace qb
