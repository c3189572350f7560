// The desktop host, `quellbox` without a command: a HostSession whose
// application is the Qt one (ui/qt_host.h), whose explorer is the main
// window with the Inbox, whose inspectors are compose windows, whose
// message boxes are QMessageBoxes and whose windows are the add-in's Qt
// windows.
//
// It does what a desktop mail program does around the add-in: the Inbox
// list follows the store (after every Send/Receive, arrival and toolbar
// click); new mail seen by the Inbox watcher (inotify on a Maildir, IDLE on
// an IMAP Inbox: its descriptor on a QSocketNotifier, made anew when it
// changes after a reconnect, and a timer for the watcher's own times; a
// burst taken as one arrival) is an arrival as in `quellbox watch`; with a fetch command, Send/Receive also runs every
// [fetch] interval_seconds; a compose window's Send raises the send event
// and submits through the host's SMTP account as `quellbox sendmail` does,
// and keeps a copy in the Sent folder.  The status line shows a run's
// progress and then, always, its summary.  Before each run the host takes
// up a new setup and a changed host.ini (HostSession::ReloadChangedSettings).
//
// Shutting down follows the windows: the session ends when the last window
// closes (the explorer's and inspectors' Close events reach the add-in
// first).  The add-in's Quit, the Quit command and SIGINT or SIGTERM end
// the event loop; the host then closes what is still open, inspectors
// first, and disconnects the add-in, never from inside one of its calls.
#pragma once

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/arguments.h"
#include "app/host_session.h"
#include "app/progress.h"
#include "platform/linux/inbox_listing.h"
#include "platform/linux/inbox_watcher.h"
#include "ui/compose_window.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"
#include "ui/qt_message_boxes.h"
#include "ui/qt_windows.h"

namespace qb {

class DesktopHost {
 public:
  /// Opens the host on the user's Maildir (HostSession::Open), the main
  /// window not shown yet.  A QApplication must exist.  `stopping` tells
  /// whether the host was asked to stop (a run in hand then ends).
  static Result<std::unique_ptr<DesktopHost>> Open(std::FILE* err, StopRequested stopping = {});
  /// Shuts down (Shutdown) if that has not happened.
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  /// Shows the main window with the Inbox, starts watching the Inbox, and
  /// connects the add-ins: the toolbar appears, and on a first run the
  /// setup window opens before this returns.  A failure when no add-in is
  /// registered or one cannot be loaded or connected.
  Result<HostSession::Started> Start();

  /// Send/Receive: the fetch command, the rescan, the end of the
  /// synchronisation (which screens).
  void SendReceive();
  /// New mail arrived: as `quellbox watch` takes it.
  void MailArrived();
  /// Opens a compose window (a new inspector).
  ComposeWindow* NewMessage();
  /// Lists the Inbox again.
  void RefreshInbox();
  /// Shows the held mail instead of the Inbox, or the Inbox again.
  void ShowHeld(bool held);
  /// White-lists `address` and moves its held and deleted mail back into
  /// the Inbox (ReleaseSender), then says what happened in a box.
  void ReleaseSender(const std::string& address);

  /// Asks the host to shut down: the event loop ends (every modal loop
  /// too), and the caller of the loop calls Shutdown.
  void RequestQuit();
  bool quit_requested() const { return quit_requested_; }
  /// Closes the compose windows and the main window that are still open,
  /// raising their Close events, and disconnects the add-ins.  Once.
  void Shutdown();

  MainWindow& window() { return window_; }
  QtApplication& app() { return *app_; }
  HostSession& host() { return *host_; }
  QtWindows& windows() { return windows_; }
  /// The compose windows that are open.
  std::vector<ComposeWindow*> compose_windows() const;

 private:
  explicit DesktopHost(std::FILE* err);

  /// Raises host events that may screen the Inbox (`raise`), with the
  /// run's summary in the status line and the Inbox listed again after.
  /// Settings changed since the last run are taken up first.
  void Screen(const std::function<void()>& raise);
  /// Runs Send/Receive every [fetch] interval_seconds while there is a
  /// fetch command.
  void FollowFetchSettings();
  /// One line on standard error and in the status line (during a run, in
  /// front of its summary).
  void Report(const std::string& problem);
  void WatchInbox();
  void ArrivalsReadable();
  /// The watcher's own time came (IDLE renewal, a reconnect).
  void WatcherDue();
  /// Follows the watcher's descriptor and time after it was called.
  void FollowWatcher();
  /// Lets go of the socket notifier (a lost connection's descriptor).
  void DropNotifier();
  /// Watching cannot go on: says why, once.
  void StopWatching(const std::string& why);
  /// Send in a compose window: true when the message went.
  bool Send(const ComposeWindow::Fields& fields);

  std::FILE* err_;
  // First: the parent of the windows and boxes below, gone after them.
  MainWindow window_;
  QtMessageBoxes message_boxes_;
  QtWindows windows_;
  std::unique_ptr<HostSession> host_;
  std::shared_ptr<QtApplication> app_;
  std::unique_ptr<InboxListing> listing_;
  std::unique_ptr<InboxListing> held_listing_;
  bool showing_held_ = false;
  std::unique_ptr<InboxWatcher> watcher_;
  std::unique_ptr<QSocketNotifier> arrivals_;
  QTimer watcher_due_;
  QTimer delivery_quiet_;
  QTimer fetch_timer_;
  std::chrono::steady_clock::time_point delivery_began_{};
  ProgressPace pace_;
  /// While Screen runs: what was reported, for the status line at its end.
  std::optional<std::vector<std::string>> run_notes_;
  std::vector<QPointer<ComposeWindow>> compose_;
  bool quit_requested_ = false;
  bool shut_down_ = false;
};

/// `quellbox` without a command, in the window module (window_module.h):
/// the desktop host, until its last window closes or it is asked to quit.
/// Without a desktop, one line and kExitFailure.
int RunDesktopHost(const CommandIo& io);

}  // namespace qb
