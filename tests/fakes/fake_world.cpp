/*
 * Wires the fakes into one Context and brings it to the state a test needs. The constructor stores
 * no settings and sets no host references; separate calls do that, working on the same fakes the
 * Context was built on.
 */
#include "tests/fakes/fake_world.h"

#include "platform/text_files.h"
#include "settings/file_locations.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb::fakes {

// ctx is declared last in the class, so the services handed over here are already constructed.
FakeWorld::FakeWorld()
    : ctx(Services{
          settings_store, clock, environment, message_boxes, mail_sender, processes, guids, messaging,
          safe_items,
          AddinWindows{&setup_window, &black_list_window, &white_list_window, &log_window, &import_window},
          keyed_hash, stop_request}) {
  // Without HOME, the fake environment would answer with its fallback, /home/user, instead of the
  // temporary folder.
  environment.variables["HOME"] = home.path();
  environment.variables["USER"] = "user";
  explorer = app->OpenExplorer();
}

std::string FakeWorld::Home(const std::string& relative) const {
  return relative.empty() ? home.path() : files::JoinPath(home.path(), relative);
}

void FakeWorld::ConnectSession() {
  ctx.OutlookApp = app;
  ctx.OutlookNS = app->ns;
  ctx.InboxFolder = app->ns->Default(DefaultFolder::kInbox);
  ctx.CDOSession = messaging.session;
  messaging.session->logged_on = true;
}

void FakeWorld::SetUpAccount(const std::string& own_addresses) {
  // Filling the map directly bypasses Write, so these entries reach neither the journal nor the
  // list of writes, and no scripted failure can stop them.
  auto& v = settings_store.values;
  v[std::string(keys::kPersonalKey)] = kPersonalKey;
  v[std::string(keys::kDisplayName)] = "Mary Major";
  v[std::string(keys::kOwnAddresses)] = own_addresses;
  v[std::string(keys::kMailboxUserName)] = "mary";
  v[std::string(keys::kSmtpServer)] = "smtp.example.com";
  v[std::string(keys::kAuthorizeRecipients)] = "1";
  const FileLocations at = DeriveFileLocations(home.path());
  v[std::string(keys::kUserFilesFolder)] = at.user_files_folder;
  v[std::string(keys::kListsFolder)] = at.lists_folder;
  v[std::string(keys::kWhiteListFile)] = at.white_list_file;
  v[std::string(keys::kBlackListFile)] = at.black_list_file;
  v[std::string(keys::kActivityLogFile)] = at.activity_log_file;
  v[std::string(keys::kProcessLogFile)] = at.process_log_file;
  v[std::string(keys::kSetupMark)] = at.setup_mark;
  v[std::string(keys::kLogsFolder)] = at.logs_folder;
  v[std::string(keys::kActivityLogName)] = at.activity_log_name;
  // Comes last because it loads what the lines above stored.
  GetSettings(ctx);
}

}  // namespace qb::fakes
