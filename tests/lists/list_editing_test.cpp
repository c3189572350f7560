/*
 * Tests the operations that change the white and black list files on request: adding or moving an
 * entry, purging or removing one, and opening a list in an editor. The list tests put a file in
 * place under the fake account's paths, call the operation, then compare the whole file text, so
 * line ends and the header count as much as the entries. The editor tests mostly look at what the
 * fake process launcher recorded; one starts a real program instead. What the list lookups answer
 * after a move is checked too, since both sides must agree on what counts as the same entry.
 */
#include "lists/list_editing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/system.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/support/test_names.h"

namespace qb {
namespace {

using fakes::FakeWorld;

constexpr const char* kBlackHeader = "03/14/2003\r\nBLACK LIST CREATED.\r\n============================\r\n";

// A list that cannot be read comes back as "<missing>", so a comparison fails with a readable
// message instead of stopping at an error value.
std::string Read(const std::string& path) { return files::ReadAll(path).ValueOr("<missing>"); }

class ListEditingTest : public ::testing::Test {
 protected:
  void SetUp() override { w.SetUpAccount(); }
  // Returns void because ASSERT_TRUE needs that. A failed write ends only this helper; the calling
  // test goes on.
  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(files::ReplaceAtomically(path, text));
  }
  const std::string& white() const { return w.ctx.Settings.white_list_file; }
  const std::string& black() const { return w.ctx.Settings.black_list_file; }
  FakeWorld w;
  // Must stay below w: members are constructed in the order of declaration, and this one takes
  // w.ctx.
  ListMgr mgr{w.ctx};
};

TEST_F(ListEditingTest, AddAppendsOnlyAcceptableNewEntries) {
  Write(white(), "Bob@Example.com\r\n");
  struct Case {
    const char* entry;
    bool added;
  };
  const Case cases[] = {
      {"bob@example.com", false},  // present in other capitals
      {"BOB@EXAMPLE.COM", false},
      {"ob@example.com", true},    // no longer taken for present inside a longer entry
      {"carol@example.org", true},
      {"*.example.net", true},
      {"*.EXAMPLE.net", false},
      {"example.net", false},      // neither an address nor a domain rule
      {"", false},
      {"dave@example.org\r\n*.gmail.com", false},
  };
  // The rows run in order against one growing file, so their order matters: "*.EXAMPLE.net" is
  // refused only because the row before it has added "*.example.net".
  for (const auto& c : cases) EXPECT_EQ(mgr.AddToList(c.entry, ListKind::kWhite, AddMode::kAdd), c.added) << c.entry;
  // The old line keeps its capitals, and the three accepted entries follow in the order of the
  // calls.
  EXPECT_EQ(Read(white()), "Bob@Example.com\r\nob@example.com\r\ncarol@example.org\r\n*.example.net\r\n");
  EXPECT_FALSE(files::Exists(black()));
  // The address is new and well formed, so the refusal comes from the list kind alone.
  EXPECT_FALSE(mgr.AddToList("eve@example.org", static_cast<ListKind>(0), AddMode::kAdd));
}

// An addition writes nothing but the entry. The header appears only when a lookup creates the
// list.
TEST_F(ListEditingTest, AddToAMissingListCreatesItWithoutHeader) {
  EXPECT_TRUE(mgr.AddToList("bob@example.com", ListKind::kBlack, AddMode::kAdd));
  EXPECT_EQ(Read(black()), "bob@example.com\r\n");
}

// The first three entry lines go, whether bare, in other capitals or inside a name with angle
// brackets. The last two stay: an "x" stands before the address in one, and an "m" follows ".com"
// in the other.
TEST_F(ListEditingTest, AMoveTakesTheEntryFromTheOtherListInAnyCapitals) {
  Write(black(), std::string(kBlackHeader) +
                     "BOB@example.com\r\n"
                     "bob@example.com\r\n"
                     "Bob Smith <bob@Example.com>\n"
                     "xbob@example.com\r\n"
                     "bob@example.community\r\n");
  ASSERT_TRUE(mgr.AddToList("bob@example.com", ListKind::kWhite, AddMode::kMove));
  EXPECT_EQ(Read(white()), "bob@example.com\r\n");
  EXPECT_EQ(Read(black()), std::string(kBlackHeader) + "xbob@example.com\r\nbob@example.community\r\n");
  // The black list no longer wins over the white list.
  w.ctx.SenderAddress = "bob@example.com";
  EXPECT_FALSE(CheckTwitList(w.ctx));
  EXPECT_TRUE(CheckWhiteList(w.ctx).value());
}

// A folder at the black list's path can be neither read nor replaced as a file, which makes the
// second half of the move fail.
TEST_F(ListEditingTest, AMoveWhoseOtherListCannotBeRewrittenIsReported) {
  std::filesystem::create_directory(black());
  EXPECT_FALSE(mgr.AddToList("bob@example.com", ListKind::kWhite, AddMode::kMove));
  // The entry was added before the removal failed and is not taken back, so false does not mean
  // that nothing changed.
  EXPECT_EQ(Read(white()), "bob@example.com\r\n");
  // Without another list there is nothing to take away.
  std::filesystem::remove(black());
  std::filesystem::remove(white());
  EXPECT_TRUE(mgr.AddToList("carol@example.com", ListKind::kBlack, AddMode::kMove));
  EXPECT_FALSE(files::Exists(white()));
}

// Purging from a missing list reports false and does not create the file. A purge that succeeds
// rewrites the remaining lines with CR LF, even where they ended in LF alone.
TEST_F(ListEditingTest, PurgeAddress) {
  EXPECT_FALSE(mgr.PurgeAddress("bob@example.com", black()));
  EXPECT_FALSE(files::Exists(black()));
  Write(black(), "ob@example.com\nbob@example.com\n");
  EXPECT_TRUE(mgr.PurgeAddress("ob@example.com", black()));
  EXPECT_EQ(Read(black()), "bob@example.com\r\n");
}

TEST_F(ListEditingTest, RemoveFromListDropsTheLinesHoldingTheEntry) {
  const std::string before = std::string(kBlackHeader) +
                             "bob@example.com\r\n"
                             "BOB@EXAMPLE.COM\r\n"
                             "ob@example.com\r\n"
                             "a@example.org, bob@example.com\r\n"
                             "*.example.com\r\n";
  Write(black(), before);
  // These three calls must leave the list as it is: an empty entry, a list name with a capital
  // letter, and a list that does not exist and must not be created.
  RemoveFromList(w.ctx, "", "black");
  RemoveFromList(w.ctx, "bob@example.com", "Black");
  RemoveFromList(w.ctx, "bob@example.com", "white");
  EXPECT_EQ(Read(black()), before);
  EXPECT_FALSE(files::Exists(white()));

  RemoveFromList(w.ctx, "Bob@Example.com", "black");
  EXPECT_EQ(Read(black()), std::string(kBlackHeader) + "ob@example.com\r\n*.example.com\r\n");
  RemoveFromList(w.ctx, "ob@example.com", "black");
  // This is only the beginning of "*.example.com", so that rule stays.
  RemoveFromList(w.ctx, "*.example.co", "black");
  EXPECT_EQ(Read(black()), std::string(kBlackHeader) + "*.example.com\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(black().c_str(), &st), 0);
  // The mask strips the file type bits. A rewritten list must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ListEditingTest, AListThatCannotBeRewrittenKeepsItsContent) {
  std::string before;
  // 200 lines give 4690 bytes, so even with one line taken out the new text is far above the 1024
  // set below.
  for (int i = 0; i < 200; ++i) before += "someone" + std::to_string(i) + "@example.com\r\n";
  Write(black(), before);
  {
    // The inner block ends the limit before the list is read back and the folder is searched.
    fakes::FileSizeLimit full_disk(1024);
    RemoveFromList(w.ctx, "someone7@example.com", "black");
    EXPECT_FALSE(mgr.PurgeAddress("someone8@example.com", black()));
  }
  EXPECT_EQ(Read(black()), before);
  int files_left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(w.ctx.Settings.lists_folder)) {
    ++files_left;
    EXPECT_EQ(entry.path().string(), black());  // no temporary file left behind
  }
  // Without this count, an empty folder would pass the loop above unnoticed.
  EXPECT_EQ(files_left, 1);
}

// The path of the list an editor is started on; the blank must survive.
const char* const kListToEdit = "Quellbox Files/my list.txt";

struct EditorRow {
  std::string name;
  bool on_terminal;
  const char* visual;
  const char* editor;
  /// The program and its arguments before the list's path.
  std::vector<std::string> argv;
};
// Found by GoogleTest through the argument's namespace; without it, a failure would show the row
// as raw bytes.
void PrintTo(const EditorRow& row, std::ostream* out) { *out << row.name; }

class ListEditorTest : public ::testing::TestWithParam<EditorRow> {};

TEST_P(ListEditorTest, OpenInEditorStartsTheEditorTheUserChose) {
  const EditorRow& c = GetParam();
  FakeWorld world;
  const std::string path = world.Home(kListToEdit);
  world.environment.on_terminal = c.on_terminal;
  world.environment.variables["VISUAL"] = c.visual;
  world.environment.variables["EDITOR"] = c.editor;
  // Not zero, to show that the editor's exit code is handed on as a value and not turned into a
  // failed result.
  world.processes.exit_code = 7;
  const auto code = OpenInEditor(world.ctx, path);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 7);
  ASSERT_EQ(world.processes.started.size(), 1u);
  std::vector<std::string> argv = c.argv;
  argv.push_back(path);
  // The variable "emacs -nw" is split into two arguments, while the path stays one argument in
  // spite of its blanks.
  EXPECT_EQ(world.processes.started[0], argv);
  EXPECT_EQ(world.processes.limits[0], std::chrono::milliseconds(5000));
}

