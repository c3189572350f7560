// quellbox held and quellbox release: the mail the screening holds, and the
// rescue of a sender whose mail it held or deleted.
#include <ctime>

#include "app/commands.h"
#include "app/headless_session.h"
#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "logs/activity_log.h"
#include "platform/linux/store_messaging.h"
#include "screening/held_mail.h"
#include "settings/settings.h"

namespace qb {
namespace {

constexpr const char* kHeldUsage =
    "Usage: quellbox held\n"
    "\n"
    "Lists the mail held for senders who have not confirmed yet (see [held] in\n"
    "host.ini), newest first: one line each with the date it arrived, the sender\n"
    "and the subject, separated by tabs.  'quellbox release ADDRESS' brings a\n"
    "sender's mail back.\n"
    "\n"
    "Options:\n"
    "  --help   print this help and exit\n";

constexpr const char* kReleaseUsage =
    "Usage: quellbox release ADDRESS\n"
    "\n"
    "Puts ADDRESS on your white list (taking it off the black list) and moves its\n"
    "mail from the held mail and the Trash back into your Inbox, unread.  The\n"
    "screening keeps it from then on.\n"
    "\n"
    "Options:\n"
    "  --help   print this help and exit\n";

/// How long a release waits for a screening run of another program.
constexpr std::chrono::seconds kWaitForRun{60};

/// The mailbox and the user's files, without the add-in.
struct MailboxAccess {
  std::unique_ptr<HeadlessSession> host;
  std::shared_ptr<MessagingSession> session;
};

/// Opens the mailbox the host settings name and loads the user's settings;
/// on failure prints one line and gives nothing.
std::optional<MailboxAccess> OpenMailbox(const CommandIo& io) {
  auto host = HeadlessSession::Open(io.err, [] { return false; });
  if (!host.ok()) {
    Failed(io, host.description());
    return std::nullopt;
  }
  Context& ctx = host.value()->host().ctx();
  GetSettings(ctx);
  if (IsUnset(ctx.Settings.white_list_file)) {
    Failed(io, "Quellbox is not set up yet: run 'quellbox setup' first");
    return std::nullopt;
  }
  StoreMessagingLibrary library(host.value()->host().shared_store());
  auto session = library.CreateSession();
  if (!session.ok()) {
    Failed(io, session.description());
    return std::nullopt;
  }
  if (Status logged_on = session.value()->Logon(); !logged_on.ok()) {
    Failed(io, "cannot reach the mailbox: " + logged_on.description());
    return std::nullopt;
  }
  return MailboxAccess{std::move(host.value()), std::move(session.value())};
}

std::string LocalDateTime(std::optional<std::int64_t> seconds) {
  if (!seconds) return "(no date)";
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return "(no date)";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Tabs and line ends of a header would break the listing's columns.
std::string Column(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

int RunHeld(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"held", kHeldUsage, {}}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  auto mailbox = OpenMailbox(io);
  if (!mailbox) return kExitFailure;
  auto held = HeldMailNewestFirst(*mailbox->session);
  if (!held.ok()) return Failed(io, "cannot list the held mail: " + held.description());
  if (held.value().empty()) {
    std::fprintf(io.err, "quellbox: no mail is held\n");
    return kExitOk;
  }
  for (const auto& message : held.value()) {
    const AsideHeaders& headers = message->Headers();
    std::fprintf(io.out, "%s\t%s\t%s\n", LocalDateTime(headers.date).c_str(), Column(headers.sender).c_str(),
                 Column(headers.subject).c_str());
  }
  return kExitOk;
}

int RunRelease(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"release", kReleaseUsage, {}, true}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const std::vector<std::string>& operands = std::get<Arguments>(read).operands;
  if (operands.size() != 1) return UsageError(io, "release", "name one sender's address");
  const std::string& address = operands[0];
  if (address.find('@') == std::string::npos || address.find_first_of("\r\n\t*\"") != std::string::npos) {
    return UsageError(io, "release", "'" + address + "' is not an e-mail address");
  }
  auto mailbox = OpenMailbox(io);
  if (!mailbox) return kExitFailure;
  Context& ctx = mailbox->host->host().ctx();
  // A run screening the Inbox meanwhile would find the mail back before its
  // sender is white-listed.
  auto screening = LockScreening(ctx, kWaitForRun);
  if (!screening.ok()) return Failed(io, screening.description());
  auto released = ReleaseSender(ctx, *mailbox->session, address);
  LogData(ctx, ctx.LogBuffer);
  ctx.LogBuffer.clear();
  if (!released.ok()) return Failed(io, released.description());
  const Released& moved = released.value();
  std::fprintf(io.out, "Released %s: %d held and %d deleted messages moved back to the Inbox.\n",
               address.c_str(), moved.from_held, moved.from_trash);
  return kExitOk;
}

}  // namespace qb
