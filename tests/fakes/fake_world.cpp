#include "tests/fakes/fake_world.h"

#include "platform/text_files.h"
#include "settings/file_locations.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb::fakes {

FakeWorld::FakeWorld()
    : ctx(Services{
          settings_store, clock, environment, message_boxes, mail_sender, processes, guids, messaging,
          safe_items,
          AddinWindows{&setup_window, &black_list_window, &white_list_window, &log_window, &import_window},
          keyed_hash}) {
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
  auto& v = settings_store.values;
  v[std::string(keys::kPKEY)] = kPersonalKey;
  v[std::string(keys::kMDN)] = "Mary Major";
  v[std::string(keys::kADR)] = own_addresses;
  v[std::string(keys::kMBU)] = "mary";
  v[std::string(keys::kSVR)] = "smtp.example.com";
  v[std::string(keys::kQSA)] = "1";
  const FileLocations at = DeriveFileLocations(home.path());
  v[std::string(keys::kUSF)] = at.USF;
  v[std::string(keys::kLSP)] = at.LSP;
  v[std::string(keys::kWLP)] = at.WLP;
  v[std::string(keys::kBLP)] = at.BLP;
  v[std::string(keys::kLFP)] = at.LFP;
  v[std::string(keys::kPLP)] = at.PLP;
  v[std::string(keys::kPLD)] = at.PLD;
  v[std::string(keys::kLGP)] = at.LGP;
  v[std::string(keys::kLNM)] = at.LNM;
  GetSettings(ctx);
}

}  // namespace qb::fakes
