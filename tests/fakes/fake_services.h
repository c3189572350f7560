// Fakes of the outside services: settings store, clock, environment,
// message boxes, SMTP sender, program starter, random GUIDs, the host's
// stop request, and the add-in's windows.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_locks.h"
#include "platform/guid.h"
#include "platform/mail_sender.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "platform/stop_request.h"
#include "platform/windows.h"
#include "tests/fakes/scriptable.h"

namespace qb::fakes {

/// Settings in memory.  Operations "Read KEY" / "Write KEY" can be failed:
///   store.FailOn("Read ADR", "Access is denied.");
class FakeSettingsStore final : public SettingsStore, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<std::optional<std::string>> Read(std::string_view key) override {
    if (auto f = Call("Read " + std::string(key))) return *f;
    auto it = values.find(std::string(key));
    if (it == values.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status Write(std::string_view key, std::string_view value) override {
    if (auto f = Call("Write " + std::string(key), value)) return *f;
    writes.emplace_back(std::string(key), std::string(value));
    values[std::string(key)] = std::string(value);
    return {};
  }

  std::map<std::string, std::string> values;
  /// Every successful write, in order.
  std::vector<std::pair<std::string, std::string>> writes;
};

/// A clock that moves only when told.  Optionally every Monotonic() reading
/// advances the clock by a step, so deadlines can be reached without waiting.
class FakeClock final : public Clock {
 public:
  FakeClock() { SetNow(Date{std::chrono::year{2003}, std::chrono::March, std::chrono::day{14}}, 14, 5, 33); }

  LocalTime Now() override { return now_; }
  std::chrono::steady_clock::time_point Monotonic() override {
    const auto reading = monotonic_;
    Advance(monotonic_step_);
    return reading;
  }

  void SetNow(Date date, int hour = 12, int minute = 0, int second = 0) {
    now_ = LocalTime{std::chrono::sys_days{date}.time_since_epoch()} + std::chrono::hours{hour} +
           std::chrono::minutes{minute} + std::chrono::seconds{second};
  }
  void Advance(std::chrono::seconds by) {
    now_ += by;
    monotonic_ += by;
  }
  void SetMonotonicStep(std::chrono::seconds step) { monotonic_step_ = step; }

 private:
  LocalTime now_{};
  std::chrono::steady_clock::time_point monotonic_{};
  std::chrono::seconds monotonic_step_{0};
};

/// The host's request to stop: made once `made` is set, or once `when`,
/// when given, answers true.
class FakeStopRequest final : public StopRequest {
 public:
  bool Requested() override {
    if (when && when()) made = true;
    return made;
  }

  bool made = false;
  std::function<bool()> when;
};

class FakeEnvironment final : public Environment {
 public:
  std::string Get(std::string_view name) override {
    auto it = variables.find(std::string(name));
    return it == variables.end() ? std::string() : it->second;
  }
  std::string HomePath() override {
    const std::string home = Get("HOME");
    return home.empty() ? fallback_home : home;
  }
  bool OnTerminal() override { return on_terminal; }

  std::map<std::string, std::string> variables;
  bool on_terminal = false;
  /// What the password database would give when HOME is unset.
  std::string fallback_home = "/home/user";
};

/// Records every box; answers from a queue, else with the default button.
class FakeMessageBoxes final : public MessageBoxes {
 public:
  explicit FakeMessageBoxes(Journal* journal = nullptr) : journal_(journal) {}

  MessageAnswer Show(const MessageBoxRequest& box) override {
    shown.push_back(box);
    if (journal_) journal_->Record("MessageBox " + box.text);
    if (on_show) on_show(box);
    if (!answers.empty()) {
      const MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    return DefaultAnswer(box);
  }

  /// The texts of the boxes shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& b : shown) texts.push_back(b.text);
    return texts;
  }

  std::vector<MessageBoxRequest> shown;
  std::deque<MessageAnswer> answers;
  /// Called while a box is "open" (events the host may deliver meanwhile).
  std::function<void(const MessageBoxRequest&)> on_show;

 private:
  Journal* journal_;
};

/// Records every message handed over; "Send" can be failed.
class FakeMailSender final : public MailSender, public Scriptable {
 public:
  using Scriptable::Scriptable;

  struct Sent {
    SmtpConfiguration configuration;
    OutgoingMail mail;
  };

  /// Runs `before_data` first, as the real sender does before any data;
  /// when it fails, nothing is recorded as sent.
  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
              const BeforeData& before_data = {}) override {
    if (before_data) {
      if (Status done = before_data(); !done) return done;
    }
    if (auto f = Call("Send", mail.to)) return *f;
    sent.push_back({configuration, mail});
    return {};
  }

  std::vector<Sent> sent;
};

/// Records programs started; answers with `exit_code`.
class FakeProcessLauncher final : public ProcessLauncher, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<int> RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override {
    if (auto f = Call("RunAndWait", argv.empty() ? "" : argv.front())) return *f;
    started.push_back(argv);
    limits.push_back(limit);
    return exit_code;
  }

  std::vector<std::vector<std::string>> started;
  std::vector<std::chrono::milliseconds> limits;
  int exit_code = 0;
};

