// The list managers' logic on real list files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_names.h"
#include "tests/ui/window_world.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uitest::WindowWorld;

// Drives the list windows' logic through the methods a user's clicks would reach, with list files
// that WindowWorld puts on disk. Results are read back in three places: the fields a window would
// display, the text of the files afterwards, and the boxes recorded in ww.w.message_boxes.shown.
// Each test builds its own world, so no list or box carries over. The loading and refused-move
// cases are tables whose rows also name the tests. Where windows hand over to each other, lambdas
// are queued per form in actions, one for each time it is shown, and ww.runs holds the order of
// showing.
struct LoadRow {
  std::string name;
  ListKind kind;
  const char* text;  // nullptr: no file
  std::vector<std::string> entries;
  const char* count;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadRow. Failure messages then print the row's name.
void PrintTo(const LoadRow& row, std::ostream* out) { *out << row.name; }

// Holds no state: the test body builds its world itself, because the row decides whether a list
// file exists at all.
class ListManagerLoadTest : public ::testing::TestWithParam<LoadRow> {};

// The count label leaves out the blank entry that a load appends: three lines give four entries
// and a label that says 3. An empty file still gets the blank entry, while a missing file gives no
// entries at all.
TEST_P(ListManagerLoadTest, LoadlistCountsTheLinesAndAddsOneBlankEntry) {
  const LoadRow& c = GetParam();
  WindowWorld ww;
  ListManager& list = ww.set.List(c.kind);
  // An empty text still creates a file, and nullptr leaves it absent. This is what separates the
  // "empty black list" row from the "no black list" row, which expect different entries and
  // labels.
  if (c.text) ww.Write(list.path(), c.text);
  list.Loadlist();
  EXPECT_EQ(list.entries, c.entries) << (c.text ? c.text : "(missing)");
  EXPECT_EQ(list.count_label, c.count);
  // Holds for the rows without a file too: a missing list is a normal state and raises no box.
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListManagerLoadTest,
    ::testing::Values(LoadRow{"black list of three",
                              ListKind::kBlack,
                              "a@spam.example\r\n*.junk.example\r\nb@spam.example\r\n",
                              {"a@spam.example", "*.junk.example", "b@spam.example", " "},
                              "3 SPAM Senders Listed"},
                      LoadRow{"empty black list", ListKind::kBlack, "", {" "}, "0 SPAM Senders Listed"},
                      LoadRow{"no black list", ListKind::kBlack, nullptr, {}, "No SPAM Senders Listed."},
                      LoadRow{"no white list", ListKind::kWhite, nullptr, {}, "0 Authorized Senders Listed"},
                      // Empty lines are entries; LF-only files and a last line
                      // without a line end read the same.
                      LoadRow{"white list with an empty line, LF ends and no last line end",
                              ListKind::kWhite,
                              "x@ok.example\n\nlast@ok.example",
                              {"x@ok.example", "", "last@ok.example", " "},
                              "3 Authorized Senders Listed"}),
    testing_support::NamedByRow{});

// Neither Loadlist nor EnsureCreated is called here, so the captions have to be in place as soon
// as the managers are constructed.
TEST(ListManagerTest, TheCountLabelShowsItsCaptionUntilTheFirstLoad) {
  WindowWorld ww;
  EXPECT_EQ(ww.set.black_list.count_label, "SPAM Senders");
  EXPECT_EQ(ww.set.white_list.count_label, "Authorized Senders");
}

// A path that exists but is no regular file is an error, unlike a missing file. The failed load
// reports itself in one box and leaves the count label alone.
TEST(ListManagerTest, AListThatCannotBeOpenedShowsError2AndKeepsNoCount) {
  // A folder, and a FIFO (opening it must not wait), where the file should be.
  for (const bool fifo : {false, true}) {
    WindowWorld ww;
    ListManager& list = ww.set.white_list;
    // With no file yet, this load sets the label to "0 Authorized Senders Listed", the text that
    // must survive the failing load below.
    list.Loadlist();
    ::unlink(list.path().c_str());
    if (fifo) {
      // No process holds the write end, so a plain blocking open for reading would hang the test
      // here instead of failing it.
      ASSERT_EQ(::mkfifo(list.path().c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(files::CreateFolder(list.path()).ok());
    }
    list.Loadlist();
    // Stops the test before the [0] accesses below when no box was recorded.
    ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
    EXPECT_EQ(ww.w.message_boxes.shown[0].text,
              "Error 2 loading White List: Cannot open " + list.path() + ": it is not a regular file");
    EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Quellbox");
    // Not even the blank entry is added, although an empty but readable file would get one.
    EXPECT_THAT(list.entries, IsEmpty());
    EXPECT_EQ(list.count_label, "0 Authorized Senders Listed") << "the label of the last good load stays";
  }
}

// Creation resets what was put into the fields before it, so text meant for the add box has to be
// set after EnsureCreated.
TEST(ListManagerTest, CreationEmptiesTheAddBoxAndFillsTheVersion) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  list.add_text = "typed before creation";
  list.EnsureCreated();
  EXPECT_EQ(list.add_text, "");
  EXPECT_EQ(list.version_label, "Version 1.7");
  EXPECT_EQ(list.calling_form, FormId::kNone);
}

// "spammer.example" has no @ and no leading "*.", so it is neither of the accepted forms.
TEST(ListManagerTest, AddRefusesTextsThatAreNeitherAddressesNorDomainRules) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  list.Loadlist();
  list.add_text = "spammer.example";
  list.Add();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Invalid Address");
  EXPECT_EQ(ww.w.message_boxes.shown[0].text,
            "Only properly formatted e-mail addresses should be added to the Black List.\r\n\r\n"
            "Example: jane.doe@example.com");
  // The refused text stays in the box with the focus on it, so it can be corrected. A duplicate
  // entry is treated differently: there the box is emptied.
  EXPECT_EQ(list.add_text, "spammer.example");
  EXPECT_TRUE(list.focus_add_box);
  // Also shows that Loadlist on a missing file does not create one.
  EXPECT_FALSE(files::Exists(list.path()));
}

// Both adds go to the same manager, so the second must append after the first. The test never
// reloads the list itself: the entries checked at the end come from the reload inside Add.
TEST(ListManagerTest, AddWritesAnAddressOrDomainRuleAsTypedAndReloads) {
  WindowWorld ww;
  ListManager& list = ww.set.white_list;
  list.Loadlist();
  for (const char* typed : {"Mixed.Case@Example.COM", "*.trusted.example"}) {
    SCOPED_TRACE(typed);
    list.add_text = typed;
    list.Add();
    EXPECT_EQ(list.status, "Address Added Successfully.");
    EXPECT_EQ(list.add_text, "");
  }
  // Letter case is kept in the file, and each entry is closed with \r\n, even though the file did
  // not exist before the first add.
  EXPECT_EQ(ww.Read(list.path()), "Mixed.Case@Example.COM\r\n*.trusted.example\r\n");
  EXPECT_THAT(list.entries, ElementsAre("Mixed.Case@Example.COM", "*.trusted.example", " "));
  EXPECT_EQ(list.count_label, "2 Authorized Senders Listed");
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
}

TEST(ListManagerTest, AnEntryAlreadyListedIsRefusedAndTheAddBoxEmptied) {
  WindowWorld ww;
  ListManager& list = ww.set.white_list;
  ww.Write(list.path(), "Friend <friend@example.com>\r\n");
  list.Loadlist();
  // A marker value: it shows that the refusal does not write the status, which a successful add
  // would overwrite.
  list.status = "earlier";
  list.add_text = "FRIEND@example.com";
  list.Add();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Already Listed");
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, "FRIEND@example.com is already listed.");
  EXPECT_EQ(list.add_text, "");
  EXPECT_TRUE(list.focus_add_box);
  EXPECT_EQ(list.status, "earlier");
  EXPECT_EQ(ww.Read(list.path()), "Friend <friend@example.com>\r\n");
}

