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
  const std::array<std::pair<std::string_view, std::string*>, 13> numbered = {{
      {keys::kPKEY, &s.PKEY},
      {keys::kMDN, &s.MDN},
      {keys::kADR, &s.ADR},
      {keys::kMBU, &s.MBU},
      {keys::kSVR, &s.SVR},
      {keys::kWLP, &s.WLP},
      {keys::kBLP, &s.BLP},
      {keys::kLFP, &s.LFP},
      {keys::kPLP, &s.PLP},
      {keys::kLSP, &s.LSP},
      {keys::kLGP, &s.LGP},
      {keys::kLNM, &s.LNM},
      {keys::kQSA, &s.QSA},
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
    ++number;
  }
  if (auto usf = ReadSetting(ctx, keys::kUSF)) s.USF = std::move(usf).value();

  CreateFolderIfMissing(s.USF);
  if (IsUnset(s.LSP)) return;
  CreateFolderIfMissing(s.LSP);
  CreateFolderIfMissing(s.LGP);
}

}  // namespace qb
