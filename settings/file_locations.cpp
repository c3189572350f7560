/*
 * Works out the user's folders and files from the home folder and stores each under its own
 * settings key. Nothing is created here and ctx.Settings is not touched: the new locations take
 * effect once GetSettings reads them back, which is why the setup calls it after
 * WriteFileLocations.
 */
#include "settings/file_locations.h"

#include "platform/text_files.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {

FileLocations DeriveFileLocations(const std::string& home_path) {
  using files::JoinPath;
  const std::string user_files = JoinPath(home_path, "Quellbox_Files");
  const std::string lists = JoinPath(user_files, "Lists");
  // With the home folder /h this is /h/Quellbox_Files/Logs, and the activity log below becomes
  // /h/Quellbox_Files/Logs/log.txt.
  const std::string logs = JoinPath(user_files, "Logs");
  FileLocations at;
  at.user_files_folder = user_files;
  at.lists_folder = lists;
  at.white_list_file = JoinPath(lists, "whitelist.txt");
  at.black_list_file = JoinPath(lists, "blacklist.txt");
  at.activity_log_file = JoinPath(logs, "log.txt");
  at.process_log_file = JoinPath(logs, "processed.dat");
  at.setup_mark = "2";
  at.logs_folder = logs;
  // Stored apart from the full path, so it must stay equal to the last part of activity_log_file.
  at.activity_log_name = "log.txt";
  return at;
}

void WriteFileLocations(Context& ctx) {
  const FileLocations at = DeriveFileLocations(ctx.services.environment.HomePath());
  // Each write stands alone: one that fails does not keep the rest from being saved.
  WriteSetting(ctx, keys::kUserFilesFolder, at.user_files_folder).Ignore();
  WriteSetting(ctx, keys::kListsFolder, at.lists_folder).Ignore();
  WriteSetting(ctx, keys::kWhiteListFile, at.white_list_file).Ignore();
  WriteSetting(ctx, keys::kBlackListFile, at.black_list_file).Ignore();
  WriteSetting(ctx, keys::kActivityLogFile, at.activity_log_file).Ignore();
  WriteSetting(ctx, keys::kProcessLogFile, at.process_log_file).Ignore();
  WriteSetting(ctx, keys::kSetupMark, at.setup_mark).Ignore();
  WriteSetting(ctx, keys::kLogsFolder, at.logs_folder).Ignore();
  WriteSetting(ctx, keys::kActivityLogName, at.activity_log_name).Ignore();
}

}  // namespace qb
