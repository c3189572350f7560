// The system's services for one command of the program, and a Context for
// the commands that work on the user's files only (lists, logs, setup):
// they have no mail store, so the messaging session and the safe wrappers
// are stand-ins that fail.
#pragma once

#include <cstdio>

#include "context/context.h"
#include "platform/linux/glib_keyed_hash.h"
#include "platform/linux/headless_windows.h"
#include "platform/linux/qt_settings_store.h"
#include "platform/linux/smtp_mail_sender.h"
#include "platform/linux/system.h"

namespace qb {

/// The services every command may use.  The settings store is the user's
/// ($XDG_CONFIG_HOME/Quellbox/Quellbox.conf); message boxes print on
/// `err`.
struct SystemServices {
  explicit SystemServices(std::FILE* err)
      : message_boxes(err), settings_store(QtSettingsStore::DefaultPath(environment)) {}

  SystemEnvironment environment;
  SystemClock clock;
  SystemGuidSource guids;
  SystemProcessLauncher processes;
  ConsoleMessageBoxes message_boxes;
  QtSettingsStore settings_store;
  SmtpMailSender mail_sender;
  GlibKeyedHash keyed_hash;
};

/// A Context on the system's services without a mail store; the settings
/// are loaded (GetSettings), which creates the user folders once the
/// account is set up.
class UserFilesContext {
 public:
  /// Message boxes print on `err`; the windows are the headless ones.
  explicit UserFilesContext(std::FILE* err);
  /// The desktop's message boxes and windows instead; both must outlive
  /// this.
  UserFilesContext(std::FILE* err, MessageBoxes& message_boxes, AddinWindows windows);
  UserFilesContext(const UserFilesContext&) = delete;
  UserFilesContext& operator=(const UserFilesContext&) = delete;

  Context& ctx() { return ctx_; }
  SystemServices& system() { return system_; }

 private:
  class NoMessaging final : public MessagingLibrary {
   public:
    Result<std::shared_ptr<MessagingSession>> CreateSession() override;
  };
  class NoSafeItems final : public SafeLibrary {
   public:
    Result<std::unique_ptr<SafeMailItem>> CreateSafeMailItem() override;
    Result<std::unique_ptr<SafeContactItem>> CreateSafeContactItem() override;
  };

  Services ServicesWith(MessageBoxes& message_boxes, AddinWindows windows);

  SystemServices system_;
  NoMessaging messaging_;
  NoSafeItems safe_items_;
  HeadlessWindows windows_;
  Context ctx_;
};

}  // namespace qb
