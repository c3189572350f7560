// vCards, the contacts vdir, and the safe wrappers over messages, host
// items and contacts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/mail_items.h"
#include "platform/linux/maildir_store.h"
#include "platform/linux/store_host.h"
#include "platform/linux/store_messaging.h"
#include "platform/linux/mime_safe_items.h"
#include "platform/linux/vcard.h"
#include "tests/fakes/temp_dir.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using fakes::TempDir;
using mailtest::Deliver;
using mailtest::MailFixture;
using mailtest::MakeMaildir;
using mailtest::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(VCardTest, ParsesFoldedLinesParametersAndEscapes) {
  const auto cards = ParseVCards(
      "BEGIN:VCARD\r\n"
      "VERSION:4.0\r\n"
      "FN:Anna Bergstr\xC3\xB6m\\, PhD\r\n"
      "NICKNAME:Annie,Bergie\r\n"
      "item1.EMAIL;TYPE=work:anna@work.example\r\n"
      "EMAIL;TYPE=\"home,internet\";PREF=1:anna@\r\n"
      " home.example\r\n"
      "NOTE:first line\\nsecond\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\n"
      "VERSION:3.0\n"
      "FN:Team\n"
      "X-ADDRESSBOOKSERVER-KIND:group\n"
      "END:VCARD\n");
  ASSERT_EQ(cards.size(), 2u);
  const VCard& anna = cards[0];
  EXPECT_EQ(anna.fn, "Anna Bergstr\xC3\xB6m, PhD");
  EXPECT_THAT(anna.nicknames, ElementsAre("Annie", "Bergie"));
  EXPECT_THAT(anna.emails, ElementsAre("anna@work.example", "anna@home.example"));
  // FirstEmail goes by the order in the card, ProxyAddresses by preference. PREF=1 moves the home
  // address to the front with an upper-case "SMTP:", and the other follows with "smtp:".
  EXPECT_EQ(anna.FirstEmail(), "anna@work.example");
  EXPECT_THAT(anna.ProxyAddresses(), ElementsAre("SMTP:anna@home.example", "smtp:anna@work.example"));
  EXPECT_EQ(anna.note, "first line\nsecond");
  EXPECT_EQ(anna.MessageClass(), "IPM.Contact");
  EXPECT_TRUE(anna.IsNamed("Annie"));
  // Blanks around the name asked for are ignored, but letter case counts, as the next check shows.
  EXPECT_TRUE(anna.IsNamed(" Bergie "));
  EXPECT_FALSE(anna.IsNamed("annie"));
  // This version 3.0 card says it is a group through the X- property, where the 4.0 card in the
  // vdir below uses KIND.
  EXPECT_EQ(cards[1].MessageClass(), "IPM.DistList");
}

