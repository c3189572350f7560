// The setup window's logic: filling the boxes, leaving them, OK and Cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "platform/text_files.h"
#include "settings/account_setup.h"
#include "settings/file_locations.h"
#include "settings/settings_names.h"
#include "tests/fakes/fake_world.h"
#include "tests/support/test_names.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TitleCaseTest, CapitalisesTheFirstLetterAndEveryLetterAfterABlank) {
  // The rows fix these rules: blanks at both ends go, runs of blanks inside stay, and letters are
  // only ever raised, so "JOHN" is not lowered. A caret turns into a blank, but the letter after
  // it stays small: "a^b" gives "A b". Two-byte UTF-8 letters are raised too (C3 A9 becomes C3
  // 89), while the division sign C3 B7 is no letter and stays, as does the "y" behind it.
  const std::pair<const char*, const char*> cases[] = {
      {"  mary major  ", "Mary Major"},
      {"mary", "Mary"},
      {"3rd floor office", "3rd Floor Office"},
      {"mcDonald o'neil", "McDonald O'neil"},
      {"JOHN smith", "JOHN Smith"},
      {"anna  van   berg", "Anna  Van   Berg"},
      {"a^b", "A b"},
      {"jean-luc picard", "Jean-luc Picard"},
      {"\xC3\xA9lodie \xC3\xBCrk", "\xC3\x89lodie \xC3\x9Crk"},
      {"x \xC3\xB7y", "X \xC3\xB7y"},
      {"", ""},
      {"    ", ""},
      {"a", "A"},
      {"a b", "A B"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(TitleCase(in), out) << '"' << in << '"';
}

// A setup window on a fake world with a connected session. The order of the members matters: setup
// is built from w.ctx, so w has to be declared, and thus constructed, before it. The callback that
// hides the window only counts its calls in hidden.
struct SetupWorld {
  SetupWorld() { w.ConnectSession(); }
  FakeWorld w;
  int hidden = 0;
  AccountSetup setup{w.ctx, [this] { ++hidden; }};
  // The marker text tells a key that was never written from one written with an empty value.
  // Looking up with find also avoids adding the key, which operator[] would do.
  std::string Stored(const char* key) {
    auto it = w.settings_store.values.find(key);
    return it == w.settings_store.values.end() ? "<not stored>" : it->second;
  }
};

TEST(AccountSetupTest, CreationFillsTheBoxesFromTheStoredSettings) {
  SetupWorld s;
  s.w.settings_store.values = {{"MDN", "Mary Major"}, {"ADR", "mary@example.com;m@example.org"},
                               {"MBU", "mmajor"},     {"SVR", "smtp.example.com"},
                               {"QSA", "0"}};
  // A domain is present as well, so the test also shows that stored addresses win over what the
  // environment offers.
  s.w.environment.variables["USERDNSDOMAIN"] = "CORP.EXAMPLE";
  s.setup.Create();
  EXPECT_EQ(s.setup.fields.display_name, "Mary Major");
  EXPECT_EQ(s.setup.fields.addresses, "mary@example.com;m@example.org");
  EXPECT_EQ(s.setup.fields.user_name, "mmajor");
  EXPECT_EQ(s.setup.fields.server, "smtp.example.com");
  EXPECT_TRUE(s.setup.fields.authorize) << "ticked whatever QSA holds";
  EXPECT_EQ(s.setup.version_label, "Version 1.7 Build 49");
}

// One environment to start from, with the address and user name the boxes must then show.
struct EnvironmentRow {
  std::string name;
  std::map<std::string, std::string> env;
  const char* addresses;
  const char* user_name;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo(const EnvironmentRow& row, std::ostream* out) { *out << row.name; }

class AccountSetupCreationTest : public ::testing::TestWithParam<EnvironmentRow> {};

TEST_P(AccountSetupCreationTest, TakesTheLoginAndDomainFromTheEnvironment) {
  const EnvironmentRow& c = GetParam();
  // Nothing is put in the settings store, so the boxes can be filled from the environment alone.
  SetupWorld s;
  s.w.environment.variables = c.env;
  s.setup.Create();
  EXPECT_EQ(s.setup.fields.addresses, c.addresses);
  EXPECT_EQ(s.setup.fields.user_name, c.user_name);
  EXPECT_EQ(s.setup.fields.display_name, "");
  EXPECT_EQ(s.setup.fields.server, "");
}

INSTANTIATE_TEST_SUITE_P(
    WithoutSettings, AccountSetupCreationTest,
    ::testing::Values(EnvironmentRow{"USERNAME and USERDNSDOMAIN",
                                     {{"USERNAME", "MMajor"}, {"USERDNSDOMAIN", "CORP.Example.COM"}},
                                     "mmajor@corp.example.com",
                                     "MMajor"},
                      EnvironmentRow{"USER and USERDNSDOMAIN",
                                     {{"USER", "mary"}, {"USERDNSDOMAIN", "corp.example.com"}},
                                     "mary@corp.example.com",
                                     "mary"},
                      EnvironmentRow{"USER alone", {{"USER", "mary"}}, "", "mary"},
                      EnvironmentRow{"neither", {}, "", ""}),
    testing_support::NamedByRow{});

TEST(AccountSetupTest, LeavingTheAddressBoxTakesTheUserNameFromBeforeTheFirstAt) {
  SetupWorld s;
  // A name typed by hand is there to show that leaving the address box overwrites it.
  s.setup.fields.user_name = "typed by hand";
  s.setup.fields.addresses = "mary.major@example.com; mm@example.org";
  s.setup.AddressesLeft();
  EXPECT_EQ(s.setup.fields.user_name, "mary.major");

  // An empty address box is passed over: no message, and the user name from the step before stays.
  s.setup.fields.addresses = "";
  s.setup.AddressesLeft();
  EXPECT_EQ(s.setup.fields.user_name, "mary.major");
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());

  // Text without "@" brings one message. Neither box is changed, so the user can correct what was
  // typed.
  s.setup.fields.addresses = "mary at example";
  s.setup.AddressesLeft();
  ASSERT_EQ(s.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(s.w.message_boxes.shown[0].text, "You must enter a valid E-Mail Address");
  EXPECT_EQ(s.w.message_boxes.shown[0].title, "E-Mail Address Required");
  EXPECT_EQ(s.setup.fields.addresses, "mary at example");
  EXPECT_EQ(s.setup.fields.user_name, "mary.major");
}

TEST(AccountSetupTest, LeavingTheDisplayNameBoxTitleCasesIt) {
  SetupWorld s;
  s.setup.fields.display_name = " mary major ";
  s.setup.DisplayNameLeft();
  EXPECT_EQ(s.setup.fields.display_name, "Mary Major");
  // A name of blanks alone is trimmed down to nothing.
  s.setup.fields.display_name = "   ";
  s.setup.DisplayNameLeft();
  EXPECT_EQ(s.setup.fields.display_name, "");
}

// Boxes that pass the checks made on OK; tests spoil one of them at a time. The address has
// capitals to show that it is stored as typed, and the unticked box is what the tests later find
// as QSA "0".
SetupFields Complete() {
  SetupFields f;
  f.addresses = "Mary@Example.com;mm@example.org";
  f.user_name = "mary";
  f.display_name = "Mary Major";
  f.server = "smtp.example.com:587";
  f.authorize = false;
  return f;
}

TEST(AccountSetupTest, OkSavesEverythingInOrderAndReloads) {
  SetupWorld s;
  // A queued GUID makes the new personal key predictable. Its parts are written in hex one after
  // the other: 12345678, 9ABC, DEF0, then two digits for each of the eight bytes, 01 to 08.
  s.w.guids.queued.push_back(Guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}});
  s.setup.fields = Complete();
  s.setup.Ok();
  // The store's list of writes keeps their order, which a look at the stored values alone would
  // not show. Addresses and personal key come first, then the other boxes and the tick, and the
  // file locations last.
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.w.settings_store.writes) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("ADR", "PKEY", "MDN", "MBU", "SVR", "QSA", "USF", "LSP", "WLP", "BLP", "LFP", "PLP",
                                "PLD", "LGP", "LNM"));
  EXPECT_EQ(s.Stored("ADR"), "Mary@Example.com;mm@example.org");
  EXPECT_EQ(s.Stored("PKEY"), "123456789ABCDEF00102030405060708");
  EXPECT_EQ(s.Stored("QSA"), "0");
  // The expected paths are derived from the fake world's own home folder, so no fixed path is
  // needed here.
  const FileLocations at = DeriveFileLocations(s.w.home.path());
  EXPECT_EQ(s.Stored("WLP"), at.white_list_file);
  EXPECT_EQ(s.Stored("PLD"), "2");
  EXPECT_EQ(s.Stored("LNM"), "log.txt");
  EXPECT_EQ(s.hidden, 1);
  // Reloaded: the new values are in force, the folders made.
  EXPECT_EQ(s.w.ctx.Settings.smtp_server, "smtp.example.com:587");
  EXPECT_EQ(s.w.ctx.Settings.personal_key, "123456789ABCDEF00102030405060708");
  EXPECT_TRUE(files::IsFolder(at.lists_folder));
  EXPECT_TRUE(files::IsFolder(at.logs_folder));
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
  EXPECT_FALSE(s.w.app->quit_called);
}

