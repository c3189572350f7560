// The commands of the quellbox program.  Each takes the arguments after
// its name and gives the program's exit status; each prints its usage for
// --help.
#pragma once

#include <string>
#include <vector>

#include "app/arguments.h"

namespace qb {

using CommandArgs = std::vector<std::string>;

/// One screening run, as the toolbar's run button starts it.
int RunScreening(const CommandArgs& args, const CommandIo& io);
/// Screens on the mailbox's own trigger until SIGINT or SIGTERM.
int RunWatch(const CommandArgs& args, const CommandIo& io);
/// Sends the message on standard input, as sendmail does.
int RunSendmail(const CommandArgs& args, const CommandIo& io);
/// The setup's OK from options, or the setup window.
int RunSetup(const CommandArgs& args, const CommandIo& io);
/// Registers or unregisters the add-in module through its entry points.
int RunRegister(const CommandArgs& args, const CommandIo& io);
int RunUnregister(const CommandArgs& args, const CommandIo& io);
/// Shows or edits a sender list.
int RunList(const CommandArgs& args, const CommandIo& io);
/// Shows a day's activity log.
int RunLog(const CommandArgs& args, const CommandIo& io);
/// Lists the held mail, newest first.
int RunHeld(const CommandArgs& args, const CommandIo& io);
/// White-lists a sender and moves its held and deleted mail back.
int RunRelease(const CommandArgs& args, const CommandIo& io);

}  // namespace qb
