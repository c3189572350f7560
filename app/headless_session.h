// One run of the headless host: the mail store named by the host's
// settings, the host's objects on it, the services the add-in gets, and
// the add-ins registered to load at start-up.
//
// The host's working directory is $XDG_STATE_HOME/quellbox
// (~/.local/state/quellbox when unset), created private: the add-in keeps
// its toolbar position there.  The messaging session and the mail sender
// the add-in gets are observed (run_observer.h), and carry the request to
// stop.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "addin/context.h"
#include "app/addin_loader.h"
#include "app/progress.h"
#include "app/run_observer.h"
#include "app/system_services.h"
#include "platform/linux/fetch_sync.h"
#include "platform/linux/headless_host.h"
#include "platform/linux/headless_windows.h"
#include "platform/linux/host_settings.h"
#include "platform/linux/maildir_host.h"
#include "platform/linux/maildir_messaging.h"
#include "platform/linux/mime_safe_items.h"

namespace qb {

/// $XDG_STATE_HOME/quellbox, ~/.local/state/quellbox when the variable is
/// unset or not absolute.
std::string HostWorkingFolder(Environment& environment);

class HeadlessSession {
 public:
  /// Reads the host's settings, checks that the mailbox is a readable
  /// Maildir, and moves into the working folder.  A failure is one line
  /// saying what is wrong and how to mend it.  `err` receives message
  /// boxes and the windows' explanations; `stopping` tells whether SIGINT
  /// or SIGTERM has arrived.
  static Result<std::unique_ptr<HeadlessSession>> Open(std::FILE* err, StopRequested stopping);
  /// Disconnects the add-ins and unloads them.
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  enum class Started {
    kReady,       ///< the add-in's session is running
    kNotSetUp,    ///< no account yet: the setup window said so
    kNotStarted,  ///< the add-in's start-up stopped: its message box said why
  };
  /// Loads the registered add-ins and connects them.  A failure when none
  /// is registered or one cannot be loaded or connected.
  Result<Started> Start();
  /// Disconnects the add-ins (a clean shutdown: the toolbar's position is
  /// saved, the messaging session logged off).
  void Stop();

  Context& ctx() { return ctx_; }
  HeadlessApplication& app() { return *app_; }
  FetchSyncObject& sync() { return *sync_; }
  /// The Inbox's items, which raise ItemAdd after a rescan.
  MaildirItems& inbox_items() { return *namespace_->inbox()->items(); }
  const HostSettings& settings() const { return settings_; }
  SystemServices& system() { return system_; }
  RunTally& tally() { return tally_; }
  ProgressLine& progress() { return progress_; }
  /// Whether the store is an Exchange-kind mailbox (its top-level folder
  /// is named "Public Folders"): new mail then raises ItemAdd, not the
  /// end of a Send/Receive.
  bool exchange_kind() const { return settings_.store_name == "Public Folders"; }

 private:
  HeadlessSession(std::FILE* err, HostSettings settings, StopRequested stopping);

  HostSettings settings_;
  SystemServices system_;
  RunTally tally_;
  ProgressLine progress_;
  ProgressAwareMessageBoxes message_boxes_;
  StoppingClock clock_;
  ObservedMailSender mail_sender_;
  std::shared_ptr<MailStore> store_;
  std::shared_ptr<MaildirNamespace> namespace_;
  std::shared_ptr<FetchSyncObject> sync_;
  std::shared_ptr<HeadlessApplication> app_;
  MaildirMessagingLibrary store_messaging_;
  ObservedMessaging messaging_;
  MimeSafeLibrary safe_items_;
  HeadlessWindows windows_;
  Context ctx_;
  // After the Context: the add-ins go first, and clear what they kept in it.
  std::vector<std::unique_ptr<LoadedAddin>> addins_;
};

/// Opens a session and starts its add-ins, for the commands that host the
/// add-in; with `show_progress` the progress line follows every run from
/// the start (an Exchange-kind store is screened at start-up).  On failure
/// prints one line on `err` (unless the add-in has explained already: not
/// set up, or its start-up stopped with a message) and gives null.
std::unique_ptr<HeadlessSession> StartHeadlessHost(std::FILE* err, StopRequested stopping,
                                                   bool show_progress = false);

}  // namespace qb
