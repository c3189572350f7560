// The settings store on QSettings: an INI file, group "StartupSection",
// private to the user.
#pragma once

#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/settings_store.h"

namespace qb {

class QtSettingsStore final : public SettingsStore {
 public:
  /// A store kept in the INI file at `file_path`.
  explicit QtSettingsStore(std::string file_path);
  ~QtSettingsStore() override;

  /// $XDG_CONFIG_HOME/Quellbox/Quellbox.conf, ~/.config when unset.
  static std::string DefaultPath(Environment& environment);

  Result<std::optional<std::string>> Read(std::string_view key) override;
  Status Write(std::string_view key, std::string_view value) override;

  const std::string& path() const { return path_; }

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb
