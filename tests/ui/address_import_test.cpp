// The import on a real contacts vdir and a real Sent Items Maildir, and
// its failure paths on the fake host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/maildir_store.h"
#include "platform/linux/store_host.h"
#include "platform/linux/mime_safe_items.h"
#include "tests/fakes/temp_dir.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/ui/window_world.h"

namespace qb {
namespace {

using fakes::FakeHostItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::WindowWorld;

// A host application whose namespace is a real mail store.
class StoreApplication final : public Application {
 public:
  // The store's namespace is shared with the application. Besides it, only what the windows may
  // touch without harm succeeds; the other getters fail with a text.
  explicit StoreApplication(std::shared_ptr<Namespace> ns) : ns_(std::move(ns)) {}
  Result<std::shared_ptr<Explorers>> GetExplorers() override { return Fail("not here"); }
  Result<std::shared_ptr<Inspectors>> GetInspectors() override { return Fail("not here"); }
  // A success that holds a null pointer: asking works, but there is no active explorer.
  Result<std::shared_ptr<Explorer>> ActiveExplorer() override { return std::shared_ptr<Explorer>(); }
  Result<std::shared_ptr<Namespace>> GetNamespace(std::string_view name) override {
    if (name != "MAPI") return Fail("Unknown namespace");
    return ns_;
  }
  Result<std::shared_ptr<SyncObject>> FirstSyncObject() override { return Fail("not here"); }
  Status Quit() override { return {}; }
  Event<std::shared_ptr<HostItem>, bool*>& ItemSend() override { return item_send_; }

 private:
  std::shared_ptr<Namespace> ns_;
  Event<std::shared_ptr<HostItem>, bool*> item_send_;
};

// `extra` is placed directly before END:VCARD, so it must be empty or consist of whole lines that
// each end in CRLF.
std::string Card(const std::string& fn, const std::string& extra) {
  return "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + fn + "\r\n" + extra + "END:VCARD\r\n";
}

// `to` becomes the To header unchanged, so a test can pass several addresses, display names or an
// empty group.
std::string Sent(const std::string& to) {
  return "From: me@example.com\r\nTo: " + to + "\r\nSubject: hello\r\n\r\nHi\r\n";
}

// A Maildir with its Sent folder and a contacts vdir, and the windows on
// the host that reads them.
struct Mailbox {
  // Builds the folders first and then the store over them. Tests add or remove files afterwards
  // and call Windows() last.
  Mailbox() {
    mailtest::MakeMaildir(root);
    // In a Maildir++ tree a subfolder is a directory beside cur, new and tmp whose name starts
    // with a dot.
    mailtest::MakeMaildir(root + "/.Sent");
    ::mkdir(contacts.c_str(), 0700);
    MaildirStoreConfig config;
    config.maildir = root;
    config.contacts = contacts;
    store = std::make_shared<MaildirStore>(config);
    safe = std::make_unique<MimeSafeLibrary>(store->contacts());
  }
  void Contact(const std::string& file, const std::string& card) { mailtest::WriteFile(contacts + "/" + file, card); }
  void SentMessage(int n, const std::string& bytes) {
    // For n = 1 the file is "1678000001.M1P1.host:2,S", where S marks a message as seen. Each
    // message in a test needs its own n, as nothing else in the name differs.
    mailtest::Deliver(root + "/.Sent", "cur", "167800000" + std::to_string(n) + ".M1P1.host:2,S", bytes);
  }
  /// The windows on this mailbox; made after the mailbox is filled.
  WindowWorld& Windows() {
    ww = std::make_unique<WindowWorld>(true, safe.get());
    // Replaces the application the window world came with, so that the import reads this mailbox.
    // It must happen before a test calls Import().
    ww->ctx.OutlookApp = std::make_shared<StoreApplication>(std::make_shared<StoreNamespace>(store));
    return *ww;
  }

