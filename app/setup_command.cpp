// quellbox setup: the setup window's OK from options, as if the user had
// typed them into its boxes; or, without options, the setup window.
#include <array>

#include "app/commands.h"
#include "app/desktop.h"
#include "app/module_location.h"
#include "app/system_services.h"
#include "context/loaded_settings.h"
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
    "\n"
    "Sets up your mail account for Quellbox, as OK in the setup window does: your\n"
    "addresses, the display name and SMTP server its challenges go out with, and\n"
    "whether the people you write to are authorised automatically.  The first setup\n"
    "also makes your personal key.  What you leave out keeps its saved value.\n"
    "Without options it opens the setup window (on the desktop).\n"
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
    "  --help                   print this help and exit\n";

constexpr std::array<OptionSpec, 5> kSetupOptions{{
    {"--address", true},
    {"--display-name", true},
    {"--user-name", true},
    {"--server", true},
    {"--authorize-recipients", true},
}};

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
  return kExitOk;
}

}  // namespace qb
