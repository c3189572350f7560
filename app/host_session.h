// One run of a mail host on the user's mailbox, whatever it shows the
// user: the mail store named by the host's settings (a Maildir, or an IMAP
// account), the host's folders and Send/Receive group on it, the watcher
// that sees new mail arrive, the services the add-in gets (observed, and
// carrying the request to stop), and the add-ins registered to load at
// start-up.  The headless host (headless_session.h) and the desktop host
// (desktop_host.h) each put their own application object, message boxes
// and windows on it.
//
// The host's working directory is $XDG_STATE_HOME/quellbox
// (~/.local/state/quellbox when unset), created private: the add-in keeps
// its toolbar position there.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/addin_loader.h"
#include "app/run_observer.h"
#include "app/system_services.h"
#include "context/context.h"
#include "platform/linux/fetch_sync.h"
#include "platform/linux/host_settings.h"
#include "platform/linux/inbox_watcher.h"
#include "platform/linux/mime_safe_items.h"
#include "platform/linux/store_host.h"
#include "platform/linux/store_messaging.h"
#include "platform/parsed_files.h"

namespace qb {

/// $XDG_STATE_HOME/quellbox, ~/.local/state/quellbox when the variable is
/// unset or not absolute.
std::string HostWorkingFolder(Environment& environment);

/// A delivery of many messages is taken as one arrival once it has been
/// quiet this long, and no later than this after it began.
inline constexpr std::chrono::milliseconds kQuietAfterDelivery{300};
inline constexpr std::chrono::milliseconds kLongestDelivery{5000};

/// What a host shows the user: its message boxes and the add-in's
/// windows.  Both must outlive the session.
struct HostFace {
  MessageBoxes& message_boxes;
  AddinWindows windows;
};

class HostSession {
 public:
  /// Reads the host's settings, checks that the mailbox can be read (a
  /// Maildir that can be listed; an IMAP account that logs in and has an
  /// INBOX), and moves into the working folder.  A failure is one line
  /// saying what is wrong and how to mend it.  The console's message boxes
  /// print on `err`; `stopping` tells whether the host was asked to stop
  /// (it ends a screening run after the message in hand).
  static Result<std::unique_ptr<HostSession>> Open(std::FILE* err, HostFace face, StopRequested stopping);
  /// Disconnects the add-ins and unloads them.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  enum class Started {
    kReady,       ///< the add-in's session is running
    kNotSetUp,    ///< no account yet: the setup window was shown
    kNotStarted,  ///< the add-in's start-up stopped: its message box said why
  };
  /// Loads the registered add-ins and connects them to `app`, the host's
  /// application on mail_namespace() and sync_object().  A failure when
  /// none is registered or one cannot be loaded or connected.
  Result<Started> Start(std::shared_ptr<Application> app);
  /// Disconnects the add-ins (a clean shutdown: the toolbar's position is
  /// saved, the messaging session logged off).  Once is enough.
  void Stop();

  /// Reads again, before a run, the settings files that changed since
  /// they were read: the add-in's settings file is loaded with GetSettings
  /// (a new server, new own addresses, a new key take effect at once), and
  /// host.ini gives the SMTP account, the fetch settings and the rules for
  /// challenges anew.  Gives
  /// what the user must be told, one line each: a host.ini that cannot be
  /// read (the settings in force stay), or a change of where the mail store
  /// or the contacts are, which takes effect when the host starts again.
  std::vector<std::string> ReloadChangedSettings();

  /// New mail arrived in the Inbox: rescans it, which raises ItemAdd for
  /// each new message (the trigger of an Exchange-kind store), and on any
  /// other store raises the end of a Send/Receive (its trigger), since
  /// whatever delivered the mail did the receiving.  The rescan's failure
  /// (or the first failure an ItemAdd handler handed back).
  Status MailArrived();

  /// Starts watching the Inbox for new mail: inotify on a Maildir, IDLE on
  /// an IMAP Inbox.  A lost IMAP connection and its return are written
  /// to the activity log and on `err`, once each.
  Result<std::unique_ptr<InboxWatcher>> WatchInbox();
  /// Writes one entry to the day's activity log, and the text on `err`.
  void ReportToLog(const std::string& text);

  Context& ctx() { return ctx_; }
  std::shared_ptr<StoreNamespace> mail_namespace() { return namespace_; }
  std::shared_ptr<FetchSyncObject> sync_object() { return sync_; }
  FetchSyncObject& sync() { return *sync_; }
  /// The Inbox's items, which raise ItemAdd after a rescan.
  StoreItems& inbox_items() { return *namespace_->inbox()->items(); }
  MailStore& store() { return *store_; }
  std::shared_ptr<MailStore> shared_store() { return store_; }
  const HostSettings& settings() const { return settings_; }
  SystemServices& system() { return system_; }
  RunTally& tally() { return tally_; }
  /// Whether the store is a server-kind mailbox (an IMAP account, or a
  /// Maildir whose top-level folder is named "Public Folders"): new mail
  /// then raises ItemAdd, not the end of a Send/Receive.
  bool exchange_kind() const { return store_->ServerKind(); }

 private:
  HostSession(std::FILE* err, HostFace face, HostSettings settings, std::string settings_path,
              StopRequested stopping);
  /// The store the settings name.
  std::shared_ptr<MailStore> MakeStore();
  /// The IMAP account's connector: its secret from the password or token
  /// command at every login.
  ImapConnector MakeImapConnector();

  /// Where the two settings files are, and how they were when read last.
  struct WatchedFile {
    std::string path;
    std::optional<files::FileStamp> stamp;
  };
  /// Whether the file changed since this was last asked (and remembers its
  /// stamp now).  A file changed too recently to tell a later change by
  /// its stamp counts as changed at the next asking too.
  bool Changed(WatchedFile& file);

  std::FILE* err_;
  HostSettings settings_;
  WatchedFile host_ini_;
  WatchedFile addin_settings_;
  SystemServices system_;
  RunTally tally_;
  HostStopRequest stop_request_;
  ObservedMailSender mail_sender_;
  std::shared_ptr<MailStore> store_;
  std::shared_ptr<StoreNamespace> namespace_;
  std::shared_ptr<FetchSyncObject> sync_;
  StoreMessagingLibrary store_messaging_;
  ObservedMessaging messaging_;
  MimeSafeLibrary safe_items_;
  Context ctx_;
  // Held until the add-ins are gone, which hold it too.
  std::shared_ptr<Application> app_;
  // After the Context: the add-ins go first, and clear what they kept in it.
  std::vector<std::unique_ptr<LoadedAddin>> addins_;
};

}  // namespace qb
