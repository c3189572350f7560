// quellbox log: the activity log viewer's day, for users who live in a
// terminal.
#include "app/commands.h"
#include "app/system_services.h"
#include "context/loaded_settings.h"
#include "logs/activity_log.h"
#include "platform/dates.h"
#include "platform/linux/system.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// Prints one day's log file line by line, today's unless a date is given. RunLog reads the clock
// once and uses that day for the help text, the default and the choice of file, so they agree even
// if midnight passes meanwhile. kLogUsage is a printf format: its two %s take the date form and
// today's date, in that order, and a literal percent sign in it would have to be doubled.
constexpr const char* kLogUsage =
    "Usage: quellbox log [DATE]\n"
    "\n"
    "Prints the activity log of DATE, written in your short date format (%s,\n"
    "as %s for today) or as YYYY-MM-DD; without DATE, today's.\n"
    "\n"
    "Options:\n"
    "  --help   print this help and exit\n";

/// The short date format as a reader writes it: "MM/DD/YYYY".
std::string DateForm() {
  std::string form = ShortDateFormat();
  for (auto [code, shown] : {std::pair{"%m", "MM"}, {"%d", "DD"}, {"%e", "DD"}, {"%Y", "YYYY"}}) {
    // Goes on until the code is gone, since a format may hold it twice; this ends because no
    // replacement contains a percent sign. For example, %d.%m.%Y becomes DD.MM.YYYY.
    for (auto at = form.find(code); at != std::string::npos; at = form.find(code)) form.replace(at, 2, shown);
  }
  return form;
}

}  // namespace

int RunLog(const CommandArgs& args, const CommandIo& io) {
  SystemClock clock;
  const Date today = clock.Today();
  char usage[1024];
  // Filled before the command line is read, because ReadCommandLine is given the finished help
  // text.
  std::snprintf(usage, sizeof usage, kLogUsage, DateForm().c_str(), FormatShortDate(today).c_str());
  auto read = ReadCommandLine(args, {"log", usage, {}, true}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const std::vector<std::string>& operands = std::get<Arguments>(read).operands;
  if (operands.size() > 1) return UsageError(io, "log", "takes one date at most");

  Date day = today;
  if (!operands.empty()) {
    auto date = ParseShortDate(operands[0]);
    // The short format is tried first, so a text that fits both is read that way.
    if (!date) date = ParseIsoDate(operands[0]);
    if (!date) {
      return UsageError(io, "log",
                        "'" + operands[0] + "' is not a date in the form " + DateForm() +
                            " or YYYY-MM-DD, as " + FormatShortDate(today));
    }
    day = *date;
  }
  UserFilesContext files_context(io.err);
  Context& ctx = files_context.ctx();
  if (IsUnset(ctx.Settings.activity_log_file) || IsUnset(ctx.Settings.logs_folder)) {
    return Failed(io, "Quellbox is not set up yet: run 'quellbox setup' first");
  }
  const std::string path = LogFileOfDay(ctx, day, today);
  if (!files::Exists(path)) return Failed(io, "there is no activity log for " + FormatShortDate(day));
  auto text = files::ReadAll(path);
  if (!text.ok()) return Failed(io, text.description());
  for (const std::string& line : files::SplitLines(text.value())) std::fprintf(io.out, "%s\n", line.c_str());
  return kExitOk;
}

}  // namespace qb
