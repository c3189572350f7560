// The host's own settings: where the mail store and the contacts are, the
// command that fetches mail, and the SMTP account that composed mail is
// submitted to.  They are kept apart from the add-in's settings, in
// $XDG_CONFIG_HOME/quellbox/host.ini (~/.config when unset), an INI file
// the user edits:
//
//   [mailbox]
//   maildir = ~/Maildir
//   sent_folder = .Sent
//   trash_folder = .Trash
//   store_name = Personal Folders
//   [contacts]
//   vdir = ~/.contacts
//   [fetch]
//   command = mbsync inbox
//   timeout_seconds = 300
//   interval_seconds = 300
//   [smtp]
//   server = smtp.example.com
//   port = 587
//   security = starttls
//   user = jane
//   password_command = pass show mail/smtp
//   [challenges]
//   skip_automatic_mail = yes
//   days_between = 7
//   per_day = 200
//   authserv_id = mx.example.com
//
// A missing file or key gives the default.  A command is a program and its
// arguments, run without a shell: the words of the value, split at blanks,
// or, for arguments that hold blanks, a comma-separated list with one
// argument an item ("/opt/my fetcher", --quiet).  "~/" starts a path in the
// home folder, and a relative path is taken from there.  The password is
// never kept in the file: it is what the password command prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/linux/mail_store.h"
#include "platform/linux/smtp_transport.h"
#include "platform/process.h"
#include "platform/result.h"

namespace qb {

/// Every key of host.ini, defined once ("group/key").
namespace host_keys {
inline constexpr std::string_view kMaildir = "mailbox/maildir";
inline constexpr std::string_view kSentFolder = "mailbox/sent_folder";
inline constexpr std::string_view kTrashFolder = "mailbox/trash_folder";
inline constexpr std::string_view kStoreName = "mailbox/store_name";
inline constexpr std::string_view kContacts = "contacts/vdir";
inline constexpr std::string_view kFetchCommand = "fetch/command";
inline constexpr std::string_view kFetchTimeout = "fetch/timeout_seconds";
inline constexpr std::string_view kFetchInterval = "fetch/interval_seconds";
inline constexpr std::string_view kSmtpServer = "smtp/server";
inline constexpr std::string_view kSmtpPort = "smtp/port";
inline constexpr std::string_view kSmtpSecurity = "smtp/security";
inline constexpr std::string_view kSmtpUser = "smtp/user";
inline constexpr std::string_view kSmtpPasswordCommand = "smtp/password_command";
/// Not a setting: a file that holds it is refused, so that no password
/// lies in it.
inline constexpr std::string_view kSmtpPassword = "smtp/password";
inline constexpr std::string_view kSkipAutomaticMail = "challenges/skip_automatic_mail";
inline constexpr std::string_view kDaysBetweenChallenges = "challenges/days_between";
inline constexpr std::string_view kChallengesPerDay = "challenges/per_day";
inline constexpr std::string_view kAuthservId = "challenges/authserv_id";
}  // namespace host_keys

/// The largest values of the challenge limits (0 turns a limit off).
inline constexpr long kMaxDaysBetweenChallenges = 3650;
inline constexpr long kMaxChallengesPerDay = 1000000;

/// When challenges go out (see context/challenge_settings.h, which the
/// hosts fill from these).
struct ChallengeRules {
  /// No challenge to automatic or list mail.
  bool skip_automatic_mail = true;
  /// At most one challenge to an address in this many days; 0: no limit.
  int days_between = 7;
  /// At most this many challenges in 24 hours; 0: no limit.
  int per_day = 200;
  /// The authserv-id of the user's own mail server; empty: challenges do
  /// not wait for its authentication of the sender.
  std::string authserv_id;
};

/// Whether `id` can be an authserv-id: an RFC 2045 token (a host name,
/// as mail servers write it), at most 255 bytes.
bool IsAuthservId(std::string_view id);

/// The account the host submits composed mail to.
struct SmtpAccount {
  /// Host or host:port; empty when no account is set up.
  std::string server;
  /// The port when the server names none: 25, 587 or 465 by the security
  /// unless the file says otherwise.
  int port = 587;
  SmtpSecurity security = SmtpSecurity::kStartTls;
  /// Logs in when not empty.
  std::string user;
  /// Prints the password as its first line.
  std::vector<std::string> password_command;
};

struct HostSettings {
  /// The Maildir++ store whose root is the Inbox (absolute).
  std::string maildir;
  /// Maildir++ folder names below the store's root.
  std::string sent_folder = ".Sent";
  std::string trash_folder = ".Trash";
  /// The name of the store's top-level folder.
  std::string store_name = "Personal Folders";
  /// The vdir of contacts (absolute).
  std::string contacts;
  /// Run by Send/Receive; empty for none.
  std::vector<std::string> fetch_command;
  std::chrono::seconds fetch_timeout{300};
  /// How often a long-running host runs Send/Receive when there is a
  /// fetch command.
  std::chrono::seconds fetch_interval{300};
  SmtpAccount smtp;
  ChallengeRules challenges;
};

/// $XDG_CONFIG_HOME/quellbox/host.ini; ~/.config when the variable is
/// unset or not an absolute path.
std::string HostSettingsPath(Environment& environment);

/// The settings of a file that holds none.
HostSettings DefaultHostSettings(Environment& environment);

/// Reads the file at `path`; a missing file gives the defaults.  A value
/// that cannot be used (a folder name without its leading ".", a port,
/// time-out or interval that is no number in range, an unknown security,
/// a password in the file) is a failure that names the file, the key and
/// the value.
Result<HostSettings> ReadHostSettings(const std::string& path, Environment& environment);

/// Sets keys of the file at `path` ("group/key" to value), keeping every
/// other line as it is (comments, keys, order): a key's line is replaced
/// where it stands, a new key goes to the end of its group, a new group to
/// the end of the file.  The folder and the file are created when missing
/// (private to the user); the file is rewritten atomically.
Status WriteHostSettings(const std::string& path,
                         const std::vector<std::pair<std::string_view, std::string>>& values);

/// Where the mail store's parts are, by these settings.
MailStoreConfig StoreConfigOf(const HostSettings& settings);

/// How long the password command may take, and how much it may print.
inline constexpr std::chrono::seconds kPasswordCommandLimit{60};
inline constexpr std::size_t kPasswordCommandMaxBytes = 4096;
/// The bounds of one submission to the account.
inline constexpr std::chrono::seconds kAccountConnectTimeout{30};
inline constexpr std::chrono::seconds kAccountExchangeLimit{300};

/// A submission to the account with the server, security, login and time
/// limits filled in; the caller adds the envelope, the EHLO name and the
/// message.  With a user, the password is the first line the password
/// command prints (its line end removed); the command's failure, a
/// non-zero exit, or an empty first line is a failure, whose description
/// never holds what the command printed.
Result<SmtpSubmission> AccountSubmission(const SmtpAccount& account, ProcessLauncher& launcher);

}  // namespace qb