TEST(ListManagerTest, AnEntryWithALineBreakIsNeverWritten) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  list.Loadlist();
  list.status = "";
  list.add_text = "a@spam.example\r\nfriend@example.com";
  list.Add();
  EXPECT_EQ(list.status, "") << "a failed add leaves the status label";
  EXPECT_EQ(list.add_text, "");
  EXPECT_FALSE(files::Exists(list.path()));
}

// An empty selection counts as none: it neither enables the buttons nor clears the status. A real
// entry does both.
TEST(ListManagerTest, SelectingAnEntryEnablesDeleteAndMove) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  // Puts the buttons into a known disabled state, so that enabling them can be seen below.
  list.DisableEntryButtons();
  list.status = "old news";
  list.Select("");
  EXPECT_FALSE(list.entry_buttons_enabled);
  EXPECT_EQ(list.status, "old news");
  list.Select("a@spam.example");
  EXPECT_TRUE(list.entry_buttons_enabled);
  EXPECT_EQ(list.status, "");
}

TEST(ListManagerTest, DeleteRemovesEveryLineHoldingTheEntryOnce) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  ww.Write(list.path(), "bob@spam.example\r\nBOB@spam.example, other@x.example\r\nalice@spam.example\r\n");
  list.Loadlist();
  list.Select("bob@spam.example");
  list.Delete();
  EXPECT_EQ(ww.Read(list.path()), "alice@spam.example\r\n");
  EXPECT_THAT(list.entries, ElementsAre("alice@spam.example", " "));
  EXPECT_EQ(list.selected, "") << "the reload drops the selection";
  // The buttons stay enabled although nothing is selected any more, so Delete has to cope with an
  // empty selection itself, as checked next.
  EXPECT_TRUE(list.entry_buttons_enabled);

  // The second press finds no selection.
  ww.Write(list.path(), "alice@spam.example\r\nbob@spam.example\r\n");
  list.Delete();
  EXPECT_EQ(ww.Read(list.path()), "alice@spam.example\r\nbob@spam.example\r\n");
}