// The address check comes before the first write, so a refused address leaves the store untouched
// and the window open.
TEST(AccountSetupTest, OkWithoutAtSavesNothingAndTheWindowStays) {
  for (const char* addresses : {"", "mary.example.com"}) {
    SCOPED_TRACE(addresses);
    // A new world for each address, so the counts of messages and writes start from zero.
    SetupWorld s;
    s.setup.fields = Complete();
    s.setup.fields.addresses = addresses;
    s.setup.Ok();
    ASSERT_EQ(s.w.message_boxes.shown.size(), 1u);
    EXPECT_EQ(s.w.message_boxes.shown[0].text, "You must enter a valid e-mail address");
    EXPECT_EQ(s.w.message_boxes.shown[0].title, "Invalid E-Mail Address");
    EXPECT_THAT(s.w.settings_store.writes, IsEmpty());
    EXPECT_EQ(s.hidden, 0);
  }
}

TEST(AccountSetupTest, LineBreaksAndControlCharactersInWhatReachesAHeaderAreRefused) {
  // spoil changes one box of a complete form; text and title are those of the message that must
  // follow.
  struct Case {
    void (*spoil)(SetupFields&);
    const char* text;
    // A carriage return and line feed inside the name would end the header line and begin a new
    // one, here a Bcc. A tab and the delete character 7F are refused as well, and so is a line
    // feed at the very end of the addresses, which is not quietly trimmed.
    const char* title;
  } cases[] = {
      {[](SetupFields& f) { f.display_name = "Mary\r\nBcc: all@example.org"; },
       "The Display Name must not hold line breaks or other control characters.", "Invalid Display Name"},
      {[](SetupFields& f) { f.display_name = "Mary\tMajor"; },
       "The Display Name must not hold line breaks or other control characters.", "Invalid Display Name"},
      {[](SetupFields& f) { f.addresses = "mary@example.com\n"; },
       "Your e-mail addresses must not hold line breaks or other control characters.",
       "Invalid E-Mail Address"},
      {[](SetupFields& f) { f.addresses = "mary@example.com;\x7Fx@example.com"; },
       "Your e-mail addresses must not hold line breaks or other control characters.",
       "Invalid E-Mail Address"},
  };
  for (const Case& c : cases) {
    SetupWorld s;
    s.setup.fields = Complete();
    c.spoil(s.setup.fields);
    s.setup.Ok();
    ASSERT_EQ(s.w.message_boxes.shown.size(), 1u) << c.text;
    EXPECT_EQ(s.w.message_boxes.shown[0].text, c.text);
    EXPECT_EQ(s.w.message_boxes.shown[0].title, c.title);
    EXPECT_THAT(s.w.settings_store.writes, IsEmpty());
    EXPECT_EQ(s.hidden, 0);
  }
  // Non-ASCII names are no control characters.
  SetupWorld s;
  s.setup.fields = Complete();
  // These UTF-8 bytes are all C3 or lie between 80 and BF. Where char is signed they are negative,
  // so a plain comparison with the blank would take them for control characters.
  s.setup.fields.display_name = "J\xC3\xB6rg M\xC3\xBCller";
  s.setup.Ok();
  EXPECT_EQ(s.Stored("MDN"), "J\xC3\xB6rg M\xC3\xBCller");
}

