// quellbox run: one screening run, exactly as the toolbar's run button
// starts it, then a clean shutdown.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "addin/command_bars.h"
#include "context/user_files_lock.h"
#include "app/commands.h"
#include "app/headless_session.h"
#include "app/stop_signals.h"

namespace qb {
namespace {

constexpr const char* kRunUsage =
    "Usage: quellbox run [--summary]\n"
    "\n"
    "Screens the unread mail in your Inbox once, as the toolbar's run button does,\n"
    "and ends.  On a terminal it shows its progress and, at the end, a summary on\n"
    "standard error.  Ctrl-C stops it after the message in hand; what was screened\n"
    "so far is logged.  While another Quellbox program screens the same Inbox, it\n"
    "waits for that run to end (a minute at most, unless --wait says otherwise).\n"
    "\n"
    "Options:\n"
    "  --summary       print the summary also when standard error is not a terminal\n"
    "  --wait SECONDS  how long to wait for another program's run (default 60)\n"
    "  --help          print this help and exit\n"
    "\n"
    "Exit status: 0 when the Inbox was screened; 1 when it could not be (the\n"
    "reason is printed); 128 + the signal's number when it was stopped.\n";

constexpr std::array<OptionSpec, 2> kRunOptions{{{"--summary", false}, {"--wait", true}}};

/// The run button the add-in put on its toolbar.
constexpr std::string_view kRunButtonTag = kToolbarButtons.back().caption_and_tag;

/// How long a run waits for another program's run of the same Inbox,
/// unless --wait says otherwise.
constexpr std::chrono::seconds kWaitForOtherRun{60};
/// The longest --wait: a day.
constexpr long kLongestWait = 24 * 3600;

/// Takes the screening lock, waiting at most `wait` for another program's
/// run, a second at a time so that a stop request is heard.  The run
/// button's run takes it again (it nests).
Result<LockHold> WaitForOtherRuns(Context& ctx, StopSignals& stop, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto held = LockScreening(ctx, std::clamp(left, std::chrono::milliseconds{0}, std::chrono::milliseconds{1000}));
    if (held || held.kind() != FailureKind::kTemporary || stop.Requested()) return held;
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fail(FailureKind::kTemporary, "another Quellbox program is screening this Inbox; it still was after " +
                                               std::to_string(wait.count()) + (wait.count() == 1 ? " second" : " seconds") +
                                               ", so this run did not start");
    }
  }
}

}  // namespace

int RunScreening(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"run", kRunUsage, kRunOptions}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const Arguments& given = std::get<Arguments>(read);
  std::chrono::seconds wait = kWaitForOtherRun;
  if (auto text = given.Value("--wait")) {
    char* end = nullptr;
    const long seconds = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || seconds < 0 || seconds > kLongestWait) {
      return UsageError(io, "run", "--wait takes a number of seconds from 0 to " + std::to_string(kLongestWait));
    }
    wait = std::chrono::seconds{seconds};
  }

  auto signals = StopSignals::Take();
  if (!signals.ok()) return Failed(io, signals.description());
  StopSignals& stop = *signals.value();
  // What the summary counts includes a run at start-up (an Exchange-kind
  // store is screened as the add-in starts).
  const auto started = std::chrono::steady_clock::now();
  const bool terminal = ::isatty(::fileno(io.err)) == 1;
  auto session = StartHeadlessHost(io.err, [&stop] { return stop.Requested(); }, terminal);
  if (!session) return kExitFailure;
  auto run_button = session->app().ToolbarButton(kToolbarName, kRunButtonTag);
  if (!run_button) return Failed(io, "the add-in put no run button on its toolbar");
  auto screening = WaitForOtherRuns(session->host().ctx(), stop, wait);
  if (!screening.ok() && stop.signal() == 0) {
    session->Stop();
    return Failed(io, screening.description());
  }

  run_button->Press().Ignore();  // the add-in hands its failures to a host that shows nothing
  screening = LockHold();
  const RunCounts counts = session->host().tally().counts();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  session->Stop();

  if (stop.signal() != 0) {
    std::fprintf(io.err, "quellbox: stopped by SIG%s after %d of %d messages\n", sigabbrev_np(stop.signal()),
                 counts.looked_at, counts.unread);
    return 128 + stop.signal();
  }
  if (counts.collections == 0) return Failed(io, "the run could not read the Inbox");
  if (terminal || given.Has("--summary")) {
    std::fprintf(io.err, "quellbox: %s\n", RunSummary(counts, elapsed).c_str());
  }
  return kExitOk;
}

}  // namespace qb