// The blank entry is selectable but stands for no line. The file has a line of two spaces and
// uneven spacing around the semicolon, so both a trimmed match and a tidying rewrite would show up
// as a changed text.
TEST(ListManagerTest, DeletingTheBlankEntryTouchesNoLine) {
  WindowWorld ww;
  ListManager& list = ww.set.white_list;
  const std::string text = "a@x.example ;  b@y.example\r\n  \r\nc@z.example\r\n";
  ww.Write(list.path(), text);
  list.Loadlist();
  list.Select(" ");
  list.Delete();
  EXPECT_EQ(ww.Read(list.path()), text);
}

// The white list has no file at the start, so the move also has to create it. The source list is
// reloaded by Move itself, without a call from the test.
TEST(ListManagerTest, MoveTakesTheEntryToTheOtherList) {
  WindowWorld ww;
  ListManager& black = ww.set.black_list;
  ww.Write(black.path(), "pal@example.com\r\nspam@example.net\r\n");
  black.Loadlist();
  black.Select("pal@example.com");
  black.Move();
  EXPECT_EQ(ww.Read(ww.set.white_list.path()), "pal@example.com\r\n");
  EXPECT_EQ(ww.Read(black.path()), "spam@example.net\r\n");
  EXPECT_THAT(black.entries, ElementsAre("spam@example.net", " "));
  EXPECT_EQ(black.status, "pal@example.com has been moved to the White List.");
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
}

// One selection that the black list must refuse, with the exact text of the box it causes.
struct RefusedMoveRow {
  std::string name;
  const char* entry;
  const char* box;
};
// Has to stay beside RefusedMoveRow in this namespace for GoogleTest to find it.
void PrintTo(const RefusedMoveRow& row, std::ostream* out) { *out << row.name; }

