// quellbox setup: the setup window's OK from options, as if the user had
// typed them into its boxes; or, without options, the setup window.
#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "app/commands.h"
#include "app/system_services.h"
#include "app/window_module.h"
#include "context/loaded_settings.h"
#include "platform/linux/host_settings.h"
#include "platform/text_files.h"
#include "settings/account_setup.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {
namespace {

// Handed to ReadCommandLine together with kSetupOptions, so an option added, renamed or dropped
// must change in both. The defaults named here (7 days, 200 a day, 14 days held) are plain text:
// nothing ties them to the values the settings code uses.
constexpr const char* kSetupUsage =
    "Usage: quellbox setup [--address ADDRESSES] [--display-name NAME] [--user-name NAME]\n"
    "                      [--server HOST[:PORT]] [--authorize-recipients yes|no]\n"
    "                      [--skip-automatic-mail yes|no] [--days-between-challenges DAYS]\n"
    "                      [--challenges-per-day N] [--authserv-id ID|none]\n"
    "                      [--smtp-server HOST[:PORT]|none] [--smtp-port PORT]\n"
    "                      [--smtp-security starttls|tls|none] [--smtp-user NAME]\n"
    "                      [--smtp-password-command COMMAND] [--smtp-ca-file FILE]\n"
    "                      [--hold yes|no] [--held-days DAYS] [--held-folder NAME]\n"
    "\n"
    "Sets up your mail account for Quellbox, as OK in the setup window does: your\n"
    "addresses, the display name and SMTP server its challenges go out with, and\n"
    "whether the people you write to are authorised automatically.  The first setup\n"
    "also makes your personal key.  What you leave out keeps its saved value.\n"
    "The options about challenges, your SMTP account and held mail go to the host\n"
    "settings (host.ini, [challenges], [smtp] and [held]) and can be given alone.\n"
    "Without options it opens the setup window (on the desktop).\n"
    "\n"
    "With an SMTP account, challenges, confirmations and error reports go out through\n"
    "it (encrypted, with your login), as your own mail does; without one they go to\n"
    "the --server below on port 25, unencrypted and without a login, which most\n"
    "providers refuse.\n"
    "\n"
    "Options:\n"
    "  --address ADDRESSES      your e-mail address; several separated by ';'\n"
    "  --display-name NAME      your name, as your challenges carry it\n"
    "  --user-name NAME         your mail user name (default: the part of your\n"
    "                           address before the '@')\n"
    "  --server HOST[:PORT]     the SMTP server challenges are sent to when there\n"
    "                           is no SMTP account (port 25 when none is given)\n"
    "  --authorize-recipients yes|no\n"
    "                           put the people you write to on your white list\n"
    "                           (default: as saved; yes at the first setup)\n"
    "  --skip-automatic-mail yes|no\n"
    "                           send no challenge to automatic replies, bounces\n"
    "                           and list mail (default: yes)\n"
    "  --days-between-challenges DAYS\n"
    "                           at most one challenge to an address in DAYS days;\n"
    "                           0: no limit (default: 7)\n"
    "  --challenges-per-day N   at most N challenges in 24 hours; 0: no limit\n"
    "                           (default: 200)\n"
    "  --authserv-id ID|none    challenge only senders that your mail server, which\n"
    "                           writes ID in its Authentication-Results, found\n"
    "                           authenticated (DMARC, or aligned DKIM or SPF);\n"
    "                           none: challenge without asking (the default)\n"
    "  --smtp-server HOST[:PORT]|none\n"
    "                           your SMTP account's server (your provider's\n"
    "                           submission server); none: no account\n"
    "  --smtp-port PORT         its port (default: 587 for starttls, 465 for tls,\n"
    "                           25 for none)\n"
    "  --smtp-security starttls|tls|none\n"
    "                           STARTTLS (port 587, the default), TLS from the\n"
    "                           start (port 465), or none (only to this machine\n"
    "                           when you log in)\n"
    "  --smtp-user NAME         the user you log in as; none: no login\n"
    "  --smtp-password-command COMMAND\n"
    "                           a program that prints your password, such as\n"
    "                           'secret-tool lookup mail smtp' (the password itself\n"
    "                           is never saved)\n"
    "  --smtp-ca-file FILE      the CA certificates your server's certificate is\n"
    "                           checked against (default: the system's)\n"
    "  --hold yes|no            keep the mail of unknown senders in the held-mail\n"
    "                           folder instead of the Trash; it goes back to the\n"
    "                           Inbox when its sender confirms (default: no)\n"
    "  --held-days DAYS         held mail older than DAYS days goes to the Trash;\n"
    "                           0: kept until released (default: 14)\n"
    "  --held-folder NAME       the held-mail folder: a Maildir++ name for a Maildir\n"
    "                           (default: .Quellbox.Held, shown as Quellbox/Held),\n"
    "                           an IMAP folder for an IMAP account (default:\n"
    "                           Quellbox/Held)\n"
    "  --help                   print this help and exit\n";

// The size is written out and has to follow the rows: one row too many does not compile, one too
// few leaves a default-filled entry at the end.
constexpr std::array<OptionSpec, 18> kSetupOptions{{
    {"--address", true},
    {"--display-name", true},
    {"--user-name", true},
    {"--server", true},
    {"--authorize-recipients", true},
    {"--skip-automatic-mail", true},
    {"--days-between-challenges", true},
    {"--challenges-per-day", true},
    {"--authserv-id", true},
    {"--smtp-server", true},
    {"--smtp-port", true},
    {"--smtp-security", true},
    {"--smtp-user", true},
    {"--smtp-password-command", true},
    {"--smtp-ca-file", true},
    {"--hold", true},
    {"--held-days", true},
    {"--held-folder", true},
}};

/// The options that set up the account, not the host.
constexpr std::array<std::string_view, 5> kAccountOptions{"--address", "--display-name", "--user-name", "--server",
                                                           "--authorize-recipients"};

// A whole number from 0 to `high`, as typed.
std::optional<long> Count(const std::string& text, long high) {
  // Nine digits at most keep the value below 1,000,000,000, which fits a long of 32 bits, so
  // std::stol cannot overflow. Signs, blanks and empty text are turned away here too, so it cannot
  // fail for want of digits either.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::stol(text);
  // Count("65535", 65535) gives 65535 and Count("65536", 65535) gives nothing. Leading zeros pass,
  // and callers use the result only as a check: they store the text as it was typed.
  return value <= high ? std::optional<long>(value) : std::nullopt;
}

using HostValues = std::vector<std::pair<std::string_view, std::string>>;

// The host settings the options give, checked as far as they can be
// alone; a usage problem otherwise.
std::variant<HostValues, std::string> HostOptions(const Arguments& given) {
  // Only options that were given get an entry, which is how the others keep their saved value. The
  // first problem found ends the function, and the entries gathered so far are dropped with it.
  HostValues values;
  if (auto skip = given.Value("--skip-automatic-mail")) {
    if (*skip != "yes" && *skip != "no") return std::string("--skip-automatic-mail takes yes or no");
    values.emplace_back(host_keys::kSkipAutomaticMail, *skip);
  }
  if (auto days = given.Value("--days-between-challenges")) {
    // Zero passes the check on purpose: for this option and the daily number it means no limit.
    if (!Count(*days, kMaxDaysBetweenChallenges)) {
      return "--days-between-challenges takes a number of days from 0 to " + std::to_string(kMaxDaysBetweenChallenges);
    }
    values.emplace_back(host_keys::kDaysBetweenChallenges, *days);
  }
  if (auto per_day = given.Value("--challenges-per-day")) {
    if (!Count(*per_day, kMaxChallengesPerDay)) {
      return "--challenges-per-day takes a number from 0 to " + std::to_string(kMaxChallengesPerDay);
    }
    values.emplace_back(host_keys::kChallengesPerDay, *per_day);
  }
  if (auto id = given.Value("--authserv-id")) {
    if (*id == "none") {
      // "none" is written as an empty value. Leaving the entry out would keep the saved ID instead
      // of clearing it.
      values.emplace_back(host_keys::kAuthservId, "");
    } else if (!IsAuthservId(*id)) {
      return std::string("--authserv-id takes your mail server's authserv-id (a host name such as mx.example.com) "
                         "or none");
    } else {
      values.emplace_back(host_keys::kAuthservId, *id);
    }
  }
  if (auto server = given.Value("--smtp-server")) {
    // As with the authserv-id, "none" clears the saved value. Any other text is taken as typed,
    // and judging it is left to the trial read.
    values.emplace_back(host_keys::kSmtpServer, *server == "none" ? "" : *server);
  }
  if (auto port = given.Value("--smtp-port")) {
    // Count takes 0 as valid, so port 0 needs its own test. The first half of the condition guards
    // the dereference in the second: "70000" stops at the first, "0" at the second.
    if (!Count(*port, 65535) || *Count(*port, 65535) == 0)
      return std::string("--smtp-port takes a port from 1 to 65535");
    values.emplace_back(host_keys::kSmtpPort, *port);
  }
  if (auto security = given.Value("--smtp-security")) {
    // Here "none" is a value in its own right, no encryption, and is stored as the word, unlike
    // the "none" of --smtp-server and --smtp-user, which is stored as empty.
    if (*security != "starttls" && *security != "tls" && *security != "none") {
      return std::string("--smtp-security takes starttls, tls or none");
    }
    values.emplace_back(host_keys::kSmtpSecurity, *security);
  }
  if (auto user = given.Value("--smtp-user"))
    values.emplace_back(host_keys::kSmtpUser, *user == "none" ? "" : *user);
  if (auto command = given.Value("--smtp-password-command")) {
    // Stored as given: "none" has no special meaning for the command or for the CA file below.
    values.emplace_back(host_keys::kSmtpPasswordCommand, *command);
  }
  if (auto ca_file = given.Value("--smtp-ca-file")) values.emplace_back(host_keys::kSmtpCaFile, *ca_file);
  if (auto hold = given.Value("--hold")) {
    if (*hold != "yes" && *hold != "no") return std::string("--hold takes yes or no");
    values.emplace_back(host_keys::kHold, *hold);
  }
  if (auto days = given.Value("--held-days")) {
    if (!Count(*days, kMaxHeldDays)) {
      return "--held-days takes a number of days from 0 to " + std::to_string(kMaxHeldDays);
    }
    values.emplace_back(host_keys::kHeldDays, *days);
  }
  // Whether the name fits the mailbox's kind, the trial read of host.ini
  // tells (HostValuesUsable).
  if (auto folder = given.Value("--held-folder")) values.emplace_back(host_keys::kHeldFolder, *folder);
  // Run once over all the entries, so it also covers the free texts that have no check of their
  // own, such as the password command. In an ini file a setting ends with its line, so the rest of
  // a broken value would be read as a line of its own.
  for (const auto& [key, value] : values) {
    if (value.find_first_of("\r\n") != std::string::npos) {
      return "a line break cannot go into " + std::string(key);
    }
  }
  return values;
}

// Relies on the keys of the [smtp] section beginning with "smtp/". The answer only decides whether
// SaveHostOptions prints the SMTP account line, not what is written.
bool SetsSmtpAccount(const HostValues& values) {
  return std::any_of(values.begin(), values.end(),
                     [](const auto& value) { return value.first.starts_with("smtp/"); });
}

// The settings host.ini would hold with `values` written, read from a
// private copy beside it that is removed again: nothing unusable is saved.
Result<HostSettings> Trial(const std::string& path, Environment& environment, const HostValues& values) {
  // Judges the new values together with the saved ones, which HostOptions cannot do: a --smtp-port
  // given alone is read with the server already in the file. The real file is only read here,
  // never written.
  const std::string trial = path + ".setup-trial";
  // At the first setup there may be no host.ini yet; the trial then starts from nothing and holds
  // just the given values.
  if (files::Exists(path)) {
    auto text = files::ReadAll(path);
    if (!text.ok()) return text.failure();
    if (Status copied = files::ReplaceAtomically(trial, text.value()); !copied.ok()) return copied.failure();
  }
  Status written = WriteHostSettings(trial, values);
  // A failed write is carried on as the read's result instead of returning at once, so that the
  // removal below runs on both paths.
  Result<HostSettings> read =
      written.ok() ? ReadHostSettings(trial, environment) : Result<HostSettings>(written.failure());
  // Comes before the failure is examined, so a rejected trial is removed as well. Whether the
  // removal worked does not change the verdict on the settings.
  files::Remove(trial).Ignore();
  if (!read.ok()) {
    // The trial copy's name would puzzle: the user edits host.ini.
    std::string description = read.description();
    // The trial name begins with the real path, so the search resumes just after the path put
    // back: "/h/host.ini.setup-trial: bad port" becomes "/h/host.ini: bad port". Every mention is
    // replaced, not just the first.
    for (auto at = description.find(trial); at != std::string::npos;
         at = description.find(trial, at + path.size())) {
      description.replace(at, trial.size(), path);
    }
    // The failure's kind is passed on unchanged; only the wording differs.
    return Fail(read.kind(), description);
  }
  return read;
}

void PrintSmtpAccount(const CommandIo& io, const SmtpAccount& account) {
  if (!account.configured()) {
    std::fprintf(io.out, "SMTP account: none; challenges go to the setup's server on port 25.\n");
    return;
  }
  const char* security = account.security == SmtpSecurity::kTls        ? "TLS"
                         : account.security == SmtpSecurity::kStartTls ? "STARTTLS"
                                                                       : "no encryption";
  const std::string login = account.user.empty() ? "no login" : "login as " + account.user;
  // The server text may carry its own port, as HOST:PORT, and is printed as it stands. That is why
  // the separate port setting is shown with "unless it names one".
  std::fprintf(io.out,
               "SMTP account: %s (port %d unless it names one; %s; %s); challenges go out through it.\n",
               account.server.c_str(), account.port, security, login.c_str());
}

// Whether host.ini can take `values`; says why not.
bool HostValuesUsable(const CommandIo& io, Environment& environment, const HostValues& values) {
  // With no host options there is no trial, so an account-only setup does not depend on whether
  // host.ini can be read.
  if (values.empty()) return true;
  auto trial = Trial(HostSettingsPath(environment), environment, values);
  if (!trial.ok()) Failed(io, "the host settings are not changed: " + trial.description());
  return trial.ok();
}

// Writes the host settings to host.ini and says what is in force.
int SaveHostOptions(const CommandIo& io, Environment& environment, const HostValues& values) {
  // Expects values that HostValuesUsable has already tried. RunSetup calls it as its last step,
  // and its result becomes the command's exit status.
  const std::string path = HostSettingsPath(environment);
  if (Status written = WriteHostSettings(path, values); !written.ok()) {
    return Failed(io, "the host settings could not be saved: " + written.description());
  }
  // Read back from the file so that the lines below describe all the rules in force, saved ones
  // included, and not just the options of this run.
  auto now = ReadHostSettings(path, environment);
  // By now the file has been written, so a failure here reports a problem reading it and undoes
  // nothing.
  if (!now.ok()) return Failed(io, now.description());
  if (SetsSmtpAccount(values)) PrintSmtpAccount(io, now.value().smtp);
  const ChallengeRules& rules = now.value().challenges;
  const std::string authenticated = rules.authserv_id.empty()
                                        ? "senders are not asked to be authenticated"
                                        : "only to senders " + rules.authserv_id + " authenticated";
  // A limit of 0 is still printed as a number, with the note after it: "at most one to an address
  // in 0 days (no limit)".
  std::fprintf(io.out,
               "Challenges: %s to automatic and list mail; at most one to an address in %d days%s; at most %d a "
               "day%s; %s.\n",
               rules.skip_automatic_mail ? "none" : "sent", rules.days_between,
               rules.days_between == 0 ? " (no limit)" : "", rules.per_day, rules.per_day == 0 ? " (no limit)" : "",
               authenticated.c_str());
  const HeldRules& held = now.value().held;
  if (held.hold) {
    // An empty folder setting stands for the default, which depends on the kind of mailbox. The
    // name is worked out here for the message only and is not written to host.ini.
    const std::string folder = !held.folder.empty()       ? held.folder
                               : now.value().uses_imap() ? std::string(kDefaultImapHeldFolder)
                                                         : std::string(kDefaultMaildirHeldFolder);
    // Zero days means no expiry, so it reads "until released"; 14 reads "for 14 days".
    const std::string kept = held.days == 0 ? "until released" : "for " + std::to_string(held.days) + " days";
    std::fprintf(io.out, "Mail of unknown senders: held in %s, %s.\n", folder.c_str(), kept.c_str());
  } else {
    std::fprintf(io.out, "Mail of unknown senders: deleted (moved to the Trash).\n");
  }
  return kExitOk;
}

}  // namespace

