// The host's loader with the built module, on the headless host's objects.
#include "app/addin_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "addin/registration.h"
#include "platform/linux/headless_host.h"
#include "platform/text_files.h"
#include "tests/addin/test_host.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The loader refuses module paths that are not absolute, so paths from the build are resolved
// first. If that fails, the path is returned as given.
std::string RealPath(const char* path) {
  // With a null buffer realpath allocates the result, which has to be freed. The text is copied
  // before that, and free accepts the null of a failed call.
  char* real = realpath(path, nullptr);
  std::string resolved = real ? real : path;
  free(real);
  return resolved;
}

// Points the configuration folder of the fake environment at a temporary one, so registrations
// written by a test stay apart from those of the user and of other tests.
class AddinLoaderTest : public ::testing::Test {
 protected:
  AddinLoaderTest() { w.environment.variables["XDG_CONFIG_HOME"] = config.path(); }

  // Uses the program's own writer, so the loader reads the same format and place that a real
  // registration has.
  void Register(AddinRegistration registration) {
    ASSERT_TRUE(WriteRegistration(w.environment, registration).ok());
  }
  // Writes the text as it stands, for registrations the normal writer would not produce. The
  // folders are created from the outside in, because the temporary folder starts empty.
  void RegisterText(const std::string& prog_id, const std::string& text) {
    ASSERT_TRUE(files::CreateFolder(config / "quellbox").ok());
    ASSERT_TRUE(files::CreateFolder(config / "quellbox/addins").ok());
    ASSERT_TRUE(files::ReplaceAtomically(RegistrationPath(w.environment, prog_id), text).ok());
  }

  fakes::FakeWorld w;
  fakes::TempDir config;
  const std::string module = RealPath(QB_ADDIN_MODULE);
};

TEST_F(AddinLoaderTest, NothingRegisteredLoadsNothing) {
  // The add-ins folder does not exist at this point. That counts as nothing registered, not as an
  // error.
  auto loaded = LoadStartupAddins(w.environment, w.ctx);
  ASSERT_TRUE(loaded.ok()) << loaded.description();
  EXPECT_THAT(loaded.value(), IsEmpty());
}

TEST_F(AddinLoaderTest, AnAddinNotLoadedAtStartUpIsLeftAlone) {
  AddinRegistration registration = QuellboxRegistration(module);
  // The module itself is good, so the load behaviour is the one reason for the empty result.
  registration.load_behavior = 0;
  Register(registration);
  EXPECT_THAT(LoadStartupAddins(w.environment, w.ctx).value(), IsEmpty());
}

// The rows go from a missing file, through a library that is no add-in and a module without the
// requested name, to an empty and a relative path.
TEST_F(AddinLoaderTest, AModuleThatCannotServeIsAFailureSayingWhatToDo) {
  struct Case {
    std::string prog_id;
    std::string module_path;
    std::string says;
  };
  const Case cases[] = {
      {"Quellbox.Connect", "/nowhere/libquellbox_addin.so", "Cannot load the add-in Quellbox.Connect"},
      {"Quellbox.Connect", RealPath(QB_NOT_AN_ADDIN_MODULE), "is not a Quellbox add-in module"},
      {"Quellbox.Other", module, "does not offer Quellbox.Other"},
      {"Quellbox.Connect", "", "names no module"},
      {"Quellbox.Connect", "libquellbox_addin.so", "is not absolute"},
  };
  for (const Case& c : cases) {
    // A new folder for each case. In a shared one the "Quellbox.Other" registration would still be
    // there for the cases after it and could decide their result.
    fakes::TempDir fresh;
    w.environment.variables["XDG_CONFIG_HOME"] = fresh.path();
    AddinRegistration registration = QuellboxRegistration(c.module_path);
    // QuellboxRegistration fills in its own name; replacing it matters for the row that asks a
    // good module for a name it does not offer.
    registration.prog_id = c.prog_id;
    Register(registration);
    auto loaded = LoadStartupAddins(w.environment, w.ctx);
    ASSERT_FALSE(loaded.ok()) << c.says;
    EXPECT_THAT(loaded.description(), HasSubstr(c.says));
    // Whatever the cause, the message also names the command that repairs the registration.
    EXPECT_THAT(loaded.description(), HasSubstr("quellbox register"));
  }
}

TEST_F(AddinLoaderTest, ARegistrationThatCannotBeReadIsAFailureNamingIt) {
  // A file with this line alone cannot be read as a registration. The loader reports it with the
  // file's path instead of skipping it.
  RegisterText("Quellbox.Connect", "LoadBehavior=3\r\n");
  auto loaded = LoadStartupAddins(w.environment, w.ctx);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.description(), HasSubstr(RegistrationPath(w.environment, "Quellbox.Connect")));
}