class ListManagerRefusedMoveTest : public ::testing::TestWithParam<RefusedMoveRow> {};

// The address is on both lists from the start. A refused move must leave the source line where it
// is, or the entry would be lost from the list it was selected in.
TEST_P(ListManagerRefusedMoveTest, AMoveTheOtherListRefusesChangesNeitherFile) {
  const RefusedMoveRow& c = GetParam();
  WindowWorld ww;
  ListManager& white = ww.set.white_list;
  ww.Write(white.path(), "pal@example.com\r\n");
  ww.Write(ww.set.black_list.path(), "pal@example.com\r\n");
  white.Loadlist();
  white.Select(c.entry);
  white.Move();
  ASSERT_EQ(ww.w.message_boxes.shown.size(), 1u) << c.entry;
  EXPECT_EQ(ww.w.message_boxes.shown[0].text, c.box);
  EXPECT_EQ(ww.w.message_boxes.shown[0].title, "Quellbox");
  // A prompt to select again, not the "has been moved" text that a successful move leaves.
  EXPECT_EQ(white.status, "Select an address in the list.");
  EXPECT_EQ(ww.Read(white.path()), "pal@example.com\r\n");
  EXPECT_EQ(ww.Read(ww.set.black_list.path()), "pal@example.com\r\n");
}

// The box text is the entry followed by " is already listed on the Black List.". With the entry "
// " this gives two leading spaces, which the second row spells out.
INSTANTIATE_TEST_SUITE_P(
    WhiteToBlack, ListManagerRefusedMoveTest,
    ::testing::Values(RefusedMoveRow{"listed address", "pal@example.com",
                                     "pal@example.com is already listed on the Black List."},
                      RefusedMoveRow{"blank entry", " ", "  is already listed on the Black List."}),
    testing_support::NamedByRow{});

TEST(ListManagerTest, MoveWithoutSelectionDoesNothing) {
  WindowWorld ww;
  ww.set.white_list.Loadlist();
  ww.set.white_list.Move();
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
  EXPECT_FALSE(files::Exists(ww.set.black_list.path()));
}

// The list file's path is passed as an argument of its own after the program name. limits is read
// at the same index as started, so limits[0] is the time allowed for that start.
TEST(ListManagerTest, EditWithNotepadStartsTheEditorOnTheListFileAndWaitsFiveSeconds) {
  WindowWorld ww;
  ListManager& list = ww.set.black_list;
  list.Loadlist();
  list.EditWithNotepad();
  ASSERT_EQ(ww.w.processes.started.size(), 1u);
  EXPECT_THAT(ww.w.processes.started[0], ElementsAre("xdg-open", list.path()));
  EXPECT_EQ(ww.w.processes.limits[0], std::chrono::milliseconds(5000));

  // An editor that cannot be started leaves the window as it was.
  ww.w.processes.FailOn("RunAndWait", "No such file or directory");
  list.status = "as it was";
  list.EditWithNotepad();
  EXPECT_EQ(list.status, "as it was");
  EXPECT_THAT(ww.w.message_boxes.shown, IsEmpty());
}

// Help hides the list and returns to it, so the list is shown twice and needs two actions: the
// first opens the help, the second closes the list.
TEST(ListManagerTest, HelpHandsOverAndCloseOfTheHelpComesBack) {
  WindowWorld ww;
  ListManager& white = ww.set.white_list;
  ww.form(FormId::kWhiteList).actions = {[&] { white.Help(); }, [&] { white.Close(); }};
  ww.form(FormId::kHelp).actions = {[&] {
    EXPECT_EQ(ww.set.help.version_label, "Quellbox - Version 1.7");
    EXPECT_FALSE(ww.form(FormId::kWhiteList).Visible()) << "the list hid itself";
    ww.set.help.Close();
  }};
  // Returns only after the whole chain of windows has ended, so runs is complete on the next line.
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kWhiteList).ok());
  EXPECT_THAT(ww.runs, ElementsAre("white", "help", "white"));
  EXPECT_EQ(ww.set.help.calling_form, FormId::kWhiteList);
}

