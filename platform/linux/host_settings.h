// The host's own settings: where the mail store and the contacts are, the
// command that fetches mail, and the SMTP account that composed mail is
// submitted to.  They are kept apart from the add-in's settings, in
// $XDG_CONFIG_HOME/quellbox/host.ini (~/.config when unset), an INI file
// the user edits.  The mailbox is a Maildir on this machine:
//
//   [mailbox]
//   maildir = ~/Maildir
//   sent_folder = .Sent
//   trash_folder = .Trash
//   store_name = Personal Folders
//
// or an IMAP account, by URL (imaps:// is TLS on 993, imap:// STARTTLS on
// 143) or by its parts:
//
//   [mailbox]
//   imap = imaps://jane@imap.example.com
//   password_command = secret-tool lookup mail imap   (or oauth2_token_command)
//   ca_file = ~/certs/my-ca.pem      ; optional: else the system's store
//   trash = Trash                    ; used when the server marks no \Trash
//   sent = Sent                      ; used when the server marks no \Sent
//   ; instead of imap =: host = imap.example.com, port = 993,
//   ; security = tls | starttls | none, user = jane
//
// and then:
//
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
//   ca_file = ~/certs/my-ca.pem      ; optional: else the system's store
//   [challenges]
//   skip_automatic_mail = yes
//   days_between = 7
//   per_day = 200
//   authserv_id = mx.example.com
//   [held]
//   hold = no
//   days = 14
//   folder = .Quellbox.Held          ; an IMAP account: Quellbox/Held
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
#include "platform/linux/imap_store.h"
#include "platform/linux/maildir_store.h"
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
inline constexpr std::string_view kImap = "mailbox/imap";
inline constexpr std::string_view kImapHost = "mailbox/host";
inline constexpr std::string_view kImapPort = "mailbox/port";
inline constexpr std::string_view kImapSecurity = "mailbox/security";
inline constexpr std::string_view kImapUser = "mailbox/user";
inline constexpr std::string_view kImapPasswordCommand = "mailbox/password_command";
inline constexpr std::string_view kImapOauth2TokenCommand = "mailbox/oauth2_token_command";
inline constexpr std::string_view kImapCaFile = "mailbox/ca_file";
inline constexpr std::string_view kImapTrash = "mailbox/trash";
inline constexpr std::string_view kImapSent = "mailbox/sent";
inline constexpr std::string_view kContacts = "contacts/vdir";
inline constexpr std::string_view kFetchCommand = "fetch/command";
inline constexpr std::string_view kFetchTimeout = "fetch/timeout_seconds";
inline constexpr std::string_view kFetchInterval = "fetch/interval_seconds";
inline constexpr std::string_view kSmtpServer = "smtp/server";
inline constexpr std::string_view kSmtpPort = "smtp/port";
inline constexpr std::string_view kSmtpSecurity = "smtp/security";
inline constexpr std::string_view kSmtpUser = "smtp/user";
inline constexpr std::string_view kSmtpPasswordCommand = "smtp/password_command";
inline constexpr std::string_view kSmtpCaFile = "smtp/ca_file";
/// Not settings: a file that holds one is refused, so that no password
/// lies in it.
inline constexpr std::string_view kSmtpPassword = "smtp/password";
inline constexpr std::string_view kImapPassword = "mailbox/password";
inline constexpr std::string_view kSkipAutomaticMail = "challenges/skip_automatic_mail";
inline constexpr std::string_view kDaysBetweenChallenges = "challenges/days_between";
inline constexpr std::string_view kChallengesPerDay = "challenges/per_day";
inline constexpr std::string_view kAuthservId = "challenges/authserv_id";
inline constexpr std::string_view kHold = "held/hold";
inline constexpr std::string_view kHeldDays = "held/days";
inline constexpr std::string_view kHeldFolder = "held/folder";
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

/// The largest number of days held mail is kept (0 keeps it until it is
/// released).
inline constexpr long kMaxHeldDays = 3650;
/// The held-mail folder when the settings name none: a Maildir++ folder,
/// which IMAP servers on a Maildir show as "Quellbox/Held", and that name
/// on an IMAP account.
inline constexpr std::string_view kDefaultMaildirHeldFolder = ".Quellbox.Held";
inline constexpr std::string_view kDefaultImapHeldFolder = "Quellbox/Held";

/// What becomes of the mail of unknown senders (context/held_mail_settings.h,
/// which the hosts fill from these), and where held mail is kept.
struct HeldRules {
  /// Held instead of deleted.
  bool hold = false;
  /// Held mail older than this goes to the Trash; 0: never.
  int days = 14;
  /// The held-mail folder: a Maildir++ folder name (".Quellbox.Held"), or
  /// an IMAP folder name ("Quellbox/Held", "/" separating levels whatever
  /// the server's separator).  Empty: the default of the mailbox's kind.
  std::string folder;
};

/// Whether `name` is a Maildir++ folder name: "." and a name, no "/".
bool IsMaildirFolderName(std::string_view name);
/// Whether `name` can name the held-mail folder of an IMAP account: a
/// folder name whose levels "/" separates, none of them empty.
bool IsImapFolderPath(std::string_view name);

