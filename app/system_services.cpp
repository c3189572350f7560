/*
 * Builds the context for commands that run without a mail store: both constructors gather the
 * services through ServicesWith, make ctx_ from them and then load the settings, while requests
 * for a session or a safe item fail with one shared text.
 */
#include "app/system_services.h"

#include "settings/settings.h"

namespace qb {
namespace {

constexpr const char* kNoMailStore = "This command does not open the mail store";

}  // namespace

Result<std::shared_ptr<MessagingSession>> UserFilesContext::NoMessaging::CreateSession() {
  return Fail(kNoMailStore);
}

Result<std::unique_ptr<SafeMailItem>> UserFilesContext::NoSafeItems::CreateSafeMailItem() {
  return Fail(kNoMailStore);
}

Result<std::unique_ptr<SafeContactItem>> UserFilesContext::NoSafeItems::CreateSafeContactItem() {
  return Fail(kNoMailStore);
}

// ctx_ is the last member declared, so everything ServicesWith reads is already constructed when
// it runs here.
UserFilesContext::UserFilesContext(std::FILE* err)
    : system_(err), windows_(err), ctx_(ServicesWith(system_.message_boxes, windows_.Windows())) {
  GetSettings(ctx_);
}

UserFilesContext::UserFilesContext(std::FILE* err, MessageBoxes& message_boxes, AddinWindows windows)
    : system_(err), windows_(err), ctx_(ServicesWith(message_boxes, windows)) {
  GetSettings(ctx_);
}

Services UserFilesContext::ServicesWith(MessageBoxes& message_boxes, AddinWindows windows) {
  return Services{
      system_.settings_store, system_.clock, system_.environment, message_boxes, system_.mail_sender,
      system_.processes,      system_.guids, messaging_,          safe_items_,   windows,
      system_.keyed_hash};
}

}  // namespace qb