/// Gives queued GUIDs, then counts upwards; "NewGuid" can be failed.
class FakeGuidSource final : public GuidSource, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<Guid> NewGuid() override {
    if (auto f = Call("NewGuid")) return *f;
    if (!queued.empty()) {
      Guid g = queued.front();
      queued.pop_front();
      return g;
    }
    Guid g;
    g.data1 = ++counter_;
    return g;
  }

  std::deque<Guid> queued;

 private:
  std::uint32_t counter_ = 0;
};

/// The real locks (flock on the lock files below the test's HOME), watched:
/// what was taken, what is held now, and failures on demand.  Operations
/// are "Acquire NAME" with the lock file's name, e.g.
///   locks.FailOn("Acquire .quellbox-files.lock", "Input/output error");
/// and a lock can be made to look held by another program:
///   locks.held_elsewhere.insert(".quellbox-screening.lock");
class FakeFileLocks final : public FileLocks, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<std::unique_ptr<HeldLock>> Acquire(const std::string& path, std::chrono::milliseconds wait) override {
    const std::string name = path.substr(path.rfind('/') + 1);
    waits.push_back(wait);
    if (auto f = Call("Acquire " + name)) return *f;
    if (held_elsewhere.contains(name)) {
      return Fail(FailureKind::kTemporary, "The file " + path + " is locked by another Quellbox program");
    }
    auto held = real_.Acquire(path, wait);
    if (!held) return held;
    ++held_now_[name];
    return std::unique_ptr<HeldLock>(std::make_unique<Watched>(std::move(held.value()), held_now_[name]));
  }

  /// Whether this program holds the lock file `name` now.
  bool Held(const std::string& name) const {
    auto it = held_now_.find(name);
    return it != held_now_.end() && it->second > 0;
  }

  std::set<std::string> held_elsewhere;
  /// The wait asked for by every Acquire, in order.
  std::vector<std::chrono::milliseconds> waits;

 private:
  class Watched final : public HeldLock {
   public:
    Watched(std::unique_ptr<HeldLock> inner, int& count) : inner_(std::move(inner)), count_(count) {}
    ~Watched() override { --count_; }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

   private:
    std::unique_ptr<HeldLock> inner_;
    int& count_;
  };

  FlockFileLocks real_;
  std::map<std::string, int> held_now_;
};

// ---------------------------------------------------------------- windows

/// While a window is shown modally the fake runs `while_shown` (what the
/// user does meanwhile), then counts it hidden.
class FakeSetupWindow final : public SetupWindow, public Scriptable {
 public:
  using Scriptable::Scriptable;
  Status Load() override { return Done("Load"); }
  Status HideCancel() override {
    cancel_visible = false;
    return Done("HideCancel");
  }
  Status ShowModal() override {
    if (auto f = Call("ShowModal")) return *f;
    visible = true;
    if (while_shown) while_shown();
    visible = false;
    return {};
  }

  bool cancel_visible = true;
  bool visible = false;
  std::function<void()> while_shown;

 private:
  Status Done(const std::string& op) {
    if (auto f = Call(op)) return *f;
    return {};
  }
};

class FakeListWindow final : public ListWindow, public Scriptable {
 public:
  using Scriptable::Scriptable;
  Status Load() override { return Done("Load"); }
  Status SetSizeTwips(int h, int w) override {
    height = h;
    width = w;
    return Done("SetSizeTwips", std::to_string(h) + "x" + std::to_string(w));
  }
  Status DisableEntryButtons() override {
    entry_buttons_enabled = false;
    return Done("DisableEntryButtons");
  }
  Status Loadlist() override { return Done("Loadlist"); }
  Status ShowModal() override {
    if (auto f = Call("ShowModal")) return *f;
    visible = true;
    if (while_shown) while_shown();
    visible = false;
    return {};
  }
  Status ClearAddBox() override {
    add_box.clear();
    return Done("ClearAddBox");
  }

  int height = 0, width = 0;
  bool entry_buttons_enabled = true;
  bool visible = false;
  std::string add_box;
  std::function<void()> while_shown;

 private:
  Status Done(const std::string& op, std::string_view arg = {}) {
    if (auto f = Call(op, arg)) return *f;
    return {};
  }
};

class FakeLogWindow final : public LogWindow, public Scriptable {
 public:
  using Scriptable::Scriptable;
  Status Load() override { return Done("Load"); }
  Status SetGeometryTwips(int h, int w, int t, int l) override {
    height = h;
    width = w;
    top = t;
    left = l;
    return Done("SetGeometryTwips");
  }
  Status Loadlist() override { return Done("Loadlist"); }
  Status ShowModal() override {
    if (auto f = Call("ShowModal")) return *f;
    if (while_shown) while_shown();
    return {};
  }

  int height = 0, width = 0, top = 0, left = 0;
  std::function<void()> while_shown;

 private:
  Status Done(const std::string& op) {
    if (auto f = Call(op)) return *f;
    return {};
  }
};

class FakeImportWindow final : public ImportWindow {
 public:
  bool Visible() override { return visible; }
  bool visible = false;
};

}  // namespace qb::fakes
