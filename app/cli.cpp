/*
 * Dispatches on the program's first argument. No arguments at all opens the window module, the two
 * global options print to the output stream, and otherwise a table maps the name to a function
 * that gets the remaining arguments. What that function returns becomes the exit status.
 */
#include "app/cli.h"

#include <array>
#include <string_view>

#include "app/commands.h"
#include "app/window_module.h"
#include "context/version.h"

namespace qb {
namespace {

struct Command {
  std::string_view name;
  int (*run)(const CommandArgs&, const CommandIo&);
};

// The size is written out, so a new entry means raising it too. Raised without an entry, it would
// leave an empty name with a null function, which an empty first argument would match. kUsage is
// separate text to extend by hand.
constexpr std::array<Command, 10> kCommands{{
    {"run", RunScreening},
    {"watch", RunWatch},
    {"sendmail", RunSendmail},
    {"setup", RunSetup},
    {"register", RunRegister},
    {"unregister", RunUnregister},
    {"list", RunList},
    {"log", RunLog},
    {"held", RunHeld},
    {"release", RunRelease},
}};

constexpr const char* kUsage =
    "Usage: quellbox\n"
    "       quellbox COMMAND [OPTIONS]\n"
    "       quellbox --version | --help\n"
    "\n"
    "Quellbox keeps unsolicited mail out of your Inbox by challenge and response.\n"
    "\n"
    "Without a command it opens your Inbox on the desktop, with the Quellbox\n"
    "toolbar.\n"
    "\n"
    "Commands:\n"
    "  run         screen the unread mail in your Inbox once\n"
    "  watch       screen new mail as it arrives, until stopped\n"
    "  sendmail    send a message, as sendmail does (for your mail program)\n"
    "  setup       set up your mail account\n"
    "  register    register the Quellbox add-in\n"
    "  unregister  remove the add-in's registration\n"
    "  list        show or change your white list or black list\n"
    "  log         show a day's activity log\n"
    "  held        list the mail held for senders who have not confirmed\n"
    "  release     white-list a sender and bring its held and deleted mail back\n"
    "\n"
    "'quellbox COMMAND --help' describes a command.\n";

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, const CommandIo& io) {
  if (args.empty()) return RunWindowCommand(WindowCommand::kDesktop, io);
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, io.out);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::fprintf(io.out, "Quellbox %d.%d (build %d)\n", version::kMajor, version::kMinor, version::kRevision);
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    // For "list --help" the command gets just {"--help"}; begin() + 1 is valid because the empty
    // case returned above.
    if (args[0] == command.name) return command.run(CommandArgs(args.begin() + 1, args.end()), io);
  }
  // Unknown options end here too: "--foo" is reported as an unknown command.
  return UsageError(io, "", "unknown command '" + args[0] + "'");
}

}  // namespace qb
