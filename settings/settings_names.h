// Every settings key, defined once.  The store addresses them within the
// application "Quellbox", section "StartupSection"; the text "NONE" reads
// for a key never stored, and means "not set" wherever a value is tested.
#pragma once

#include <string_view>

namespace qb::keys {

inline constexpr std::string_view kApplication = "Quellbox";
inline constexpr std::string_view kSection = "StartupSection";
inline constexpr std::string_view kNone = "NONE";

inline constexpr std::string_view kPKEY = "PKEY";  // personal key, 32 hex digits
inline constexpr std::string_view kMDN = "MDN";    // display name
inline constexpr std::string_view kADR = "ADR";    // own addresses, ";"-separated
inline constexpr std::string_view kMBU = "MBU";    // mailbox user name
inline constexpr std::string_view kSVR = "SVR";    // outgoing SMTP server
inline constexpr std::string_view kQSA = "QSA";    // authorise recipients: "1" on
inline constexpr std::string_view kUSF = "USF";    // user files folder
inline constexpr std::string_view kLSP = "LSP";    // lists folder
inline constexpr std::string_view kWLP = "WLP";    // white list file
inline constexpr std::string_view kBLP = "BLP";    // black list file
inline constexpr std::string_view kLGP = "LGP";    // logs folder
inline constexpr std::string_view kLFP = "LFP";    // current activity log file
inline constexpr std::string_view kLNM = "LNM";    // activity log file name
inline constexpr std::string_view kPLP = "PLP";    // process log file
inline constexpr std::string_view kPLD = "PLD";    // written by the setup, never read

}  // namespace qb::keys