// The caller is kept while its window is shown again and dropped once that window has closed. A
// later showing without a caller then ends with Close and opens nothing else.
TEST(ListManagerTest, CloseReturnsToTheCallingWindowOnceAndThenForgetsIt) {
  WindowWorld ww;
  ListManager& black = ww.set.black_list;
  // 4 is the number of the log window.
  black.SetCallingForm(4);
  black.add_text = "half typed";
  ww.form(FormId::kBlackList).actions = {[&] { black.Close(); }};
  ww.form(FormId::kLog).actions = {[&] {
    EXPECT_EQ(black.calling_form, FormId::kLog) << "forgotten only when the caller closed again";
    ww.set.log.Close();
  }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kBlackList).ok());
  EXPECT_THAT(ww.runs, ElementsAre("black", "log"));
  EXPECT_EQ(black.calling_form, FormId::kNone);
  EXPECT_EQ(black.add_text, "") << "the black list's add box is emptied on Close";

  // The white list keeps its add box; without a caller Close only hides.
  ListManager& white = ww.set.white_list;
  white.add_text = "half typed";
  ww.form(FormId::kWhiteList).actions = {[&] { white.Close(); }};
  // Both halves share one world; without this the names from the first chain would still be in
  // runs.
  ww.runs.clear();
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kWhiteList).ok());
  EXPECT_THAT(ww.runs, ElementsAre("white"));
  EXPECT_EQ(white.add_text, "half typed");
}

// The order of the pairs matters. 0, 5 and -1 each follow an accepted number and expect its form
// to remain: 5 comes after 2, so kWhiteList stays. Reordering the table would change what those
// rows have to expect.
TEST(ListManagerTest, SetCallingFormTakesOnlyTheFourWindowNumbers) {
  WindowWorld ww;
  ListManager& list = ww.set.white_list;
  const std::pair<int, FormId> cases[] = {{1, FormId::kBlackList}, {0, FormId::kBlackList},
                                          {2, FormId::kWhiteList}, {5, FormId::kWhiteList},
                                          {3, FormId::kHelp},      {-1, FormId::kHelp},
                                          {4, FormId::kLog}};
  for (auto [number, expected] : cases) {
    list.SetCallingForm(number);
    EXPECT_EQ(list.calling_form, expected) << number;
  }
}

// Unlike Help, Import does not hide the list. The white list is therefore shown once and appears
// once in runs, and one action both opens the import and closes the list.
TEST(ListManagerTest, ImportShowsTheImportWindowOverTheWhiteList) {
  WindowWorld ww;
  ListManager& white = ww.set.white_list;
  ww.form(FormId::kWhiteList).actions = {[&] {
    white.Import();
    EXPECT_TRUE(ww.form(FormId::kWhiteList).Visible()) << "stays visible under the import window";
    white.Close();
  }};
  ww.form(FormId::kImport).actions = {[&] { ww.set.import.Close(); }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kWhiteList).ok());
  EXPECT_THAT(ww.runs, ElementsAre("white", "import"));
}

// No list window is shown here. Creating the white list is enough to open the import, and its
// first Loadlist does the creating. The second Loadlist finds the list created and opens nothing.
TEST(ListManagerTest, TheWhiteListCreatedDuringAFirstRunSetupOpensTheImport) {
  WindowWorld ww;
  ww.ctx.StartedForSetup = true;
  ww.form(FormId::kImport).actions = {[&] { ww.set.import.Close(); }};
  ww.set.black_list.EnsureCreated();
  EXPECT_THAT(ww.runs, IsEmpty()) << "only the white list imports";
  ww.set.white_list.Loadlist();
  EXPECT_THAT(ww.runs, ElementsAre("import"));
  ww.set.white_list.Loadlist();
  EXPECT_THAT(ww.runs, ElementsAre("import")) << "created once";
}

}  // namespace
}  // namespace qb
