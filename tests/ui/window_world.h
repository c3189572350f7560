// The windows' logic on a FakeWorld: the WindowSet, each window stood in
// for by a StubForm that records its modal runs and plays what the user
// does while it is shown, and helpers for the user's real list and log
// files in the world's temporary HOME.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "ui/window_set.h"

namespace qb::uitest {

/// A window without a display.  Each modal run plays the next scripted
/// action (what the user does while it is shown); a window the action did
/// not hide counts as closed by the window manager.
class StubForm final : public Form {
 public:
  StubForm(std::string name, std::vector<std::string>* runs) : name_(std::move(name)), runs_(runs) {}

  void RunModal() override {
    visible_ = true;
    runs_->push_back(name_);
    if (!actions.empty()) {
      auto action = std::move(actions.front());
      actions.pop_front();
      action();
    }
    visible_ = false;
  }
  void Hide() override { visible_ = false; }
  bool Visible() const override { return visible_; }

  /// Shows the window without a modal run (as when it sits under another).
  void SetVisible(bool v) { visible_ = v; }

  std::deque<std::function<void()>> actions;

 private:
  std::string name_;
  std::vector<std::string>* runs_;
  bool visible_ = false;
};

/// A FakeWorld with the windows' logic on a Context of its own: the
/// world's services, but the safe wrappers given (a real mail store's).
struct WindowWorld {
  explicit WindowWorld(bool set_up = true, SafeLibrary* safe_items = nullptr)
      : ctx(ServicesOf(w, safe_items)) {
    if (set_up) w.SetUpAccount();
    w.ConnectSession();
    ctx.Settings = w.ctx.Settings;
    ctx.OutlookApp = w.ctx.OutlookApp;
    ctx.OutlookNS = w.ctx.OutlookNS;
    ctx.InboxFolder = w.ctx.InboxFolder;
    ctx.CDOSession = w.ctx.CDOSession;
    for (auto [id, name] : {std::pair{FormId::kSetup, "setup"}, {FormId::kBlackList, "black"},
                            {FormId::kWhiteList, "white"}, {FormId::kLog, "log"}, {FormId::kHelp, "help"},
                            {FormId::kImport, "import"}}) {
      forms.try_emplace(id, name, &runs);
    }
    for (auto& [id, form] : forms) set.flow.Register(id, &form);
  }

  StubForm& form(FormId id) { return forms.at(id); }

  /// Writes a user file below HOME (its folder must exist) exactly as given.
  void Write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(files::ReplaceAtomically(path, text).ok()) << path;
  }
  std::string Read(const std::string& path) { return files::ReadAll(path).ValueOr("<missing>"); }

  static Services ServicesOf(fakes::FakeWorld& world, SafeLibrary* safe_items) {
    const Services& s = world.ctx.services;
    return Services{s.settings_store, s.clock,       s.environment,
                    s.message_boxes,  s.mail_sender, s.processes,
                    s.guids,          s.messaging,   safe_items ? *safe_items : s.safe_items,
                    s.windows,        s.keyed_hash};
  }

  fakes::FakeWorld w;
  Context ctx;
  WindowSet set{ctx, "/usr/share/quellbox/user-guide.html"};
  std::vector<std::string> runs;
  std::map<FormId, StubForm> forms;
};

}  // namespace qb::uitest
