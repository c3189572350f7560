// The settings as loaded for the session: one text per key (settings_names.h
// says what each holds and under which stored name).  Filled by
// GetSettings; "NONE" means not set.
#pragma once

#include <string>

namespace qb {

struct LoadedSettings {
  std::string personal_key;          ///< PKEY
  std::string display_name;          ///< MDN
  std::string own_addresses;         ///< ADR
  std::string mailbox_user_name;     ///< MBU
  std::string smtp_server;           ///< SVR
  std::string white_list_file;       ///< WLP
  std::string black_list_file;       ///< BLP
  std::string activity_log_file;     ///< LFP
  std::string process_log_file;      ///< PLP
  std::string lists_folder;          ///< LSP
  std::string logs_folder;           ///< LGP
  std::string activity_log_name;     ///< LNM
  std::string authorize_recipients;  ///< QSA
  std::string user_files_folder;     ///< USF
};

/// True for a value that means "not set": "NONE", or the empty text.
inline bool IsUnset(const std::string& value) { return value.empty() || value == "NONE"; }

}  // namespace qb