// OK asks only whether an "@" is there: "@" alone, with no name and no domain, is saved and closes
// the window.
TEST(AccountSetupTest, OnlyTheAtIsTestedOnOk) {
  for (const char* addresses : {"@", "mary@"}) {
    SCOPED_TRACE(addresses);
    SetupWorld s;
    s.setup.fields = Complete();
    s.setup.fields.addresses = addresses;
    s.setup.Ok();
    EXPECT_EQ(s.Stored("ADR"), addresses);
    EXPECT_EQ(s.hidden, 1);
  }
}

// One required box: clear empties it, key is the setting it is saved under, and text and title are
// the expected message.
struct RequiredBoxRow {
  std::string name;
  void (*clear)(SetupFields&);
  const char* key;
  const char* text;
  const char* title;
};
void PrintTo(const RequiredBoxRow& row, std::ostream* out) { *out << row.name; }

class AccountSetupRequiredBoxTest : public ::testing::TestWithParam<RequiredBoxRow> {};

TEST_P(AccountSetupRequiredBoxTest, EmptyIsSaidAndSkippedAndTheRestIsSaved) {
  const RequiredBoxRow& c = GetParam();
  SetupWorld s;
  // An earlier value shows that an empty box leaves its setting alone instead of storing an empty
  // text over it.
  s.w.settings_store.values[c.key] = "earlier";
  s.setup.fields = Complete();
  c.clear(s.setup.fields);
  s.setup.Ok();
  ASSERT_EQ(s.w.message_boxes.shown.size(), 1u) << c.key;
  EXPECT_EQ(s.w.message_boxes.shown[0].text, c.text);
  EXPECT_EQ(s.w.message_boxes.shown[0].title, c.title);
  EXPECT_EQ(s.Stored(c.key), "earlier") << "not written";
  // QSA and LNM are written after the boxes, so finding them shows that saving went on past the
  // empty one.
  EXPECT_EQ(s.Stored("QSA"), "0");
  EXPECT_EQ(s.Stored("LNM"), "log.txt");
  // Unlike a bad address, an empty required box does not keep the window open.
  EXPECT_EQ(s.hidden, 1) << "the window closes";
}