  // Declared before the paths, since their initialisers use it, and so destroyed after everything
  // that works on the folder.
  fakes::TempDir dir;
  std::string root = dir / "Maildir";
  std::string contacts = dir / "contacts";
  std::shared_ptr<MailStore> store;
  std::unique_ptr<MimeSafeLibrary> safe;
  // Declared last and so destroyed first: the window world holds a plain pointer to the library in
  // `safe`.
  std::unique_ptr<WindowWorld> ww;
};

// The texts of the message boxes shown so far, for comparing them all at once.
std::vector<std::string> Boxes(WindowWorld& ww) { return ww.w.message_boxes.Texts(); }

TEST(AddressImportTest, NothingTickedIsAnInvalidSelection) {
  Mailbox mb;
  // There is an address to be found, so the refusal comes from the unticked boxes and not from an
  // empty source.
  mb.Contact("a.vcf", Card("A", "EMAIL:a@example.com\r\n"));
  WindowWorld& ww = mb.Windows();
  ww.set.import.Import();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Invalid Selection");
  EXPECT_EQ(ww.w.message_boxes.shown[0].text,
            "Quellbox can import addresses only from the two sources listed above. You must select one of the "
            "checkboxes to import addresses.");
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

// Of seven cards two addresses are new. Both Anna cards give the same address once case is
// ignored, Grandma has none, the team is a group, Known is already listed, and the last one has no
// "@". Anna and Bob remain.
TEST(AddressImportTest, ContactsAddEachNewAddressOnceInLowerCase) {
  Mailbox mb;
  mb.Contact("anna.vcf", Card("Anna", "EMAIL:Anna.Berg@Home.Example\r\n"));
  mb.Contact("anna2.vcf", Card("Anna again", "EMAIL:anna.berg@home.example\r\n"));
  mb.Contact("grandma.vcf", Card("Grandma", ""));
  mb.Contact("team.vcf", Card("Team", "KIND:group\r\nEMAIL:team@work.example\r\n"));
  mb.Contact("known.vcf", Card("Known", "EMAIL:Known@Example.org\r\n"));
  mb.Contact("bob.vcf", Card("Bob", "EMAIL:\"Bob Jones\" <bob@example.net>\r\n"));
  mb.Contact("noat.vcf", Card("No At", "EMAIL:not-an-address\r\n"));
  WindowWorld& ww = mb.Windows();
  // The listed entry has a display name and other capitals than the card, so the match must be on
  // the bare address and ignore case.
  ww.Write(ww.set.white_list.path(), "Friend <KNOWN@example.org>\r\n");
  ww.set.import.contacts = true;
  ww.set.import.Import();

  EXPECT_THAT(Boxes(ww), ElementsAre("Imported 2 addresses from your Outlook Contacts into the Quellbox White List."));
  // The old line stays as it was written; the new ones follow as bare addresses in lower case.
  EXPECT_EQ(ww.Read(ww.set.white_list.path()),
            "Friend <KNOWN@example.org>\r\nanna.berg@home.example\r\nbob@example.net\r\n");
}

// Message 1 gives Carla and not Dan, who is second in To; message 2 gives Erin; message 3 repeats
// Carla in another case; message 4 has an empty group and no address. That makes 2.
TEST(AddressImportTest, SentItemsAddTheFirstToAddressOfEveryMessage) {
  Mailbox mb;
  mb.SentMessage(1, Sent("Carla <Carla@Example.com>, dan@example.org"));
  mb.SentMessage(2, Sent("erin@example.net"));
  mb.SentMessage(3, Sent("Carla <carla@example.com>"));
  mb.SentMessage(4, Sent("undisclosed-recipients:;"));
  WindowWorld& ww = mb.Windows();
  ww.set.import.sent_items = true;
  ww.set.import.Import();
  EXPECT_THAT(Boxes(ww), ElementsAre("Imported 2 addresses from your Sent Items into the Quellbox White List."));
  EXPECT_EQ(ww.Read(ww.set.white_list.path()), "carla@example.com\r\nerin@example.net\r\n");
}

TEST(AddressImportTest, BothSourcesWithNewAddressesGiveOneSummaryLine) {
  Mailbox mb;
  for (int i = 1; i <= 5; ++i) {
    mb.Contact("c" + std::to_string(i) + ".vcf", Card("C", "EMAIL:c" + std::to_string(i) + "@example.com\r\n"));
  }
  for (int i = 1; i <= 3; ++i) mb.SentMessage(i, Sent("s" + std::to_string(i) + "@example.org"));
  WindowWorld& ww = mb.Windows();
  ww.set.import.contacts = true;
  ww.set.import.sent_items = true;
  ww.set.import.Import();
  EXPECT_THAT(Boxes(ww), ElementsAre("Imported 5 addresses from Outlook Contacts and 3 addresses from your Sent "
                                     "Items into the Quellbox White List."));
  // 5 contacts and 3 recipients, all different, make 8 lines.
  EXPECT_EQ(files::SplitLines(ww.Read(ww.set.white_list.path())).size(), 8u);
}

// Three imports run on one white list, so each starts from what the one before it left.
TEST(AddressImportTest, SourcesWithNothingNewSayAllWereListed) {
  Mailbox mb;
  mb.Contact("a.vcf", Card("A", "EMAIL:a@example.com\r\n"));
  mb.SentMessage(1, Sent("a@example.com"));
  mb.SentMessage(2, Sent("b@example.com"));
  mb.SentMessage(3, Sent("c@example.com"));
  WindowWorld& ww = mb.Windows();
  ww.Write(ww.set.white_list.path(), "a@example.com\r\n");
  ww.set.import.contacts = true;
  ww.set.import.Import();
  EXPECT_THAT(Boxes(ww), ElementsAre("All your Contacts were already on the Quellbox White List.\r\n"));

  // Boxes() returns everything shown, so the earlier box is removed before the next import.
  ww.w.message_boxes.shown.clear();
  ww.set.import.sent_items = true;
  ww.set.import.Import();
  EXPECT_THAT(Boxes(ww), ElementsAre("All your Contacts were already on the Quellbox White List.\r\n"
                                     "Imported 2 addresses from your Sent Items into the Quellbox White List."));

  ww.w.message_boxes.shown.clear();
  ww.set.import.contacts = false;
  ww.set.import.Import();
  // The second run added b and c, so now all three recipients are listed.
  EXPECT_THAT(Boxes(ww),
              ElementsAre("All addresses in your Sent Items are already on the Quellbox White List.\r\n"));
}

TEST(AddressImportTest, TheImportHidesReloadsAndShowsTheWhiteListWhenItIsNotShown) {
  Mailbox mb;
  mb.Contact("a.vcf", Card("A", "EMAIL:new@example.com\r\n"));
  WindowWorld& ww = mb.Windows();
  ww.set.import.contacts = true;
  // The action runs while the import window is open modally, as a click on its button would.
  ww.form(FormId::kImport).actions = {[&] { ww.set.import.Import(); }};
  ww.form(FormId::kWhiteList).actions = {[&] {
    // Checked inside the white list window, so the reload must have come before it was shown. The
    // entries end with a row that holds a single space.
    EXPECT_THAT(ww.set.white_list.entries, ElementsAre("new@example.com", " "));
    ww.set.white_list.Close();
  }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kImport).ok());
  EXPECT_THAT(ww.runs, ElementsAre("import", "white"));
  EXPECT_TRUE(ww.set.import.contacts) << "the boxes keep their state";

  // Over a shown white list: only the reload.
  ww.runs.clear();
  // With the white list already visible, the same import must not open it a second time, so `runs`
  // gets only "import".
  ww.form(FormId::kWhiteList).SetVisible(true);
  ww.form(FormId::kImport).actions = {[&] { ww.set.import.Import(); }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kImport).ok());
  EXPECT_THAT(ww.runs, ElementsAre("import"));
}

TEST(AddressImportTest, AMissingContactsFolderIsReportedAndSentItemsAreStillImported) {
  Mailbox mb;
  mb.SentMessage(1, Sent("a@example.com"));
  // rmdir removes only empty directories, so this test must not add a contact first.
  ASSERT_EQ(::rmdir(mb.contacts.c_str()), 0);
  WindowWorld& ww = mb.Windows();
  ww.set.import.contacts = true;
  ww.set.import.sent_items = true;
  ww.form(FormId::kImport).actions = {[&] { ww.set.import.Import(); }};
  // Closes the white list window that follows the import, so that the modal call can return.
  ww.form(FormId::kWhiteList).actions = {[&] { ww.set.white_list.Close(); }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kImport).ok());
  // The error and the summary share one box, joined by CRLF. One unreachable source does not stop
  // the other.
  EXPECT_THAT(Boxes(ww),
              ElementsAre("Error 0: There is no contacts folder at " + mb.contacts +
                          "\r\nImported 1 addresses from your Sent Items into the Quellbox White List."));
  EXPECT_EQ(ww.Read(ww.set.white_list.path()), "a@example.com\r\n");
  EXPECT_THAT(ww.runs, ElementsAre("import", "white")) << "the import completes";
}

