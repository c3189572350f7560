#include "settings/file_locations.h"

#include "platform/text_files.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {

FileLocations DeriveFileLocations(const std::string& home_path) {
  using files::JoinPath;
  const std::string user_files = JoinPath(home_path, "Quellbox_Files");
  const std::string lists = JoinPath(user_files, "Lists");
  const std::string logs = JoinPath(user_files, "Logs");
  FileLocations at;
  at.USF = user_files;
  at.LSP = lists;
  at.WLP = JoinPath(lists, "whitelist.txt");
  at.BLP = JoinPath(lists, "blacklist.txt");
  at.LFP = JoinPath(logs, "log.txt");
  at.PLP = JoinPath(logs, "processed.dat");
  at.PLD = "2";
  at.LGP = logs;
  at.LNM = "log.txt";
  return at;
}

void WriteFileLocations(Context& ctx) {
  const FileLocations at = DeriveFileLocations(ctx.services.environment.HomePath());
  // Each write stands alone: one that fails does not keep the rest from being saved.
  WriteSetting(ctx, keys::kUSF, at.USF).Ignore();
  WriteSetting(ctx, keys::kLSP, at.LSP).Ignore();
  WriteSetting(ctx, keys::kWLP, at.WLP).Ignore();
  WriteSetting(ctx, keys::kBLP, at.BLP).Ignore();
  WriteSetting(ctx, keys::kLFP, at.LFP).Ignore();
  WriteSetting(ctx, keys::kPLP, at.PLP).Ignore();
  WriteSetting(ctx, keys::kPLD, at.PLD).Ignore();
  WriteSetting(ctx, keys::kLGP, at.LGP).Ignore();
  WriteSetting(ctx, keys::kLNM, at.LNM).Ignore();
}

}  // namespace qb
