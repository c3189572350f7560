// quellbox setup: the setup window's OK from options, as if the user had
// typed them into its boxes; or, without options, the setup window.
#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "app/commands.h"
#include "app/desktop.h"
#include "app/module_location.h"
#include "app/system_services.h"
#include "context/loaded_settings.h"
#include "platform/linux/host_settings.h"
#include "settings/account_setup.h"
#include "settings/settings.h"
#include "settings/settings_names.h"
#include "ui/help_guide.h"
#include "ui/qt_message_boxes.h"
#include "ui/qt_windows.h"

namespace qb {
namespace {

constexpr const char* kSetupUsage =
    "Usage: quellbox setup [--address ADDRESSES] [--display-name NAME] [--user-name NAME]\n"
    "                      [--server HOST[:PORT]] [--authorize-recipients yes|no]\n"
    "                      [--skip-automatic-mail yes|no] [--days-between-challenges DAYS]\n"
    "                      [--challenges-per-day N] [--authserv-id ID|none]\n"
    "                      [--hold yes|no] [--held-days DAYS] [--held-folder NAME]\n"
    "\n"
    "Sets up your mail account for Quellbox, as OK in the setup window does: your\n"
    "addresses, the display name and SMTP server its challenges go out with, and\n"
    "whether the people you write to are authorised automatically.  The first setup\n"
    "also makes your personal key.  What you leave out keeps its saved value.\n"
    "The options about challenges and held mail go to the host settings (host.ini,\n"
    "[challenges] and [held]) and can be given alone.  Without options it opens the setup window (on the\n"
    "desktop).\n"
    "\n"
    "Options:\n"
    "  --address ADDRESSES      your e-mail address; several separated by ';'\n"
    "  --display-name NAME      your name, as your challenges carry it\n"
    "  --user-name NAME         your mail user name (default: the part of your\n"
    "                           address before the '@')\n"
    "  --server HOST[:PORT]     the SMTP server challenges are sent to (port 25\n"
    "                           when none is given)\n"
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

constexpr std::array<OptionSpec, 12> kSetupOptions{{
    {"--address", true},
    {"--display-name", true},
    {"--user-name", true},
    {"--server", true},
    {"--authorize-recipients", true},
    {"--skip-automatic-mail", true},
    {"--days-between-challenges", true},
    {"--challenges-per-day", true},
    {"--authserv-id", true},
    {"--hold", true},
    {"--held-days", true},
    {"--held-folder", true},
}};

/// The options that set up the account, not the host.
constexpr std::array<std::string_view, 5> kAccountOptions{"--address", "--display-name", "--user-name", "--server",
                                                           "--authorize-recipients"};

// A whole number from 0 to `high`, as typed.
std::optional<long> Count(const std::string& text, long high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long value = std::stol(text);
  return value <= high ? std::optional<long>(value) : std::nullopt;
}

// The host settings the options give, checked; a usage problem otherwise.
// `imap`: the host settings name an IMAP account.
std::variant<std::vector<std::pair<std::string_view, std::string>>, std::string> ChallengeOptions(
    const Arguments& given, bool imap) {
  std::vector<std::pair<std::string_view, std::string>> values;
  if (auto skip = given.Value("--skip-automatic-mail")) {
    if (*skip != "yes" && *skip != "no") return std::string("--skip-automatic-mail takes yes or no");
    values.emplace_back(host_keys::kSkipAutomaticMail, *skip);
  }
  if (auto days = given.Value("--days-between-challenges")) {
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
      values.emplace_back(host_keys::kAuthservId, "");
    } else if (!IsAuthservId(*id)) {
      return std::string("--authserv-id takes your mail server's authserv-id (a host name such as mx.example.com) "
                         "or none");
    } else {
      values.emplace_back(host_keys::kAuthservId, *id);
    }
  }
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
  if (auto folder = given.Value("--held-folder")) {
    if (imap ? !IsImapFolderPath(*folder) : !IsMaildirFolderName(*folder)) {
      return imap ? "--held-folder takes an IMAP folder name such as Quellbox/Held"
                  : "--held-folder takes a Maildir++ folder name such as .Quellbox.Held";
    }
    values.emplace_back(host_keys::kHeldFolder, *folder);
  }
  return values;
}

// Writes the challenge settings to host.ini and says what is in force.
int SaveChallengeOptions(const CommandIo& io, Environment& environment,
                         const std::vector<std::pair<std::string_view, std::string>>& values) {
  const std::string path = HostSettingsPath(environment);
  if (Status written = WriteHostSettings(path, values); !written.ok()) {
    return Failed(io, "the host settings could not be saved: " + written.description());
  }
  auto now = ReadHostSettings(path, environment);
  if (!now.ok()) return Failed(io, now.description());
  const ChallengeRules& rules = now.value().challenges;
  const HeldRules& held = now.value().held;
  const std::string authenticated = rules.authserv_id.empty()
                                        ? "senders are not asked to be authenticated"
                                        : "only to senders " + rules.authserv_id + " authenticated";
  std::fprintf(io.out,
               "Challenges: %s to automatic and list mail; at most one to an address in %d days%s; at most %d a "
               "day%s; %s.\n",
               rules.skip_automatic_mail ? "none" : "sent", rules.days_between,
               rules.days_between == 0 ? " (no limit)" : "", rules.per_day, rules.per_day == 0 ? " (no limit)" : "",
               authenticated.c_str());
  if (held.hold) {
    const std::string folder = !held.folder.empty()      ? held.folder
                               : now.value().uses_imap() ? std::string(kDefaultImapHeldFolder)
                                                         : std::string(kDefaultMaildirHeldFolder);
    const std::string kept = held.days == 0 ? "until released" : "for " + std::to_string(held.days) + " days";
    std::fprintf(io.out, "Mail of unknown senders: held in %s, %s.\n", folder.c_str(), kept.c_str());
  } else {
    std::fprintf(io.out, "Mail of unknown senders: deleted (moved to the Trash).\n");
  }
  return kExitOk;
}

int ShowSetupWindow(const CommandIo& io) {
  auto application =
      OpenDesktop(io.err,
                  "the setup window needs the desktop; in a terminal give the setup as options "
                  "(see 'quellbox setup --help')");
  if (!application) return kExitFailure;
  QtMessageBoxes message_boxes;
  QtWindows windows;
  UserFilesContext files(io.err, message_boxes, windows.Interfaces());
  windows.Attach(files.ctx(), FindUserGuide(ProgramFolder()));
  if (Status shown = files.ctx().services.windows.setup->ShowModal(); !shown.ok()) {
    return Failed(io, "the setup window could not be shown: " + shown.description());
  }
  return kExitOk;
}

}  // namespace

