// The window module as the program meets it: the commands that show no
// window start without Qt's widgets; the ones that do load the module, and
// say in one line when it is missing or broken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_files.h"
#include "tests/e2e/quellbox_user.h"

namespace qb::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr const char* kAnna = "1700000001.M1P1.mx.example.com";
constexpr const char* kAnnaMail =
    "From: Anna Berg <anna.berg@example.org>\r\nTo: Jane Doe <me@example.com>\r\nSubject: Lunch\r\n"
    "Date: Thu, 16 Mar 2023 09:00:00 +0000\r\nMessage-ID: <lunch@example.org>\r\n\r\nTomorrow?\r\n";

TEST(WindowModuleTest, OnlyTheCommandsThatShowWindowsLoadQtWidgets) {
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp("smtp.example.com");
  ASSERT_EQ(user.Run({"list", "white", "add", "anna.berg@example.org"}).status, 0);
  user.Deliver("new", kAnna, kAnnaMail);
  // The dynamic loader names on standard error every library it loads.
  user.SetVariable("LD_DEBUG", "libs");

  struct Case {
    std::vector<std::string> args;
    bool shows_windows;
  };
  // The desktop host and the setup window find no desktop here, but the
  // module is loaded before they look.
  const std::vector<Case> cases = {
      {{"run"}, false}, {{"list", "white"}, false}, {{"held"}, false}, {{}, true}, {{"setup"}, true},
  };
  for (const Case& c : cases) {
    const std::string command = c.args.empty() ? "(none)" : c.args[0];
    const Ran ran = user.Run(c.args);
    const std::string last_line = ran.err.substr(ran.err.rfind('\n', ran.err.size() - 2) + 1);
    EXPECT_EQ(ran.status, c.shows_windows ? 1 : 0) << command << ": " << last_line;
    EXPECT_THAT(ran.err, HasSubstr("libQt6Core.so")) << command << ": the loader said nothing";
    if (c.shows_windows) {
      EXPECT_THAT(ran.err, HasSubstr("libquellbox_windows.so")) << command;
      EXPECT_THAT(ran.err, HasSubstr("libQt6Widgets.so")) << command;
      EXPECT_THAT(ran.err, HasSubstr("needs the desktop")) << command;
    } else {
      EXPECT_THAT(ran.err, Not(HasSubstr("libQt6Widgets"))) << command;
      EXPECT_THAT(ran.err, Not(HasSubstr("libQt6Gui"))) << command;
      EXPECT_THAT(ran.err, Not(HasSubstr("libquellbox_windows"))) << command;
    }
  }
  // The run screened the white-listed message, which stayed.
  EXPECT_THAT(user.Names("Maildir/new"), ElementsAre(kAnna));
  EXPECT_THAT(user.Read("Quellbox_Files/Logs/processed.dat"), Not(IsEmpty()));
}

TEST(WindowModuleTest, AMissingOrBrokenModuleIsOneLineAndStatusOne) {
  // The program copied into an installed layout of its own, where the
  // window module is looked for beside it.
  QuellboxUser user;
  const std::string root = user.Home("install");
  const std::string program = root + "/bin/quellbox";
  const std::string module = root + "/bin/" + QB_WINDOW_MODULE_FROM_BINDIR;
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directories(std::filesystem::path(module).parent_path());
  std::filesystem::copy_file(QB_PROGRAM, program);
  user.UseProgram(program);
  user.SetVariable("QT_QPA_PLATFORM", "offscreen");

  struct Case {
    const char* what;
    const char* module_bytes;  // null: no module
    const char* why;
  };
  const Case cases[] = {
      {"missing", nullptr, "cannot open shared object file: No such file or directory"},
      {"not a library", "This is not a shared object, only text that lies where the window module should.\n",
       "invalid ELF header"},
  };
  for (const Case& c : cases) {
    if (c.module_bytes) {
      ASSERT_TRUE(files::ReplaceAtomically(module, c.module_bytes).ok());
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"setup"}}) {
      const Ran ran = user.Run(args);
      EXPECT_EQ(ran.status, 1) << c.what;
      EXPECT_THAT(ran.err, MatchesRegex("quellbox: cannot show windows: [^\n]*\n")) << c.what;
      EXPECT_THAT(ran.err, HasSubstr(std::filesystem::path(module).filename().string())) << c.what;
      EXPECT_THAT(ran.err, HasSubstr(c.why)) << c.what;
    }
  }
  // A library that is not the window module (no entry point: the add-in's),
  // and a window module of another build.
  const std::pair<const char*, const char*> modules[] = {
      {QB_ADDIN_MODULE, " is not the Quellbox window module\n"},
      {QB_OTHER_BUILD_WINDOW_MODULE, " belongs to another build of Quellbox\n"},
  };
  for (const auto& [library, why] : modules) {
    files::Remove(module).Ignore();
    std::filesystem::copy_file(library, module);
    const Ran ran = user.Run({});
    EXPECT_EQ(ran.status, 1) << library;
    EXPECT_THAT(ran.err, MatchesRegex(std::string("quellbox: cannot show windows: [^\n]*") + why)) << library;
  }
  // The commands without windows do not miss it.
  EXPECT_EQ(user.Run({"--version"}).status, 0);
  EXPECT_EQ(user.Run({"list", "--help"}).status, 0);
}

}  // namespace
}  // namespace qb::e2e
