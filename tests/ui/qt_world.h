// The Qt windows on a FakeWorld, for widget tests on the offscreen
// platform: a QApplication for the whole test program, the QtWindows on a
// Context of their own, and a driver that plays what the user does in
// each modal window as it comes up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

#include "tests/fakes/fake_world.h"
#include "ui/help_guide.h"
#include "ui/qt_windows.h"

namespace qb::uitest {

/// Makes the one QApplication of the test program.
void EnsureApplication();

/// Plays scripted steps in modal windows: each step waits until the
/// active modal window has the given object name, then runs.  A window
/// that never comes up (or a step left over) is a test failure, and every
/// modal window is then closed, so a broken test ends instead of hanging.
class ModalDriver {
 public:
  ModalDriver();
  ~ModalDriver();

  /// Runs `action` once the modal window `name` is active.
  void Then(const QString& name, std::function<void()> action);
  /// Whether every step ran.
  bool done() const { return steps_.empty(); }

 private:
  void Tick();

  struct Step {
    QString name;
    std::function<void()> action;
  };
  std::deque<Step> steps_;
  QTimer timer_;
  int idle_ticks_ = 0;
  /// A step was taken and has not started yet.
  bool pending_ = false;
};

/// A FakeWorld with the Qt windows in place of the fake ones.
struct QtWorld {
  /// `guide`: the user guide's start page; the source tree's by default.
  explicit QtWorld(std::string guide = FindUserGuide("/nonexistent/bin")) : ctx(ServicesOf(w, qt)) {
    EnsureApplication();
    w.SetUpAccount();
    w.ConnectSession();
    ctx.Settings = w.ctx.Settings;
    ctx.OutlookApp = w.ctx.OutlookApp;
    qt.Attach(ctx, std::move(guide));
  }

  static Services ServicesOf(fakes::FakeWorld& world, QtWindows& windows) {
    const Services& s = world.ctx.services;
    return Services{s.settings_store, s.clock, s.environment, s.message_boxes, s.mail_sender,
                    s.processes,      s.guids, s.messaging,   s.safe_items,    windows.Interfaces(),
                    s.keyed_hash};
  }

  WindowSet& set() { return *qt.set(); }
  AddinWindows windows() { return ctx.services.windows; }

  fakes::FakeWorld w;
  QtWindows qt;
  Context ctx;
};

/// The child of `parent` of that class and object name; fails the test
/// when there is none.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

/// Clicks the button `name` of `parent`.
void Click(QWidget& parent, const char* name);

/// The object names of the widgets that Tab visits from `first`, until
/// it comes back or leaves the window.
std::vector<std::string> TabChain(QWidget* first, int limit = 20);

}  // namespace qb::uitest