TEST(AddressImportTest, AMissingSentFolderIsReportedAndTheContactsAreStillImported) {
  Mailbox mb;
  mb.Contact("a.vcf", Card("A", "EMAIL:a@example.com\r\n"));
  // The three subfolders go first and the empty suffix, the folder itself, last: rmdir refuses a
  // directory that still has entries.
  for (const char* sub : {"/cur", "/new", "/tmp", ""}) ASSERT_EQ(::rmdir((mb.root + "/.Sent" + sub).c_str()), 0);
  WindowWorld& ww = mb.Windows();
  ww.set.import.contacts = true;
  ww.set.import.sent_items = true;
  ww.set.import.Import();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  // Only the start and the end are compared, which leaves the wording of the store's own reason
  // open.
  EXPECT_THAT(ww.w.message_boxes.shown[0].text, ::testing::StartsWith("Error 4: "));
  EXPECT_THAT(ww.w.message_boxes.shown[0].text,
              ::testing::EndsWith(
                  "\r\nImported 1 addresses from your Outlook Contacts into the Quellbox White List."));
  EXPECT_EQ(ww.Read(ww.set.white_list.path()), "a@example.com\r\n");
}

TEST(AddressImportTest, WhenNoTickedFolderCanBeReachedTheWindowStaysOpen) {
  Mailbox mb;
  ASSERT_EQ(::rmdir(mb.contacts.c_str()), 0);
  WindowWorld& ww = mb.Windows();
  // The missing folder is the only ticked source, so nothing is imported: no summary, no white
  // list file and no closing of the window.
  ww.set.import.contacts = true;
  ww.form(FormId::kImport).actions = {[&] {
    ww.set.import.Import();
    // Has to be checked inside the action, while the modal call is still running.
    EXPECT_TRUE(ww.form(FormId::kImport).Visible()) << "the window stays open";
  }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kImport).ok());
  EXPECT_THAT(Boxes(ww), ElementsAre("Error 0: There is no contacts folder at " + mb.contacts));
  EXPECT_FALSE(files::Exists(ww.set.white_list.path()));
}