/// Whether `id` can be an authserv-id: an RFC 2045 token (a host name,
/// as mail servers write it), at most 255 bytes.
bool IsAuthservId(std::string_view id);

/// The account the host submits composed mail to, and the add-in's own
/// messages (challenges, confirmations, error reports) when it is set.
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
  /// The CA certificates the server's is checked against (absolute);
  /// empty: the system's store.
  std::string ca_file;

  bool configured() const { return !server.empty(); }
  bool operator==(const SmtpAccount&) const = default;
};

/// Refuses (kRefusedBySettings) an account that would log in over plain
/// text to a server that is not this machine.
Status CheckSmtpLogin(const SmtpAccount& account);

/// The IMAP account whose Inbox is screened.
struct ImapAccount {
  /// The server and the login; an empty host when there is no account.
  ImapEndpoint endpoint;
  /// Prints the password, or an OAuth 2.0 access token (XOAUTH2), as its
  /// first line; one of the two is set.
  std::vector<std::string> password_command;
  std::vector<std::string> oauth2_token_command;
  /// Folder names for a server that marks no \Trash or \Sent folder.
  std::string trash_folder = "Trash";
  std::string sent_folder = "Sent";

  bool operator==(const ImapAccount&) const = default;
};

struct HostSettings {
  /// The Maildir++ store whose root is the Inbox (absolute), unless there
  /// is an IMAP account.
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
  /// The IMAP account; its host is empty when the mailbox is the Maildir.
  ImapAccount imap;

  bool uses_imap() const { return !imap.endpoint.host.empty(); }

  ChallengeRules challenges;
  HeldRules held;
};

/// $XDG_CONFIG_HOME/quellbox/host.ini; ~/.config when the variable is
/// unset or not an absolute path.
std::string HostSettingsPath(Environment& environment);

/// The settings of a file that holds none.
HostSettings DefaultHostSettings(Environment& environment);

/// Reads the file at `path`; a missing file gives the defaults.  A value
/// that cannot be used (a folder name without its leading ".", a port,
/// time-out or interval that is no number in range, an unknown security,
/// an IMAP URL that cannot be read, an IMAP account without a user or
/// without a command for its secret, both a Maildir and an IMAP account,
/// a password in the file, a CA file that does not exist, a held-mail
/// folder name that does not fit the mailbox's kind) is a failure that
/// names the file, the key and the value; an SMTP login in plain text to a
/// server off this machine is one of kind kRefusedBySettings.
Result<HostSettings> ReadHostSettings(const std::string& path, Environment& environment);

/// Where the Maildir store's parts are, by these settings.
MaildirStoreConfig StoreConfigOf(const HostSettings& settings);
/// The IMAP store's configuration, by these settings.
ImapStoreConfig ImapStoreConfigOf(const HostSettings& settings);

/// Reads `imap://user@host[:port]` or `imaps://...` (a trailing "/" is
/// allowed; "%40" in the user is "@") into `endpoint`: host, port (143 or
/// 993 when none is given), security (starttls or tls) and user.
Status ParseImapUrl(std::string_view url, ImapEndpoint& endpoint);

/// Sets keys of the file at `path` ("group/key" to value), keeping every
/// other line as it is (comments, keys, order): a key's line is replaced
/// where it stands, a new key goes to the end of its group, a new group to
/// the end of the file.  The folder and the file are created when missing
/// (private to the user); the file is rewritten atomically.
Status WriteHostSettings(const std::string& path,
                         const std::vector<std::pair<std::string_view, std::string>>& values);

/// How long the password command may take, and how much it may print.
inline constexpr std::chrono::seconds kPasswordCommandLimit{60};
inline constexpr std::size_t kPasswordCommandMaxBytes = 4096;
/// The bounds of one submission to the account.
inline constexpr std::chrono::seconds kAccountConnectTimeout{30};
inline constexpr std::chrono::seconds kAccountExchangeLimit{300};

/// The first line `command` prints, its line end removed: a password or
/// a token.  The command's failure, a non-zero exit, or an empty first
/// line is a failure naming `what` ("password", "token") and the program,
/// whose description never holds what the command printed.
Result<std::string> RunSecretCommand(const std::vector<std::string>& command, ProcessLauncher& launcher,
                                     std::string_view what);

/// The secret of an IMAP login: the token command's token when there is
/// one, else the password command's password.
Result<ImapSecret> ImapSecretOf(const ImapAccount& account, ProcessLauncher& launcher);

/// A submission to the account with the server, security, login, CA file
/// and time limits filled in; the caller adds the envelope, the EHLO name
/// and the message.  A login CheckSmtpLogin refuses fails before the
/// password command runs.  With a user, the password is the first line the password
/// command prints (its line end removed); the command's failure, a
/// non-zero exit, or an empty first line is a failure, whose description
/// never holds what the command printed.
Result<SmtpSubmission> AccountSubmission(const SmtpAccount& account, ProcessLauncher& launcher);

}  // namespace qb