// Works in stages: check the options, try the host values on a copy, save the account, then write
// host.ini. Everything that can be refused without saving comes first, so a mistyped option leaves
// both the account and the host settings as they were.
int RunSetup(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"setup", kSetupUsage, kSetupOptions}, io);
  // An int in the result is an exit status: the command line has been dealt with and there is
  // nothing left to run.
  if (const int* status = std::get_if<int>(&read)) return *status;
  const Arguments& given = std::get<Arguments>(read);
  // Checked here because it belongs to the account, and HostOptions looks only at host settings.
  const auto authorize = given.Value("--authorize-recipients");
  if (authorize && *authorize != "yes" && *authorize != "no") {
    return UsageError(io, "setup", "--authorize-recipients takes yes or no");
  }
  if (given.values.empty()) return RunWindowCommand(WindowCommand::kSetupWindow, io);
  auto host_options = HostOptions(given);
  if (const std::string* problem = std::get_if<std::string>(&host_options)) {
    return UsageError(io, "setup", *problem);
  }
  // Index 0 is the list of values; the other alternative, the problem text, has returned just
  // above.
  const auto& host_values = std::get<0>(host_options);
  const bool account_given = std::any_of(kAccountOptions.begin(), kAccountOptions.end(),
                                         [&given](std::string_view option) { return given.Has(option); });

  // Owns the context and environment used below, so it has to outlive `ctx` and `setup`, which
  // refer to it.
  UserFilesContext files(io.err);
  // Nothing is saved, the account's setup neither, when host.ini could
  // not take the options.
  if (!HostValuesUsable(io, files.system().environment, host_values)) return kExitFailure;
  // With host options alone the account is not touched: no AccountSetup is made, and its Ok is not
  // run.
  if (!account_given) return SaveHostOptions(io, files.system().environment, host_values);
  Context& ctx = files.ctx();
  // The callback holds a reference to this flag, so it is declared before `setup` and outlives it.
  // It stays false unless the callback runs, which is how success is told apart from a refusal.
  bool saved = false;
  AccountSetup setup(ctx, [&saved] { saved = true; });
  // Has to come before the assignments below, so that the options have the last word over whatever
  // it puts into the fields.
  setup.Create();
  // In the order a user fills the window; leaving a box does what it does
  // there (the user name from the address, the display name title-cased).
  if (auto addresses = given.Value("--address")) {
    setup.fields.addresses = *addresses;
    // Without an "@" there is no address to take a user name from, so the step is skipped and the
    // text goes to Ok as typed.
    if (addresses->find('@') != std::string::npos) setup.AddressesLeft();
  }
  // Set after AddressesLeft, so a name given outright replaces the one derived from the address.
  // Done the other way round, the derived name could overwrite it.
  if (auto user_name = given.Value("--user-name")) setup.fields.user_name = *user_name;
  if (auto display_name = given.Value("--display-name")) {
    setup.fields.display_name = *display_name;
    setup.DisplayNameLeft();
  }
  if (auto server = given.Value("--server")) setup.fields.server = *server;
  // The window's box starts ticked whatever was saved; here what was
  // saved stays unless the option says otherwise.
  const std::string saved_authorize =
      ReadSetting(ctx, keys::kAuthorizeRecipients).ValueOr(std::string(keys::kNone));
  // The option wins, then the saved value. With no option, a saved "1" gives true, kNone (nothing
  // saved yet) gives true as well, and any other saved value gives false.
  setup.fields.authorize =
      authorize ? *authorize == "yes" : saved_authorize == "1" || saved_authorize == keys::kNone;
  setup.Ok();
  // Returning here also leaves host.ini unwritten, although its values passed the trial: the host
  // options are not saved without the account they came with.
  if (!saved) return kExitFailure;  // the box above said why

  // Printed from the context's settings and not from the options, so values that were left out of
  // the command line are shown too.
  std::fprintf(io.out,
               "Quellbox is set up for %s (SMTP server: %s; recipients %sauthorised automatically).\n",
               ctx.Settings.own_addresses.c_str(),
               IsUnset(ctx.Settings.smtp_server) ? "none" : ctx.Settings.smtp_server.c_str(),
               ctx.Settings.authorize_recipients == "1" ? "" : "not ");
  if (host_values.empty()) return kExitOk;
  // Written last, after the account. If this fails the command exits with a failure, but the
  // account setup saved above stays in place.
  return SaveHostOptions(io, files.system().environment, host_values);
}

}  // namespace qb