// The failure paths that a real store does not produce on demand.
struct FakeHostImport {
  // Both sources start ticked; a test that wants one of them alone unticks the other.
  FakeHostImport() {
    ww.set.import.contacts = true;
    ww.set.import.sent_items = true;
  }
  // Puts a contact into the fake contacts folder and returns it, so that a test can attach a
  // failure to it in the same statement. Items are added in call order, which the tests below rely
  // on for what comes before and after a failure.
  std::shared_ptr<FakeHostItem> Contact(const std::string& name, std::optional<std::string> email,
                                        std::string message_class = "IPM.Contact") {
    auto item = std::make_shared<FakeHostItem>(name, &ww.w.journal);
    item->message_class = std::move(message_class);
    item->email1 = std::move(email);
    Folder(DefaultFolder::kContacts)->items->items.push_back(item);
    return item;
  }
  // The same for Sent Items, with `to` as the item's To text.
  std::shared_ptr<FakeHostItem> SentItem(const std::string& name, const std::string& to) {
    auto item = std::make_shared<FakeHostItem>(name, &ww.w.journal);
    item->to = to;
    Folder(DefaultFolder::kSentItems)->items->items.push_back(item);
    return item;
  }
  std::shared_ptr<fakes::FakeFolder> Folder(DefaultFolder which) { return ww.w.app->ns->Default(which); }

