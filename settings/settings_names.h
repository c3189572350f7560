// Every settings key, defined once.  The store addresses them within the
// application "Quellbox", section "StartupSection"; the text "NONE" reads
// for a key never stored, and means "not set" wherever a value is tested.
// The stored names are short and fixed (settings files hold them); the
// constants say what each holds.
#pragma once

#include <string_view>

namespace qb::keys {

inline constexpr std::string_view kApplication = "Quellbox";
inline constexpr std::string_view kSection = "StartupSection";
inline constexpr std::string_view kNone = "NONE";

/// The personal key: 32 upper-case hexadecimal digits.
inline constexpr std::string_view kPersonalKey = "PKEY";
/// The user's display name, as outgoing mail shows it.
inline constexpr std::string_view kDisplayName = "MDN";
/// The user's own addresses, separated by ";".
inline constexpr std::string_view kOwnAddresses = "ADR";
/// The mailbox user name (the setup window's alone).
inline constexpr std::string_view kMailboxUserName = "MBU";
/// The outgoing (SMTP) server: "host" or "host:port".
inline constexpr std::string_view kSmtpServer = "SVR";
/// Whether the recipients of sent mail are authorised: "1" on, else off.
inline constexpr std::string_view kAuthorizeRecipients = "QSA";
/// The user files folder.
inline constexpr std::string_view kUserFilesFolder = "USF";
/// The lists folder.
inline constexpr std::string_view kListsFolder = "LSP";
/// The white list file.
inline constexpr std::string_view kWhiteListFile = "WLP";
/// The black list file.
inline constexpr std::string_view kBlackListFile = "BLP";
/// The logs folder.
inline constexpr std::string_view kLogsFolder = "LGP";
/// The current activity log file.
inline constexpr std::string_view kActivityLogFile = "LFP";
/// The activity log's file name, used in the names of its archives.
inline constexpr std::string_view kActivityLogName = "LNM";
/// The process log file.
inline constexpr std::string_view kProcessLogFile = "PLP";
/// A mark the setup writes ("2"); nothing reads it.
inline constexpr std::string_view kSetupMark = "PLD";

}  // namespace qb::keys
