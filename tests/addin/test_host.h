// A fake host that loads the add-in: a FakeWorld, the add-in's connection
// object, and the working directory moved into the world's temporary
// folder for as long as it lives, since "pos.dat" lives in the working
// directory.
#pragma once

#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "addin/command_bars.h"
#include "addin/connect.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"

namespace qb::fakes {

/// Changes into `folder` and back again.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& folder) {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here)) previous_ = here;
    ok_ = ::chdir(folder.c_str()) == 0;
  }
  ~ScopedWorkingDirectory() {
    if (!previous_.empty()) (void)::chdir(previous_.c_str());
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

/// Tags of the toolbar's buttons.
inline constexpr const char* kTitleTag = "Quellbox:";
inline constexpr const char* kBlackListTag = "Quellbox Black List";
inline constexpr const char* kWhiteListTag = "Quellbox White List";
inline constexpr const char* kLogTag = "Quellbox Activity Log";
inline constexpr const char* kRunTag = "RUN Quellbox Now";

struct TestHost {
  /// The host starts and connects the add-in.
  Status Start() { return connect.OnConnection(w.app, addin); }
  /// The host shuts down and disconnects it.
  Status Stop() { return connect.OnDisconnection(); }

  /// Makes the mailbox an Exchange mailbox.
  void MakeExchange() { w.app->ns->AddStore("Public Folders"); }

  std::shared_ptr<FakeCommandBar> Bar() const { return w.explorer->command_bars->Bar("Quellbox"); }
  std::shared_ptr<FakeButton> Button(const std::string& tag) const {
    auto bar = Bar();
    return bar ? bar->Button(tag) : nullptr;
  }
  /// Clicks a toolbar button as the user does.
  Status Click(const std::string& tag) { return Button(tag)->click.Raise(); }

  FakeItems& InboxItems() { return *w.app->ns->Default(DefaultFolder::kInbox)->items; }
  /// Something arrives in the host's Inbox; ItemAdd is raised.
  Status Arrive() { return InboxItems().Arrive(std::make_shared<FakeHostItem>("Arrived", nullptr)); }
  Status SyncEnds() { return w.app->sync->sync_end.Raise(); }

  /// How often screening runs have collected the Inbox's unread messages:
  /// once for every run that finds nothing to screen.
  int Runs() const { return w.journal.Count("CDOSession.Inbox"); }

  std::string PositionFile() const {
    auto text = files::ReadAll(w.Home("pos.dat"));
    return text.ok() ? text.value() : "<missing>";
  }
  void WritePositionFile(std::string_view text) const {
    (void)files::ReplaceAtomically(w.Home("pos.dat"), text);
  }

  FakeWorld w;
  ScopedWorkingDirectory cwd{w.home.path()};
  FakeAddInInstance addin{"AddIn", &w.journal};
  Connect connect{w.ctx};
};

/// The journal reduced to the steps of a run sequence: "caption" (the
/// title button's caption set), "enable" (the run button's Enabled set),
/// "run" (a screening run looked at the Inbox), "view" (the Inbox view
/// saved), "box" (a message box, such as the log flush's).
inline std::vector<std::string> RunSequence(const Journal& journal) {
  std::vector<std::string> steps;
  for (const std::string& e : journal.entries()) {
    if (e.ends_with("Button[Quellbox:].SetCaption")) {
      steps.push_back("caption");
    } else if (e.ends_with("Button[RUN Quellbox Now].SetEnabled")) {
      steps.push_back("enable");
    } else if (e == "CDOSession.Inbox") {
      steps.push_back("run");
    } else if (e == "Inbox.View.Save") {
      steps.push_back("view");
    } else if (e.starts_with("MessageBox ")) {
      steps.push_back("box");
    }
  }
  return steps;
}

}  // namespace qb::fakes
