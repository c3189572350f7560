// The help window's logic and where the user guide is found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fakes/temp_dir.h"
#include "tests/ui/window_world.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using uitest::WindowWorld;

// The navigation count is taken after creation, so the test doesn't depend on how many loads
// creation itself makes. Navigate and Home then add one each, which gives created + 2.
TEST(HelpGuideTest, CreationHomeAndCloseAllGoToTheStartPage) {
  WindowWorld ww;
  HelpGuide& help = ww.set.help;
  help.EnsureCreated();
  EXPECT_EQ(help.address, help.home);
  const int created = help.navigations;

  help.Navigate(help.home + "#lists");  // a link inside the guide
  help.Home();
  EXPECT_EQ(help.address, help.home);
  EXPECT_EQ(help.navigations, created + 2) << "Home goes there even from the same page";

  help.Navigate("file:///elsewhere.html");
  // Close also resets the page, so a help window opened again starts at the guide's beginning and
  // not at the page last visited.
  help.Close();
  EXPECT_EQ(help.address, help.home);
  EXPECT_THAT(ww.runs, ::testing::IsEmpty()) << "no caller: Close only hides";
}

TEST(HelpGuideTest, TheLastCallerStaysUntilAnotherReplacesIt) {
  WindowWorld ww;
  HelpGuide& help = ww.set.help;
  // The second call overwrites the first: 9 stands for the white list, and 2 leaves no trace in
  // the runs below.
  help.SetCallingForm(2);
  help.SetCallingForm(9);
  EXPECT_EQ(help.calling_form, FormId::kWhiteList);
  // Each run of a form uses up one action, so two rounds need two per form. The second "white"
  // shows that Close does not forget the caller.
  ww.form(FormId::kHelp).actions = {[&] { help.Close(); }, [&] { help.Close(); }};
  ww.form(FormId::kWhiteList).actions = {[&] { ww.set.white_list.Close(); }, [&] { ww.set.white_list.Close(); }};
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kHelp).ok());
  ASSERT_TRUE(ww.set.flow.ShowModal(FormId::kHelp).ok());
  EXPECT_THAT(ww.runs, ElementsAre("help", "white", "help", "white"));
}

TEST(HelpGuideTest, TheGuideIsFoundInstalledBesideTheProgramElseInTheSourceTree) {
  fakes::TempDir prefix;
  const std::string bin = prefix / "bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  // Not installed: the guide of the source tree.
  EXPECT_THAT(FindUserGuide(bin), EndsWith("/ui/guide/user-guide.html"));
  EXPECT_TRUE(files::IsFile(FindUserGuide(bin)));

  // mkdir makes one level at a time, so /share has to come before /share/quellbox.
  for (const char* folder : {"/share", "/share/quellbox"}) ASSERT_EQ(::mkdir((prefix.path() + folder).c_str(), 0700), 0);
  ASSERT_TRUE(files::ReplaceAtomically(prefix / "share/quellbox/user-guide.html", "<html></html>").ok());
  // Compared as text: the result keeps its "/../" and is not normalized.
  EXPECT_EQ(FindUserGuide(bin), bin + "/../share/quellbox/user-guide.html");
}

}  // namespace
}  // namespace qb