// The lambdas capture nothing, so they convert to the plain function pointer the row holds.
INSTANTIATE_TEST_SUITE_P(
    OnOk, AccountSetupRequiredBoxTest,
    ::testing::Values(RequiredBoxRow{"display name", [](SetupFields& f) { f.display_name.clear(); }, "MDN",
                                     "You must enter a Display Name.", "Display Name Required"},
                      RequiredBoxRow{"user name", [](SetupFields& f) { f.user_name.clear(); }, "MBU",
                                     "You must enter a Username.", "Username Required"},
                      RequiredBoxRow{"server", [](SetupFields& f) { f.server.clear(); }, "SVR",
                                     "You must enter a Mail Server.", "Mail Server Required"}),
    testing_support::NamedByRow{});

TEST(AccountSetupTest, AllRequiredBoxesEmptyAreSaidInOrder) {
  SetupWorld s;
  // The address has an "@" so that OK gets past its first check and reaches the required boxes.
  s.setup.fields.addresses = "a@example.com";
  s.setup.fields.user_name.clear();
  s.setup.Ok();
  EXPECT_THAT(s.w.message_boxes.Texts(), ElementsAre("You must enter a Display Name.", "You must enter a Username.",
                                                     "You must enter a Mail Server."));
}

TEST(AccountSetupTest, ASecondOkKeepsThePersonalKey) {
  SetupWorld s;
  s.setup.fields = Complete();
  s.setup.Ok();
  const std::string key = s.Stored("PKEY");
  // Without this check two "<not stored>" markers would compare equal below and the test would
  // pass with no key at all.
  ASSERT_EQ(key.size(), 32u);
  s.setup.fields.server = "other.example.com";
  s.setup.Ok();
  EXPECT_EQ(s.Stored("PKEY"), key);
  // The count shows that the second OK asked for no GUID, which equal texts alone would not prove.
  EXPECT_EQ(s.w.guids.Calls("NewGuid"), 1);
}

