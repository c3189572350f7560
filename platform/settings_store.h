// The per-user store of text settings, addressed by key within the
// add-in's own application name and section.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qb {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  /// The stored text, or nullopt when the key was never stored.
  virtual Result<std::optional<std::string>> Read(std::string_view key) = 0;
  /// Stores the text under the key, durably, before returning.
  virtual Status Write(std::string_view key, std::string_view value) = 0;
};

}  // namespace qb
