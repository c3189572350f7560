/*
 * Moves settings between the store and ctx.Settings. A key never stored reads as "NONE", which is
 * a success and replaces the loaded value, while a failed read leaves that value as it was.
 * Folders are created last, because their paths come from the values just loaded.
 */
#include "settings/settings.h"

#include <array>
#include <utility>

#include "platform/text_files.h"
#include "settings/settings_names.h"

namespace qb {

Status WriteSetting(Context& ctx, std::string_view key, std::string_view value) {
  return ctx.services.settings_store.Write(key, value);
}

Result<std::string> ReadSetting(Context& ctx, std::string_view key) {
  auto stored = ctx.services.settings_store.Read(key);
  if (!stored) return stored.failure();
  return stored.value().value_or(std::string(keys::kNone));
}

namespace {

void CreateFolderIfMissing(const std::string& path) {
  if (IsUnset(path) || files::IsFolder(path)) return;
  files::CreateFolder(path).Ignore();  // the writer of a file there reports it
}

}  // namespace

void GetSettings(Context& ctx) {
  LoadedSettings& s = ctx.Settings;
  // The position in this table is the number in the error box: kSmtpServer is fifth, so its
  // failure shows "Error 5". Moving an entry renumbers the errors.
  const std::array<std::pair<std::string_view, std::string*>, 13> numbered = {{
      {keys::kPersonalKey, &s.personal_key},
      {keys::kDisplayName, &s.display_name},
      {keys::kOwnAddresses, &s.own_addresses},
      {keys::kMailboxUserName, &s.mailbox_user_name},
      {keys::kSmtpServer, &s.smtp_server},
      {keys::kWhiteListFile, &s.white_list_file},
      {keys::kBlackListFile, &s.black_list_file},
      {keys::kActivityLogFile, &s.activity_log_file},
      {keys::kProcessLogFile, &s.process_log_file},
      {keys::kListsFolder, &s.lists_folder},
      {keys::kLogsFolder, &s.logs_folder},
      {keys::kActivityLogName, &s.activity_log_name},
      {keys::kAuthorizeRecipients, &s.authorize_recipients},
  }};
  int number = 1;
  for (const auto& [key, value] : numbered) {
    auto read = ReadSetting(ctx, key);
    if (read) {
      *value = std::move(read).value();
    } else {
      ctx.services.message_boxes.Show(
          OkBox("Error " + std::to_string(number) + ": (GetSettings)" + read.description()));
    }
    // Counts successful reads too, so the number names the key and not how many failed.
    ++number;
  }
  if (auto folder = ReadSetting(ctx, keys::kUserFilesFolder)) s.user_files_folder = std::move(folder).value();

  // The user files folder goes first, since DeriveFileLocations places the other two inside it.
  CreateFolderIfMissing(s.user_files_folder);
  if (IsUnset(s.lists_folder)) return;
  CreateFolderIfMissing(s.lists_folder);
  CreateFolderIfMissing(s.logs_folder);
}

}  // namespace qb