// VISUAL goes before EDITOR, and a value that is empty or only a blank counts as not set. Without
// a terminal both are passed over for xdg-open.
INSTANTIATE_TEST_SUITE_P(
    EditorChoice, ListEditorTest,
    ::testing::Values(EditorRow{"VISUAL on a terminal", true, "emacs -nw", "vi", {"emacs", "-nw"}},
                      EditorRow{"EDITOR on a terminal", true, "", "vi", {"vi"}},
                      EditorRow{"blank VISUAL and no EDITOR", true, " ", "", {"xdg-open"}},
                      EditorRow{"no terminal", false, "emacs", "vi", {"xdg-open"}}),
    testing_support::NamedByRow{});

TEST_F(ListEditingTest, OpenInEditorReportsAnEditorThatCannotStart) {
  FakeWorld world;
  world.processes.FailOn("RunAndWait", "Cannot start xdg-open: No such file or directory");
  EXPECT_EQ(OpenInEditor(world.ctx, world.Home(kListToEdit)).description(),
            "Cannot start xdg-open: No such file or directory");
}

TEST_F(ListEditingTest, OpenInEditorPassesThePathWholeToARealProgram) {
  SystemProcessLauncher launcher;
  // The fixture's services are reused except for the launcher, which starts real processes here.
  Context ctx(Services{w.settings_store, w.clock, w.environment, w.message_boxes, w.mail_sender, launcher,
                       w.guids, w.messaging, w.safe_items, w.ctx.services.windows, w.keyed_hash});
  // A shell would split this name at the blanks and the semicolon and run the touch command.
  const std::string path = w.Home("my list; $(touch pwned).txt");
  Write(path, "x");
  w.environment.on_terminal = true;
  // "test -f" ends with 0 if its argument names an existing file and with 1 if not, so the exit
  // code tells whether the path arrived whole.
  w.environment.variables["VISUAL"] = "test -f";
  EXPECT_EQ(OpenInEditor(ctx, path).value(), 0);
  EXPECT_EQ(OpenInEditor(ctx, path + ".missing").value(), 1);
  EXPECT_FALSE(files::Exists("pwned"));
}

}  // namespace
}  // namespace qb
