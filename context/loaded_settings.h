// The settings as loaded for the session: one text per key (settings_names.h
// says what each holds).  Filled by GetSettings; "NONE" means not set.
#pragma once

#include <string>

namespace qb {

struct LoadedSettings {
  std::string PKEY;
  std::string MDN;
  std::string ADR;
  std::string MBU;
  std::string SVR;
  std::string WLP;
  std::string BLP;
  std::string LFP;
  std::string PLP;
  std::string LSP;
  std::string LGP;
  std::string LNM;
  std::string QSA;
  std::string USF;
};

/// True for a value that means "not set": "NONE", or the empty text.
inline bool IsUnset(const std::string& value) { return value.empty() || value == "NONE"; }

}  // namespace qb