TEST(AccountSetupTest, FailedWritesArePassedOver) {
  SetupWorld s;
  // One failure is among the boxes and one among the file locations. SVR and LNM come after them
  // in the order of writing, so their values prove that each failure was passed over.
  s.w.settings_store.FailOn("Write MDN", "Access is denied.");
  s.w.settings_store.FailOn("Write USF", "Access is denied.");
  s.setup.fields = Complete();
  s.setup.Ok();
  EXPECT_EQ(s.Stored("SVR"), "smtp.example.com:587");
  EXPECT_EQ(s.Stored("LNM"), "log.txt");
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
  EXPECT_EQ(s.hidden, 1);
}

TEST(AccountSetupTest, AFirstRunSetupEndsWithTheCompletionBoxAndQuitsTheHost) {
  SetupWorld s;
  s.w.ctx.StartedForSetup = true;
  s.setup.fields = Complete();
  s.setup.fields.display_name.clear();  // still completes
  // Starts as true so that the test fails if no box is ever shown. The hook runs for each box, so
  // what counts in the end is the state when the last one, the completion box, opened.
  bool quit_before_box = true;
  s.w.message_boxes.on_show = [&](const MessageBoxRequest&) { quit_before_box = s.w.app->quit_called; };
  s.setup.Ok();
  ASSERT_EQ(s.w.message_boxes.shown.size(), 2u);
  // Box 0 is the message about the missing display name, so the completion box is the second.
  const MessageBoxRequest& done = s.w.message_boxes.shown[1];
  EXPECT_EQ(done.title, "Quellbox Setup Complete");
  EXPECT_EQ(done.text,
            "Your settings have been registered.\r\n\r\n"
            "You can optionally import addresses from your Outlook Contacts and from messages in your Sent Items "
            "folder. The Import button is located in the Quellbox White List Manager.\r\n\r\n"
            "Outlook needs to close now to activate the new settings. When you open Outlook again, Quellbox will "
            "become active.");
  EXPECT_EQ(done.buttons, MessageButtons::kOk);
  EXPECT_FALSE(quit_before_box);
  EXPECT_TRUE(s.w.app->quit_called);
  // In a first-run setup the hide callback runs twice, against once for an ordinary OK.
  EXPECT_EQ(s.hidden, 2);
}

TEST(AccountSetupTest, CancelSavesNothing) {
  SetupWorld s;
  // Set so that the test also covers a cancelled first run, which must not quit the host.
  s.w.ctx.StartedForSetup = true;
  s.setup.fields = Complete();
  s.setup.Cancel();
  EXPECT_THAT(s.w.settings_store.writes, IsEmpty());
  EXPECT_EQ(s.hidden, 1);
  EXPECT_FALSE(s.w.app->quit_called);
  EXPECT_EQ(s.setup.fields.server, "smtp.example.com:587") << "the boxes keep their contents";
}

}  // namespace
}  // namespace qb
