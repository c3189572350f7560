/*
 * Checks how settings travel from the store into the context, and how file locations, identifiers
 * and the personal key are made and written back. Each test that needs a world prepares a fake one
 * with stored values or planned failures, calls one of the functions, and looks at the context,
 * the recorded writes, the message boxes or the folders on disk. A rule that runs through many of
 * them is that one failed read, write or folder does not stop the work that follows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/linux/system.h"
#include "platform/text_files.h"
#include "settings/file_locations.h"
#include "settings/new_id.h"
#include "settings/personal_key.h"
#include "settings/settings.h"
#include "settings/settings_names.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Kept in the order GetSettings reads them, since a key's place, counted from 1, is the number in
// its error message: PKEY is 1, ADR is 3 and QSA is 13. USF is left out because it is read last
// and its failure is not reported.
const char* const kNumberedKeys[] = {"PKEY", "MDN", "ADR", "MBU", "SVR", "WLP", "BLP",
                                     "LFP",  "PLP", "LSP", "LGP", "LNM", "QSA"};

// "NONE" stands for a key that is not in the store; a key stored with an empty text reads back as
// that text.
TEST(ReadSettingTest, AKeyNeverStoredReadsNone) {
  FakeWorld w;
  EXPECT_EQ(ReadSetting(w.ctx, "PKEY").value(), "NONE");
  ASSERT_TRUE(WriteSetting(w.ctx, "PKEY", ""));
  EXPECT_EQ(ReadSetting(w.ctx, "PKEY").value(), "");
}

TEST(GetSettingsTest, ReadsTheKeysInOrderThenTheUserFolder) {
  FakeWorld w;
  GetSettings(w.ctx);
  // The journal must match this list exactly, so an extra, missing or moved read fails the test.
  std::vector<std::string> expected;
  for (const char* key : kNumberedKeys) expected.push_back(std::string("Settings.Read ") + key);
  expected.push_back("Settings.Read USF");
  EXPECT_THAT(w.journal.Matching("Settings.Read"), ElementsAreArray(expected));
  // An empty store loads "NONE" everywhere and creates no folder.
  EXPECT_EQ(w.ctx.Settings.personal_key, "NONE");
  EXPECT_EQ(w.ctx.Settings.authorize_recipients, "NONE");
  EXPECT_EQ(w.ctx.Settings.user_files_folder, "NONE");
  // "NONE" must not be taken for a relative path, which would make a folder of that name in the
  // working directory.
  EXPECT_FALSE(files::Exists("NONE"));
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

// The parameter is the key's number, from 1.
class GetSettingsFailedReadTest : public ::testing::TestWithParam<int> {};

TEST_P(GetSettingsFailedReadTest, ShowsItsNumberAndTheLoadGoesOn) {
  const int n = GetParam();
  FakeWorld w;
  w.SetUpAccount();
  // Keys are numbered from 1 but the array from 0.
  const std::string key = kNumberedKeys[n - 1];
  w.settings_store.values[key] = "changed";
  // QSA is the last numbered key, so a new value arriving there proves that the load went on after
  // any earlier failure. When QSA is the failing key itself, there is nothing after it to look at.
  w.settings_store.values["QSA"] = "0";
  w.settings_store.FailOn("Read " + key, "Access is denied.");
  GetSettings(w.ctx);

  ASSERT_EQ(w.message_boxes.shown.size(), 1u) << key;
  EXPECT_EQ(w.message_boxes.shown[0].text, "Error " + std::to_string(n) + ": (GetSettings)Access is denied.");
  EXPECT_EQ(w.message_boxes.shown[0].title, "Quellbox");
  EXPECT_EQ(w.message_boxes.shown[0].buttons, MessageButtons::kOk);
  // The keys after the failed one are still loaded.
  if (key != "QSA") {
    EXPECT_EQ(w.ctx.Settings.authorize_recipients, "0") << key;
  }
}

// Range leaves out its end, so Range(1, 14) gives 1 to 13, one test for each key. The names come
// out as "1_PKEY" or "3_ADR".
INSTANTIATE_TEST_SUITE_P(Keys, GetSettingsFailedReadTest,
                         ::testing::Range(1, 1 + static_cast<int>(std::size(kNumberedKeys))),
                         [](const ::testing::TestParamInfo<int>& key) {
                           return std::to_string(key.param) + "_" + kNumberedKeys[key.param - 1];
                         });

TEST(GetSettingsTest, AFailedReadKeepsTheValueTheKeyHeld) {
  FakeWorld w;
  w.SetUpAccount("me@example.com");
  // The store now differs from what the context holds. Since the read fails, the context must keep
  // the address loaded before.
  w.settings_store.values["ADR"] = "other@example.com";
  w.settings_store.FailOn("Read ADR", "x");
  GetSettings(w.ctx);
  EXPECT_EQ(w.ctx.Settings.own_addresses, "me@example.com");
}

TEST(GetSettingsTest, AFailedUserFolderReadIsNotReported) {
  FakeWorld w;
  w.settings_store.FailOn("Read USF", "Access is denied.");
  GetSettings(w.ctx);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST(GetSettingsTest, CreatesTheThreeFoldersPrivately) {
  FakeWorld w;
  w.SetUpAccount();
  for (const auto& folder :
       {w.ctx.Settings.user_files_folder, w.ctx.Settings.lists_folder, w.ctx.Settings.logs_folder}) {
    SCOPED_TRACE(folder);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps only the permission bits; 0700 lets the owner in and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Only folders: the list and log files come with their first use.
  EXPECT_FALSE(files::Exists(w.ctx.Settings.white_list_file));
  EXPECT_FALSE(files::Exists(w.ctx.Settings.activity_log_file));
  EXPECT_FALSE(files::Exists(w.ctx.Settings.process_log_file));
}

TEST(GetSettingsTest, WithoutAListsFolderOnlyTheUserFolderIsCreated) {
  FakeWorld w;
  w.SetUpAccount();
  FakeWorld fresh;
  // The second world takes over the stored values but has its own home folder. The copied paths
  // still point into the first world's home, so USF is set anew in the loop.
  fresh.settings_store.values = w.settings_store.values;
  // Both a key that was never stored and one stored empty count as no lists folder.
  for (const char* unset : {"NONE", ""}) {
    SCOPED_TRACE(unset);
    fresh.settings_store.values["USF"] = fresh.Home("Quellbox_Files");
    fresh.settings_store.values["LSP"] = unset;
    // Removes what the pass before created, so that the folder found below was made by this pass.
    std::filesystem::remove_all(fresh.Home("Quellbox_Files"));
    GetSettings(fresh.ctx);
    EXPECT_TRUE(files::IsFolder(fresh.Home("Quellbox_Files")));
    EXPECT_FALSE(files::Exists(fresh.Home("Quellbox_Files/Lists")));
    EXPECT_FALSE(files::Exists(fresh.Home("Quellbox_Files/Logs")));
  }
}

TEST(GetSettingsTest, AFolderThatCannotBeMadeIsPassedOverSilently) {
  FakeWorld w;
  w.SetUpAccount();
  std::filesystem::remove_all(w.Home("Quellbox_Files"));
  // A file under the folder's name makes creating the folder impossible. It must still be a file
  // afterwards: it is neither replaced nor reported.
  ASSERT_TRUE(files::Append(w.Home("Quellbox_Files"), "a file where the folder must go",
                            files::IfMissing::kCreate));
  GetSettings(w.ctx);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
  EXPECT_TRUE(files::IsFile(w.Home("Quellbox_Files")));
}

TEST(FileLocationsTest, DerivedFromTheHomeFolderOfThisMoment) {
  FakeWorld w;
  w.environment.variables["HOME"] = "/home/mary";
  WriteFileLocations(w.ctx);
  // PLD is the one entry that is neither a path nor a file name; it is written as the fixed text
  // "2", between the process log and the logs folder.
  EXPECT_THAT(w.settings_store.writes,
              ElementsAre(std::pair<std::string, std::string>{"USF", "/home/mary/Quellbox_Files"},
                          std::pair<std::string, std::string>{"LSP", "/home/mary/Quellbox_Files/Lists"},
                          std::pair<std::string, std::string>{"WLP", "/home/mary/Quellbox_Files/Lists/whitelist.txt"},
                          std::pair<std::string, std::string>{"BLP", "/home/mary/Quellbox_Files/Lists/blacklist.txt"},
                          std::pair<std::string, std::string>{"LFP", "/home/mary/Quellbox_Files/Logs/log.txt"},
                          std::pair<std::string, std::string>{"PLP", "/home/mary/Quellbox_Files/Logs/processed.dat"},
                          std::pair<std::string, std::string>{"PLD", "2"},
                          std::pair<std::string, std::string>{"LGP", "/home/mary/Quellbox_Files/Logs"},
                          std::pair<std::string, std::string>{"LNM", "log.txt"}));

  // A later save rewrites every path from the home folder of that moment.
  w.environment.variables["HOME"] = "/srv/mary";
  // Written again under another home folder, to show that no path is remembered from the first
  // call.
  WriteFileLocations(w.ctx);
  EXPECT_EQ(w.settings_store.values["LFP"], "/srv/mary/Quellbox_Files/Logs/log.txt");
}

TEST(FileLocationsTest, AFailedWriteDoesNotStopTheOthers) {
  FakeWorld w;
  w.settings_store.FailOn("Write WLP", "Access is denied.");
  WriteFileLocations(w.ctx);
  // Nine locations are written in a full save; the refused WLP leaves eight, since a failed write
  // is not recorded.
  EXPECT_EQ(w.settings_store.writes.size(), 8u);
  EXPECT_EQ(w.settings_store.values.count("WLP"), 0u);
  EXPECT_EQ(w.settings_store.values.count("LNM"), 1u);
}

TEST(FileLocationsTest, WithoutHOMEThePasswordDatabaseHomeIsUsed) {
  FakeWorld w;
  // With the variable gone, the fake environment answers with its fallback home.
  w.environment.variables.erase("HOME");
  w.environment.fallback_home = "/home/fromdb";
  WriteFileLocations(w.ctx);
  EXPECT_EQ(w.settings_store.values["USF"], "/home/fromdb/Quellbox_Files");
}

TEST(NewIdTest, TextIsTheGuidsUsualFormWithoutBracesOrHyphens) {
  Guid g;
  // The small values check that leading zeros are kept: 0x00E5 must give "00E5" and the byte 0x07
  // must give "07", or the text would fall short of 32 digits.
  g.data1 = 0x0A1B2C3D;
  g.data2 = 0x00E5;
  g.data3 = 0x4F06;
  g.data4 = {0x07, 0x08, 0xA9, 0xBA, 0x0C, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(NEWID::Text(g), "0A1B2C3D00E54F060708A9BA0CDDEEFF");
  EXPECT_EQ(NEWID::Text(Guid{}), std::string(32, '0'));
}

TEST(NewIdTest, AFailedGenerationKeepsTheValue) {
  fakes::FakeGuidSource source;
  NEWID id(source);
  // The first failure comes before any identifier was made, the second after one was. Each time
  // Generate must leave Value as it found it.
  source.FailOnce("NewGuid", "no entropy");
  id.Generate();
  EXPECT_EQ(id.Value(), "");
  id.Generate();
  const std::string made = id.Value();
  EXPECT_EQ(made.size(), 32u);
  source.FailOnce("NewGuid", "no entropy");
  id.Generate();
  EXPECT_EQ(id.Value(), made);
}

TEST(PersonalKeyTest, MadeOnceFromTheSystemsRandomSourceAndKept) {
  FakeWorld w;
  SystemGuidSource real;
  // A second context that shares the fake services except for the GUIDs, which come from the
  // system. Keys are therefore random, and the test can check only their form and whether they
  // change.
  Context ctx(Services{w.settings_store, w.clock, w.environment, w.message_boxes, w.mail_sender, w.processes,
                       real, w.messaging, w.safe_items, w.ctx.services.windows, w.keyed_hash});
  ctx.Settings.personal_key = "NONE";
  CreatePersonalKeyIfMissing(ctx);
  const std::string key = ctx.Settings.personal_key;
  EXPECT_THAT(key, MatchesRegex("[0-9A-F]{32}"));
  EXPECT_EQ(w.settings_store.values["PKEY"], key);

  CreatePersonalKeyIfMissing(ctx);  // a second save
  EXPECT_EQ(ctx.Settings.personal_key, key);
  // One write in total: the second call found a key and did not store it again.
  EXPECT_EQ(w.settings_store.writes.size(), 1u);

  ctx.Settings.personal_key = "";  // empty means missing too
  CreatePersonalKeyIfMissing(ctx);
  EXPECT_THAT(ctx.Settings.personal_key, MatchesRegex("[0-9A-F]{32}"));
  EXPECT_NE(ctx.Settings.personal_key, key);
}

TEST(PersonalKeyTest, WithoutRandomnessAnEmptyKeyIsStored) {
  FakeWorld w;
  w.ctx.Settings.personal_key = "NONE";
  w.guids.FailOn("NewGuid", "no entropy");
  // When no GUID can be made, the "NONE" mark is still replaced, and context and store end up with
  // the same text.
  CreatePersonalKeyIfMissing(w.ctx);
  EXPECT_EQ(w.ctx.Settings.personal_key, "");
  EXPECT_EQ(w.settings_store.values["PKEY"], "");
}

}  // namespace
}  // namespace qb