TEST_F(AddinLoaderTest, TheModuleRunsItsSessionOnTheHeadlessHost) {
  w.SetUpAccount();
  // The add-in keeps "pos.dat" in the working directory, so the test moves into the temporary home
  // before connecting and stops if that fails.
  fakes::ScopedWorkingDirectory cwd(w.home.path());
  ASSERT_TRUE(cwd.ok());
  auto sync = std::make_shared<fakes::FakeSyncObject>();
  auto app = std::make_shared<HeadlessApplication>(w.app->ns, sync);
  Register(QuellboxRegistration(module));

  auto loaded = LoadStartupAddins(w.environment, w.ctx);
  ASSERT_TRUE(loaded.ok()) << loaded.description();
  ASSERT_EQ(loaded.value().size(), 1u);
  // A reference into the result, so `loaded` has to outlive its use.
  LoadedAddin& addin = *loaded.value().front();
  ASSERT_TRUE(addin.Connect(app).ok());
  EXPECT_EQ(w.ctx.RunState, "OK");

  // The toolbar lives in memory; its run button screens, as does the end
  // of a Send/Receive.
  auto run = app->ToolbarButton("Quellbox", "RUN Quellbox Now");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(app->ToolbarButton("Quellbox", "Quellbox:")->Caption().value(),
            "Quellbox: Ready                     ");
  ASSERT_TRUE(run->Press().ok());
  // The account is not an Exchange one, so both the button and the sync end start runs. The count
  // goes from 1 to 2, which also shows that connecting started none.
  EXPECT_EQ(w.journal.Count("CDOSession.Inbox"), 1);
  ASSERT_TRUE(sync->sync_end.Raise().ok());
  EXPECT_EQ(w.journal.Count("CDOSession.Inbox"), 2);

  // A clean shutdown keeps the toolbar's place and removes the toolbar.
  addin.Disconnect();
  // Three numbers, one to a line, and all 0 because nothing moved the bar in this session.
  EXPECT_EQ(files::ReadAll(w.Home("pos.dat")).value(), "0\r\n0\r\n0\r\n");
  EXPECT_EQ(app->ToolbarButton("Quellbox", "RUN Quellbox Now"), nullptr);
  // Disconnecting also lets go of the mail session held in the shared context.
  EXPECT_FALSE(w.ctx.CDOSession);
}

TEST(MemoryToolbarTest, ADisabledButtonDoesNothingAndADeletedBarRefusesEverything) {
  MemoryCommandBars bars;
  auto bar = bars.Add("Quellbox").value();
  EXPECT_FALSE(bars.Item("Other").ok());
  auto button = bar->AddButton("Go").value();
  ASSERT_TRUE(button->SetTag("Go").ok());
  int clicks = 0;
  // The handler refers to `clicks`, which is declared before the subscription and therefore
  // destroyed after it.
  Subscription s = button->Click().Connect([&clicks] {
    ++clicks;
    return Status();
  });
  auto pressed = bars.Bar("Quellbox")->Button("Go");
  ASSERT_TRUE(pressed->Press().ok());
  ASSERT_TRUE(button->SetEnabled(false).ok());
  // Pressing a disabled button reports success but does not reach the handler, so the count stays
  // at 1 after two presses.
  ASSERT_TRUE(pressed->Press().ok());
  EXPECT_EQ(clicks, 1);

  ASSERT_TRUE(bar->SetTop(70).ok());
  EXPECT_EQ(bar->Top().value(), 70);
  // The test still holds the bar after this, as an add-in might. Calls through that pointer fail
  // from now on, a second Delete included.
  ASSERT_TRUE(bar->Delete().ok());
  EXPECT_FALSE(bar->Top().ok());
  EXPECT_FALSE(bar->FindControl("Go").ok());
  EXPECT_FALSE(bar->Delete().ok());
  // The two lookups report absence differently: Bar returns null, Item returns a failure.
  EXPECT_EQ(bars.Bar("Quellbox"), nullptr);
  EXPECT_FALSE(bars.Item("Quellbox").ok());
}

TEST(HeadlessApplicationTest, OneInvisibleExplorerNoInspectorsAndTheMapiNamespaceOnly) {
  fakes::Journal journal;
  auto ns = std::make_shared<fakes::FakeNamespace>(&journal);
  // Built without a sync object. FirstSyncObject then has to fail and not hand out a null pointer
  // as a success.
  HeadlessApplication app(ns, nullptr);
  EXPECT_EQ(app.GetExplorers().value()->Count().value(), 1);
  EXPECT_EQ(app.GetInspectors().value()->Count().value(), 0);
  // An active explorer is needed although nothing is visible, because the add-in builds its
  // toolbar on it.
  EXPECT_NE(app.ActiveExplorer().value(), nullptr);
  EXPECT_EQ(app.GetNamespace("MAPI").value(), ns);
  EXPECT_FALSE(app.GetNamespace("OTHER").ok());
  EXPECT_FALSE(app.FirstSyncObject().ok());
  EXPECT_FALSE(app.quit_requested());
  // Quit records the request and returns; the test goes on and reads the flag.
  ASSERT_TRUE(app.Quit().ok());
  EXPECT_TRUE(app.quit_requested());
}

}  // namespace
}  // namespace qb