int RunSetup(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"setup", kSetupUsage, kSetupOptions}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const Arguments& given = std::get<Arguments>(read);
  const auto authorize = given.Value("--authorize-recipients");
  if (authorize && *authorize != "yes" && *authorize != "no") {
    return UsageError(io, "setup", "--authorize-recipients takes yes or no");
  }
  if (given.values.empty()) return ShowSetupWindow(io);
  UserFilesContext files(io.err);
  // A held folder's name depends on the mailbox's kind; a host.ini that
  // cannot be read is reported when the options are saved.
  const auto host_now =
      ReadHostSettings(HostSettingsPath(files.system().environment), files.system().environment);
  auto challenge_options = ChallengeOptions(given, host_now.ok() && host_now.value().uses_imap());
  if (const std::string* problem = std::get_if<std::string>(&challenge_options)) {
    return UsageError(io, "setup", *problem);
  }
  const auto& challenge_values = std::get<0>(challenge_options);
  const bool account_given = std::any_of(kAccountOptions.begin(), kAccountOptions.end(),
                                         [&given](std::string_view option) { return given.Has(option); });

  if (!account_given) return SaveChallengeOptions(io, files.system().environment, challenge_values);
  Context& ctx = files.ctx();
  bool saved = false;
  AccountSetup setup(ctx, [&saved] { saved = true; });
  setup.Create();
  // In the order a user fills the window; leaving a box does what it does
  // there (the user name from the address, the display name title-cased).
  if (auto addresses = given.Value("--address")) {
    setup.fields.addresses = *addresses;
    if (addresses->find('@') != std::string::npos) setup.AddressesLeft();
  }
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
  setup.fields.authorize =
      authorize ? *authorize == "yes" : saved_authorize == "1" || saved_authorize == keys::kNone;
  setup.Ok();
  if (!saved) return kExitFailure;  // the box above said why

  std::fprintf(io.out,
               "Quellbox is set up for %s (SMTP server: %s; recipients %sauthorised automatically).\n",
               ctx.Settings.own_addresses.c_str(),
               IsUnset(ctx.Settings.smtp_server) ? "none" : ctx.Settings.smtp_server.c_str(),
               ctx.Settings.authorize_recipients == "1" ? "" : "not ");
  if (challenge_values.empty()) return kExitOk;
  return SaveChallengeOptions(io, files.system().environment, challenge_values);
}

}  // namespace qb
