// quellbox watch: a long-running headless host.  It screens on the
// mailbox's own trigger until SIGINT or SIGTERM, then shuts down cleanly.
//
// One poll loop waits on the signalfd, the Inbox watcher (inotify on a
// Maildir's new/ and cur/, IDLE on an IMAP Inbox, which also wants to be
// called at its own times: to renew IDLE, to reconnect) and, with a fetch
// command, the time of the next Send/Receive.  New mail makes the host
// rescan the Inbox (raising ItemAdd, the trigger of a server-kind
// mailbox) and, on any other mailbox, raise the end of a Send/Receive
// (its trigger), since whatever delivered the mail did the receiving.  At
// start the host runs one Send/Receive, as a desktop mail program does, so
// mail already waiting is screened.
// Before each run it takes up a new setup (the add-in's settings file) and
// a changed host.ini, as HostSession::ReloadChangedSettings says.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "app/commands.h"
#include "app/headless_session.h"
#include "app/stop_signals.h"
#include "platform/linux/inbox_watcher.h"

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kWatchUsage =
    "Usage: quellbox watch\n"
    "\n"
    "Screens your Inbox whenever new mail arrives, until stopped with Ctrl-C or\n"
    "SIGTERM (as 'systemctl --user stop quellbox-watch' sends it).  It starts with\n"
    "one Send/Receive, so mail already waiting is screened.  With a fetch command\n"
    "in the host settings ([fetch] command) it runs Send/Receive every\n"
    "[fetch] interval_seconds as well.  Every run that screened something prints a\n"
    "summary on standard error.  A new setup ('quellbox setup') and changes to the\n"
    "host settings are taken up before the next run.\n"
    "\n"
    "Options:\n"
    "  --help   print this help and exit\n"
    "\n"
    "A lost connection to an IMAP server is made again, after 1 second and then\n"
    "up to 5 minutes apart; the loss and the return are written to the activity\n"
    "log.\n"
    "\n"
    "Exit status: 0 when stopped by a signal; 1 when it could not start, or when\n"
    "the Inbox can no longer be watched (a Maildir's new/ or cur/ folder went\n"
    "away; the IMAP server refused the login or its certificate).\n";

class Watch {
 public:
  Watch(HostSession& session, const CommandIo& io) : session_(session), io_(io) {}

  /// Takes up settings changed since the last run, calls `raise` (which
  /// raises host events), and prints what the runs those started did, when
  /// they screened anything.
  template <typename Raise>
  void Screen(Raise raise) {
    for (const std::string& notice : session_.ReloadChangedSettings()) {
      std::fprintf(io_.err, "quellbox: %s\n", notice.c_str());
    }
    session_.tally().Reset();
    const auto started = Steady::now();
    raise();
    Report(started);
  }

  /// Prints what the runs since the tally's reset did, when they screened
  /// anything.
  void Report(Steady::time_point started) {
    const RunCounts counts = session_.tally().counts();
    if (counts.screened > 0) {
      std::fprintf(io_.err, "quellbox: %s\n", RunSummary(counts, Steady::now() - started).c_str());
      std::fflush(io_.err);
    }
  }

  void SendReceive() {
    Screen([this] {
      if (Status s = session_.sync().Synchronise(); !s.ok()) {
        std::fprintf(io_.err, "quellbox: Send/Receive: %s\n", s.description().c_str());
      }
    });
  }

  void Arrived() {
    Screen([this] {
      if (Status s = session_.MailArrived(); !s.ok()) {
        std::fprintf(io_.err, "quellbox: %s\n", s.description().c_str());
      }
    });
  }

 private:
  HostSession& session_;
  const CommandIo& io_;
};

}  // namespace

int RunWatch(const CommandArgs& args, const CommandIo& io) {
  if (auto read = ReadCommandLine(args, {"watch", kWatchUsage}, io); std::holds_alternative<int>(read)) {
    return std::get<int>(read);
  }

  auto signals = StopSignals::Take();
  if (!signals.ok()) return Failed(io, signals.description());
  StopSignals& stop = *signals.value();
  const auto started = Steady::now();
  auto session = StartHeadlessHost(io.err, [&stop] { return stop.Requested(); });
  if (!session) return kExitFailure;
  HostSession& host = session->host();
  auto watching = host.WatchInbox();
  if (!watching.ok()) return Failed(io, "cannot watch the mailbox: " + watching.description());
  InboxWatcher& watcher = *watching.value();

  std::fprintf(io.err, "quellbox: watching %s\n", host.store().Where().c_str());
  std::fflush(io.err);
  Watch watch(host, io);
  watch.Report(started);  // an Exchange-kind store was screened at start-up
  watch.SendReceive();

  // The fetch settings as they are at each turn: a run may have taken up
  // new ones.
  const auto fetches = [&host] { return !host.settings().fetch_command.empty(); };
  const auto interval = [&host] {
    return std::chrono::duration_cast<milliseconds>(host.settings().fetch_interval);
  };
  auto next_fetch = Steady::now() + interval();
  int status = kExitOk;
  while (!stop.Requested() && !session->app().quit_requested()) {
    std::optional<Steady::time_point> wake = watcher.due();
    if (fetches()) {
      next_fetch = std::min(next_fetch, Steady::now() + interval());
      if (!wake || next_fetch < *wake) wake = next_fetch;
    }
    int timeout = -1;
    if (wake) {
      const auto left = std::chrono::duration_cast<milliseconds>(*wake - Steady::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
    }
    // A watcher between connections has no descriptor: poll passes over -1.
    pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {watcher.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      status = Failed(io, std::string("cannot wait for new mail: ") + std::strerror(errno));
      break;
    }
    if (fds[0].revents != 0) continue;  // the loop's condition takes the signal
    if (fds[1].revents != 0) {
      auto arrived = DrainBurst(watcher, kQuietAfterDelivery, kLongestDelivery);
      if (!arrived.ok()) {
        status = Failed(io, arrived.description());
        break;
      }
      if (arrived.value()) watch.Arrived();
    }
    if (const auto due = watcher.due(); due && Steady::now() >= *due) {
      auto ticked = watcher.Tick();
      if (!ticked.ok()) {
        status = Failed(io, "the Inbox can no longer be watched: " + ticked.description());
        break;
      }
      if (ticked.value()) watch.Arrived();
    }
    if (fetches() && Steady::now() >= next_fetch) {
      watch.SendReceive();
      next_fetch = Steady::now() + interval();
    }
  }
  session->Stop();
  if (status == kExitOk) {
    std::fprintf(io.err, "quellbox: stopped%s%s\n", stop.signal() ? " by SIG" : "",
                 stop.signal() ? sigabbrev_np(stop.signal()) : "");
  }
  return status;
}

}  // namespace qb