  WindowWorld ww;
};

// c1 is imported, then reading the address of c2 fails and ends the whole run: c3 and Sent Items
// are not taken. No box appears, yet the address found before the failure is in the file.
TEST(AddressImportTest, AnUnreadableContactAddressStopsTheRunWithoutAWord) {
  FakeHostImport f;
  f.Contact("c1", "one@example.com");
  f.Contact("c2", "two@example.com")->FailOn("SafeContact.Email1Address", "MAPI_E_CALL_FAILED");
  f.Contact("c3", "three@example.com");
  f.SentItem("s1", "sent@example.com");
  f.ww.set.import.Import();
  EXPECT_THAT(f.ww.w.message_boxes.shown, IsEmpty());
  EXPECT_EQ(f.ww.Read(f.ww.set.white_list.path()), "one@example.com\r\n");
}

// These failures skip one item each and the run goes on: c2, s1 and s2 fail, and the distribution
// list is passed over for its class. c1 and s3 still reach the file.
TEST(AddressImportTest, FailuresOnTheWayAreShownAsError7AfterBothFolders) {
  FakeHostImport f;
  f.Contact("c1", "one@example.com");
  f.Contact("c2", "two@example.com")->FailOn("SafeContact.MessageClass", "class unreadable");
  f.Contact("list", "list@example.com", "IPM.DistList");
  f.SentItem("s1", "x")->FailOn("Safe.SetItem", "not a mail item");
  f.SentItem("s2", "sent@example.com")->FailOn("Safe.To", "To unreadable");
  f.SentItem("s3", "three@example.com");
  f.ww.set.import.Import();
  // Of the three failures only the last, the unreadable To of s2, is shown, and it takes the place
  // of the summary.
  EXPECT_THAT(Boxes(f.ww), ElementsAre("Error 7: I:1 - To unreadable"));
  EXPECT_EQ(f.ww.Read(f.ww.set.white_list.path()), "one@example.com\r\nthree@example.com\r\n");
  EXPECT_THAT(f.ww.runs, IsEmpty()) << "the window stays open";
}

TEST(AddressImportTest, MissingWrappersOrNamespaceAreReportedAtTheFolderCheck) {
  {
    FakeHostImport f;
    f.Contact("c1", "one@example.com");
    // Only the contact wrapper fails, so Sent Items are still gone through. That folder is empty
    // here, and an empty source gets the same text as one whose addresses are all listed.
    f.ww.w.safe_items.FailOn("CreateSafeContactItem", "Class not registered");
    f.ww.set.import.Import();
    EXPECT_THAT(Boxes(f.ww),
                ElementsAre("Error 0: Class not registered\r\nAll addresses in your Sent Items are "
                            "already on the Quellbox White List.\r\n"));
  }
  {
    FakeHostImport f;
    f.ww.set.import.contacts = false;
    // The counterpart for mail items: with contacts unticked, the failure is reported under the
    // Sent Items number, 4 instead of 0.
    f.ww.w.safe_items.FailOn("CreateSafeMailItem", "Class not registered");
    f.ww.set.import.Import();
    EXPECT_THAT(Boxes(f.ww), ElementsAre("Error 4: Class not registered"));
  }
  {
    FakeHostImport f;
    // Without an application neither folder can be reached, so each ticked source adds its own
    // error line to the one box.
    f.ww.ctx.OutlookApp.reset();
    f.ww.set.import.Import();
    EXPECT_THAT(
        Boxes(f.ww),
        ElementsAre("Error 0: The mail host is not connected.\r\nError 4: The mail host is not connected."));
  }
}

}  // namespace
}  // namespace qb