// A type of "pref", in either letter case, beats an address with no preference and is not
// outranked by a later PREF=1. Among numbers the lowest wins, so PREF=1 goes ahead of PREF=2
// listed before it. A PREF that is no number does not stop the card from being read, and the first
// address stays primary.
TEST(VCardTest, PreferenceByTypeOrLowestPrefElseTheFirst) {
  struct Case {
    const char* emails;
    const char* primary;
  } cases[] = {
      {"EMAIL:a@x\r\nEMAIL:b@x\r\n", "SMTP:a@x"},
      {"EMAIL:a@x\r\nEMAIL;TYPE=INTERNET,PREF:b@x\r\n", "SMTP:b@x"},
      {"EMAIL;PREF=2:a@x\r\nEMAIL;PREF=1:b@x\r\nEMAIL:c@x\r\n", "SMTP:b@x"},
      {"EMAIL;type=pref:a@x\r\nEMAIL;PREF=1:b@x\r\n", "SMTP:a@x"},
      {"EMAIL;PREF=junk:a@x\r\nEMAIL:b@x\r\n", "SMTP:a@x"},
  };
  for (const Case& c : cases) {
    // Each row supplies only the EMAIL lines; the card around them is the same.
    const auto cards = ParseVCards(std::string("BEGIN:VCARD\r\nFN:X\r\n") + c.emails + "END:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u) << c.emails;
    EXPECT_EQ(cards[0].ProxyAddresses().at(0), c.primary) << c.emails;
  }
}

// A card counts only once its END:VCARD is reached, so the unclosed one is dropped although its
// name and address were readable. Bad input gives an empty list, not an error.
TEST(VCardTest, GarbageAndUnclosedCardsGiveNothing) {
  EXPECT_THAT(ParseVCards(""), IsEmpty());
  EXPECT_THAT(ParseVCards("EMAIL:a@x\r\n\xFF\xFE\x00junk"), IsEmpty());
  EXPECT_THAT(ParseVCards("BEGIN:VCARD\r\nFN:never ends\r\nEMAIL:a@x\r\n"), IsEmpty());
  EXPECT_THAT(ParseVCards(std::string(100000, ' ')), IsEmpty());
}

// A vdir with two collections, as vdirsyncer makes them.
struct Contacts {
  // The cards are chosen to collide and to lack things: "anna" is both a nickname and a group's
  // name, one card has no address, and one file is no card at all.
  Contacts() {
    ::mkdir(path.c_str(), 0700);
    ::mkdir((path + "/family").c_str(), 0700);
    ::mkdir((path + "/work").c_str(), 0700);
    // The preferred address is the second one, so tests can tell the first listed address from the
    // primary one.
    WriteFile(path + "/family/anna.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Anna Berg\r\nNICKNAME:anna\r\n"
              "EMAIL:anna@home.example\r\nEMAIL;PREF=1:Anna@Work.Example\r\nEND:VCARD\r\n");
    WriteFile(path + "/family/noemail.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Grandma\r\nEND:VCARD\r\n");
    WriteFile(path + "/work/team.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:anna\r\nEMAIL:team@work.example\r\n"
              "MEMBER:urn:uuid:1\r\nEND:VCARD\r\n");
    WriteFile(path + "/work/bob.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Jones\r\nEMAIL;TYPE=INTERNET:bob@example.net\r\nEND:VCARD\r\n");
    WriteFile(path + "/work/notes.txt", "not a card");
  }
  // Must stay above path, whose initializer uses it; members are initialized in the order they are
  // declared, and both are ready before the constructor body makes the folders.
  TempDir dir;
  std::string path = dir / "contacts";
};

TEST(ContactBookTest, ReadsTheCardsOfEveryCollection) {
  Contacts c;
  auto cards = ContactBook(c.path).All().value();
  std::vector<std::string> names;
  for (const VCard& card : cards) names.push_back(card.fn);
  // The order is fixed: family before work, and by file name within each, so bob.vcf comes before
  // team.vcf. The text file adds nothing.
  EXPECT_THAT(names, ElementsAre("Anna Berg", "Grandma", "Bob Jones", "anna"));

  // A group with the same name is no contact.
  auto anna = ContactBook(c.path).FindByName("anna").value();
  ASSERT_TRUE(anna.has_value());
  EXPECT_EQ(anna->fn, "Anna Berg");
  EXPECT_FALSE(ContactBook(c.path).FindByName("nobody").value().has_value());

  EXPECT_FALSE(ContactBook(c.dir / "missing").All().ok());
  // Listing a missing book is a failure, but looking up a name in it succeeds and finds nobody.
  EXPECT_FALSE(ContactBook(c.dir / "missing").FindByName("anna").value().has_value());
}

TEST(SafeContactItemTest, ContactsAndDistributionListsOfTheContactsFolder) {
  Contacts c;
  TempDir maildir;
  MaildirStoreConfig config;
  // Nothing is created at this path in the test; only the contacts folder is used.
  config.maildir = maildir / "Maildir";
  config.contacts = c.path;
  StoreNamespace ns(std::make_shared<MaildirStore>(config));
  auto folder = ns.GetDefaultFolder(DefaultFolder::kContacts).value();
  EXPECT_EQ(folder->Name().value(), "Contacts");
  auto items = folder->GetItems().value()->All().value();
  // The four cards, the group among them; notes.txt is no item.
  ASSERT_EQ(items.size(), 4u);

  MimeSafeLibrary library{ContactBook(c.path)};
  // One wrapper serves every item in turn, each SetItem replacing what it held before.
  auto contact = library.CreateSafeContactItem().value();
  std::vector<std::string> seen;
  for (auto& item : items) {
    ASSERT_TRUE(contact->SetItem(item).ok());
    // Email1Address is the first address in the card, not the preferred one, so Anna shows her
    // home address. Grandma has none, which gives an empty string and not a failure; hence the
    // trailing blank expected below.
    seen.push_back(contact->MessageClass().value() + " " + contact->Email1Address().value());
  }
  EXPECT_THAT(seen, ElementsAre("IPM.Contact anna@home.example", "IPM.Contact ", "IPM.Contact bob@example.net",
                                "IPM.DistList team@work.example"));

  // The mail wrapper refuses a contact, and the contact wrapper a message.
  auto mail = library.CreateSafeMailItem().value();
  EXPECT_FALSE(mail->SetItem(items[0]).ok());
  auto outgoing = OutgoingMailItem::FromRfc5322("From: a@x\r\n\r\nb\r\n").value();
  EXPECT_FALSE(contact->SetItem(outgoing).ok());
  // A refused SetItem also lets go of the item wrapped before: the wrapper held the last contact
  // until then, and now has nothing to answer from.
  EXPECT_FALSE(contact->MessageClass().ok());
}

// An Inbox with one message from an address-book name.
struct InboxWithContacts {
  // The store is built in the body, after the Maildir exists and the contacts path is known.
  InboxWithContacts() {
    MakeMaildir(root);
    MaildirStoreConfig config;
    config.maildir = root;
    config.contacts = contacts.path;
    store = std::make_shared<MaildirStore>(config);
  }
  // Delivers the bytes as a new message and returns it the way a session would. The file name is
  // fixed, so each fixture holds one message, and a test that needs the file itself knows where it
  // lies. The session must be logged on before its Inbox is asked for.
  std::shared_ptr<Message> Only(const std::string& bytes) {
    Deliver(root, "new", "1678000001.M1P1.host", bytes);
    StoreMessagingLibrary library(store);
    auto session = library.CreateSession().value();
    EXPECT_TRUE(session->Logon().ok());
    return session->Inbox().value()->GetMessages().value()->Walk().value().Take(0);
  }
  Contacts contacts;
  TempDir dir;
  // Uses dir, which therefore has to be declared first.
  std::string root = dir / "Maildir";
  std::shared_ptr<MailStore> store;
};

TEST(SafeMailItemTest, ReadsTheSameParsedMessageAsTheSession) {
  InboxWithContacts inbox;
  auto message = inbox.Only(MailFixture("dsn_returned_challenge.eml"));
  MimeSafeLibrary library(inbox.store->contacts());
  auto wrapper = library.CreateSafeMailItem().value();
  EXPECT_FALSE(wrapper->Field(PropTag::kSenderEmailAddress).ok()) << "nothing wrapped yet";
  ASSERT_TRUE(wrapper->SetItem(message).ok());
  EXPECT_EQ(wrapper->Field(PropTag::kSenderEmailAddress).value(), "MAILER-DAEMON@mx.example.net");
  EXPECT_EQ(wrapper->Field(PropTag::kOriginalSubject).value(), "-=CONFIRM: nobody@example.net");
  EXPECT_EQ(wrapper->Field(PropTag::kDisplayTo).value(), "nobody@example.net");
  // Compared with what the session's message itself answers, so the wrapper must not arrive at a
  // class of its own.
  EXPECT_EQ(wrapper->Field(PropTag::kMessageClass).value(), message->Field(PropTag::kMessageClass).value());
  EXPECT_EQ(wrapper->Text().value(), message->Text().value());
  // A message without HTML gives an empty body as a success.
  EXPECT_EQ(wrapper->HTMLBody().value(), "");
  EXPECT_TRUE(wrapper->Save().ok());
  // The proxy addresses cannot be read as a field of the message and fail with this code in the
  // description; they are reached through the sender, as the next check does.
  EXPECT_THAT(wrapper->Field(PropTag::kProxyAddresses).description(), HasSubstr("0x800F101E"));
  EXPECT_THAT(wrapper->Sender().value()->ProxyAddresses().value(), ElementsAre("SMTP:MAILER-DAEMON@mx.example.net"));
}

// Three outcomes: a nickname that leads to a card with addresses, a card without any, and no card.
// The last two both give an empty list and not a failure.
TEST(SafeMailItemTest, ASenderWithoutAtIsLookedUpInTheContacts) {
  struct Case {
    const char* from;
    std::vector<std::string> proxies;
  } cases[] = {
      {"anna", {"SMTP:Anna@Work.Example", "smtp:anna@home.example"}},
      {"Grandma", {}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    // A new fixture for each name, because the message is delivered under a fixed file name.
    InboxWithContacts inbox;
    auto message = inbox.Only(std::string("From: ") + c.from + "\r\nSubject: hi\r\n\r\nbody\r\n");
    MimeSafeLibrary library(inbox.store->contacts());
    auto wrapper = library.CreateSafeMailItem().value();
    ASSERT_TRUE(wrapper->SetItem(message).ok()) << c.from;
    auto sender = wrapper->Field(PropTag::kSenderEmailAddress);
    ASSERT_TRUE(sender.ok()) << c.from;
    // The field keeps the bare name from the header; the address book is consulted only for the
    // proxy addresses.
    EXPECT_EQ(sender.value().find('@'), std::string::npos) << c.from;
    EXPECT_EQ(wrapper->Sender().value()->ProxyAddresses().value(), c.proxies) << c.from;
  }
}

TEST(SafeMailItemTest, AMessageThatVanishedCannotBeWrapped) {
  InboxWithContacts inbox;
  auto message = inbox.Only("From: a@example.org\r\n\r\nx\r\n");
  ::unlink((inbox.root + "/new/1678000001.M1P1.host").c_str());
  MimeSafeLibrary library(inbox.store->contacts());
  auto wrapper = library.CreateSafeMailItem().value();
  // The message was found while its file existed, and the file was removed afterwards. Wrapping
  // has to notice this and name the file, and the wrapper stays without an item.
  Status s = wrapper->SetItem(message);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.description(), HasSubstr("1678000001.M1P1.host"));
  EXPECT_FALSE(wrapper->Text().ok());
}

TEST(SafeMailItemTest, RecipientsOfAMessageBeingSent) {
  Contacts contacts;
  auto item = OutgoingMailItem::FromRfc5322(
                  "From: Me <me@example.com>\r\nTo: \"Bob Jones\" <bob@example.net>, anna\r\n"
                  "Cc: me@example.com\r\nSubject: plans\r\n\r\nHi\r\n")
                  .value();
  MimeSafeLibrary library{ContactBook(contacts.path)};
  auto wrapper = library.CreateSafeMailItem().value();
  ASSERT_TRUE(wrapper->SetItem(item).ok());
  ASSERT_TRUE(wrapper->Save().ok());
  auto recipients = wrapper->Recipients().value();
  // Two from To and one from Cc.
  ASSERT_EQ(recipients.size(), 3u);
  std::vector<std::string> seen;
  for (auto& r : recipients) {
    ASSERT_TRUE(r->Resolve().ok());
    seen.push_back(r->Name().value() + " | " + r->Address().value());
  }
  // Resolving does not replace "anna" by an address: without an at sign it stands as both name and
  // address. Her real addresses come only from the address entry, checked below.
  EXPECT_THAT(seen, ElementsAre("Bob Jones | bob@example.net", "anna | anna", "me@example.com | me@example.com"));
  EXPECT_THAT(recipients[0]->GetAddressEntry().value()->ProxyAddresses().value(), ElementsAre("SMTP:bob@example.net"));
  EXPECT_THAT(recipients[1]->GetAddressEntry().value()->ProxyAddresses().value(),
              ElementsAre("SMTP:Anna@Work.Example", "smtp:anna@home.example"));
  // Only the To header, without Cc, and the quotes around the display name are gone.
  EXPECT_EQ(wrapper->To().value(), "Bob Jones <bob@example.net>, anna");

  // The send hook writes through the host item; the wrapper sees the change.
  ASSERT_TRUE(item->SetBody(item->Body().value() + "\r\n\r\n+++ mark\r\n").ok());
  // Seen without another SetItem, so the wrapper must not keep its own copy of the body. The text
  // is "Hi" and its line end followed by the appended part, which makes three line ends in a row.
  EXPECT_EQ(wrapper->Text().value(), "Hi\r\n\r\n\r\n+++ mark\r\n");

  // Submitted to other recipients than its headers name (a Bcc removed, a
  // resend): those are its recipients, named as the headers name them.
  item->SetSubmittedTo({"BOB@example.net", "archive@example.org"});
  // Wrapped again after the submitted recipients were set.
  ASSERT_TRUE(wrapper->SetItem(item).ok());
  seen.clear();
  const auto submitted = wrapper->Recipients();
  ASSERT_TRUE(submitted.ok());
  for (const auto& r : submitted.value()) seen.push_back(r->Name().value() + " | " + r->Address().value());
  EXPECT_THAT(seen, ElementsAre("Bob Jones | BOB@example.net", "archive@example.org | archive@example.org"));
}

}  // namespace
}  // namespace qb
