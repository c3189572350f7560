/*
 * Runs the add-in's mail screening around a Qt main window. Open builds the session, the
 * application and the callbacks; Start shows the window, begins watching and connects the add-ins.
 * After that the event loop drives everything: arrivals, timed fetches and Send/Receive pass
 * through Screen, which reloads settings, follows the run's progress, writes the summary and lists
 * the shown folder again. Shutdown takes it all down in order once the loop has ended, and the
 * destructor calls it as a fallback.
 */
#include "app/desktop_host.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <utility>

#include "app/commands.h"
#include "app/desktop.h"
#include "app/host_submission.h"
#include "app/module_location.h"
#include "app/stop_signals.h"
#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "lists/address.h"
#include "logs/activity_log.h"
#include "platform/linux/message_composer.h"
#include "platform/text.h"
#include "screening/held_mail.h"
#include "ui/help_guide.h"

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;

/// The user's display name and first own address, as the settings hold
/// them; empty when not set up.
std::pair<std::string, std::string> OwnSender(const LoadedSettings& settings) {
  // Each half can be empty without the other. NewMessage takes an empty address to mean that no
  // account is set up.
  const std::string name = IsUnset(settings.display_name) ? std::string() : settings.display_name;
  const std::string address = IsUnset(settings.own_addresses)
                                  ? std::string()
                                  : std::string(TrimBlanks(FirstAddr(settings.own_addresses)));
  return {name, address};
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes in front of an item once there is text before it: {"a", "b"} gives "a, b",
  // and an empty list gives "".
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

DesktopHost::DesktopHost(std::FILE* err) : err_(err), message_boxes_(&window_), windows_(&window_) {}

Result<std::unique_ptr<DesktopHost>> DesktopHost::Open(std::FILE* err, StopRequested stopping) {
  // Created before the host because the host's face is made from its message boxes and windows. If
  // opening fails, the object is destroyed with app_ still null, and Shutdown then returns at
  // once.
  std::unique_ptr<DesktopHost> desktop(new DesktopHost(err));
  auto host = HostSession::Open(err, HostFace{desktop->message_boxes_, desktop->windows_.Interfaces()},
                                std::move(stopping));
  if (!host.ok()) return host.failure();
  // The callbacks below keep this reference. It stays good after the unique_ptr is returned,
  // because only the pointer moves and the object stays where it is.
  DesktopHost& d = *desktop;
  d.host_ = std::move(host.value());
  d.windows_.Attach(d.host_->ctx(), FindUserGuide(ProgramFolder()));
  d.app_ = std::make_shared<QtApplication>(
      d.host_->mail_namespace(), d.host_->sync_object(), d.window_,
      [&d](const std::function<void()>& raise_click) { d.Screen(raise_click); }, [&d] { d.RequestQuit(); });
  d.app_->explorer().bars().WatchDrags(d.window_.host_toolbar());
  d.listing_ = std::make_unique<InboxListing>(d.host_->shared_store());
  d.held_listing_ = std::make_unique<InboxListing>(d.host_->shared_store(), StoreFolder::kHeld);
  d.window_.on_show_held = [&d](bool held) { d.ShowHeld(held); };
  d.window_.on_release_sender = [&d](const std::string& address) { d.ReleaseSender(address); };

  d.window_.on_new_message = [&d] { d.NewMessage(); };
  d.window_.on_send_receive = [&d] { d.SendReceive(); };
  d.window_.on_quit = [&d] { d.RequestQuit(); };
  d.window_.on_closing = [&d] { d.app_->ExplorerClosing(); };
  // pace_ decides which counts are worth showing; when it gives no text, the status line stays as
  // it is.
  d.host_->tally().SetListener([&d](const RunCounts& counts) {
    if (auto text = d.pace_.Next(counts)) d.window_.ShowStatusNow(*text);
  });
  d.delivery_quiet_.setSingleShot(true);
  // ArrivalsReadable restarts this timer at each arrival, so it fires only after a pause in the
  // delivery.
  QObject::connect(&d.delivery_quiet_, &QTimer::timeout, [&d] { d.MailArrived(); });
  QObject::connect(&d.fetch_timer_, &QTimer::timeout, [&d] { d.SendReceive(); });
  d.watcher_due_.setSingleShot(true);
  QObject::connect(&d.watcher_due_, &QTimer::timeout, [&d] { d.WatcherDue(); });
  return desktop;
}

DesktopHost::~DesktopHost() {
  // Comes first, while the members that the windows' closing callbacks use still exist. A compose
  // window that is already gone reads as null below, and deleting null does nothing.
  Shutdown();
  for (const auto& compose : compose_) delete compose.data();
}

Result<HostSession::Started> DesktopHost::Start() {
  // The window is up and the explorer reported open before the add-ins connect, and the watcher is
  // in place before the start-up, which can take long when the setup window opens.
  window_.show();
  app_->ExplorerOpened();
  RefreshInbox();
  WatchInbox();
  FollowFetchSettings();
  auto started = host_->Start(app_);
  RefreshInbox();  // an Exchange-kind store was screened at start-up
  return started;
}

void DesktopHost::FollowFetchSettings() {
  if (host_->settings().fetch_command.empty()) {
    fetch_timer_.stop();
    return;
  }
  const auto interval =
      std::chrono::duration_cast<std::chrono::milliseconds>(host_->settings().fetch_interval);
  // Screen comes through here before each run, so a timer with an unchanged interval is left
  // alone. Restarting it every time would put the next fetch off again and again while mail keeps
  // arriving. An interval of 60 s is compared and set as 60000 ms.
  if (!fetch_timer_.isActive() || fetch_timer_.intervalAsDuration() != interval) fetch_timer_.start(interval);
}

void DesktopHost::WatchInbox() {
  auto watcher = host_->WatchInbox();
  // Not fatal: the host goes on without a watcher, and Send/Receive still screens.
  if (!watcher.ok()) {
    Report("new mail is not seen as it arrives: " + watcher.description());
    return;
  }
  watcher_ = std::move(watcher.value());
  FollowWatcher();
}

// Has to follow each successful Tick or Drain, as either may leave the watcher with another
// descriptor or another due time. A descriptor of -1 means there is nothing to listen on: the old
// notifier goes and none replaces it, while the timer below can still wake the watcher.
void DesktopHost::FollowWatcher() {
  const int fd = watcher_ ? watcher_->fd() : -1;
  if (!arrivals_ || arrivals_->socket() != fd) {
    DropNotifier();
    if (fd >= 0) {
      arrivals_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(arrivals_.get(), &QSocketNotifier::activated, [this] { ArrivalsReadable(); });
    }
  }
  watcher_due_.stop();
  if (const auto due = watcher_ ? watcher_->due() : std::nullopt) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Steady::now());
    // A time already past leaves a negative remainder, say -40 ms, which becomes 0 and fires on
    // the next turn of the event loop.
    watcher_due_.start(std::max(left, std::chrono::milliseconds(0)));
  }
}

void DesktopHost::DropNotifier() {
  if (!arrivals_) return;
  // Possibly from inside its own signal: deleted once that has returned.
  arrivals_->setEnabled(false);
  // release() empties arrivals_ at once, so FollowWatcher can put a new notifier there while the
  // old one awaits deletion.
  arrivals_.release()->deleteLater();
}

void DesktopHost::StopWatching(const std::string& why) {
  // The notifier and the timer go before the watcher, since their handlers use watcher_ without
  // testing it for null. The quiet timer keeps running, so a delivery already noticed is still
  // screened.
  DropNotifier();
  watcher_due_.stop();
  watcher_.reset();
  Report("new mail is no longer seen as it arrives: " + why);
}

void DesktopHost::WatcherDue() {
  auto ticked = watcher_->Tick();
  if (!ticked.ok()) return StopWatching(ticked.description());
  // Before the screening, which may stay in a modal box for long: the single-shot timer has just
  // fired and would otherwise not be set again until the box closes.
  FollowWatcher();
  if (ticked.value()) MailArrived();
}

void DesktopHost::ArrivalsReadable() {
  auto arrived = watcher_->Drain();
  if (!arrived.ok()) return StopWatching(arrived.description());
  FollowWatcher();
  if (!arrived.value()) return;
  // A delivery of many messages is one arrival: once it has been quiet
  // for a moment, or has gone on for long enough.
  const auto now = Steady::now();
  // An idle quiet timer means that this arrival opens a new burst, so the burst's length is
  // measured from here.
  if (!delivery_quiet_.isActive()) delivery_began_ = now;
  // Mail coming faster than the quiet time would restart the timer forever; this limit screens a
  // long delivery in parts. With the timer stopped, the next arrival opens a new burst.
  if (now - delivery_began_ >= kLongestDelivery) {
    delivery_quiet_.stop();
    MailArrived();
    return;
  }
  delivery_quiet_.start(kQuietAfterDelivery);
}

void DesktopHost::Screen(const std::function<void()>& raise) {
  // What is reported meanwhile goes in front of the summary, which always
  // ends the status line: the run's progress never stays behind.
  // A run's modal box lets another Screen start inside this one.
  auto outer_notes = std::exchange(run_notes_, std::vector<std::string>());
  // Reloading comes after run_notes_ is set, so its notices join the summary, and before the fetch
  // timer and the run, which then use the new settings.
  for (const std::string& notice : host_->ReloadChangedSettings()) Report(notice);
  FollowFetchSettings();
  host_->tally().Reset();
  pace_.Reset();
  const auto started = Steady::now();
  raise();
  std::string status;
  for (const std::string& note : *run_notes_) status += note + "; ";
  // A nested run hands the outer one its notes back. The outermost restores the empty optional,
  // after which Report writes straight to the status line again.
  run_notes_ = std::move(outer_notes);
  window_.ShowStatus(status + RunSummary(host_->tally().counts(), Steady::now() - started));
  RefreshInbox();
}

void DesktopHost::SendReceive() {
  Screen([this] {
    // A failure becomes a note in front of the summary; the run still ends normally and the list
    // is refreshed.
    if (Status s = host_->sync().Synchronise(); !s.ok()) Report("Send/Receive: " + s.description());
  });
}

void DesktopHost::MailArrived() {
  Screen([this] {
    if (Status s = host_->MailArrived(); !s.ok()) Report(s.description());
  });
}

// When the held folder's check fails, the list is emptied, silently if the folder is just missing.
// When listing itself fails, the rows already on screen stay.
void DesktopHost::RefreshInbox() {
  if (showing_held_) {
    // No held-mail folder yet: nothing is held.
    if (Status there = host_->store().Check(StoreFolder::kHeld); !there.ok()) {
      if (there.kind() != FailureKind::kNotFound) Report("cannot list the held mail: " + there.description());
      window_.ShowMessages({}, "Held Mail");
      return;
    }
    auto held = held_listing_->List();
    if (!held.ok()) {
      Report("cannot list the held mail: " + held.description());
      return;
    }
    window_.ShowMessages(held.value(), "Held Mail");
    return;
  }
  auto messages = listing_->List();
  if (!messages.ok()) {
    Report("cannot list the Inbox: " + messages.description());
    return;
  }
  window_.ShowMessages(messages.value());
}

void DesktopHost::ShowHeld(bool held) {
  // Kept beyond this call, so the refresh after a later run stays on the folder the user chose.
  showing_held_ = held;
  RefreshInbox();
}

void DesktopHost::ReleaseSender(const std::string& address) {
  if (address.find('@') == std::string::npos) {
    message_boxes_.Show(OkBox("Select a message whose sender is to be released.", "Release Sender"));
    return;
  }
  auto not_released = [this, &address](const std::string& why) {
    message_boxes_.Show(OkBox("Unable to release " + address + ": " + why, "Release Sender"));
  };
  Context& ctx = host_->ctx();
  // A run of another program would find the mail back before its sender
  // is white-listed.
  auto screening = LockScreening(ctx, std::chrono::seconds(5));
  if (!screening.ok()) return not_released(screening.description());
  StoreMessagingLibrary library(host_->shared_store());
  auto session = library.CreateSession();
  if (!session.ok()) return not_released(session.description());
  if (Status logged_on = session.value()->Logon(); !logged_on.ok()) {
    return not_released(logged_on.description());
  }
  // The qualifier is needed: inside this class the plain name finds the member function, which
  // takes only an address.
  auto released = qb::ReleaseSender(ctx, *session.value(), address);
  FlushLogBuffer(ctx);
  // Given up before the outcome box, which may stay open for as long as the user likes and would
  // hold up other runs. The result is tested only afterwards, so a failed release also flushes the
  // log and frees the lock.
  screening = LockHold();
  if (!released.ok()) return not_released(released.description());
  message_boxes_.Show(OkBox("Released " + address + ": " + std::to_string(released.value().from_held) +
                                " held and " + std::to_string(released.value().from_trash) +
                                " deleted messages moved back to the Inbox.",
                            "Sender Released"));
  RefreshInbox();
}

void DesktopHost::Report(const std::string& problem) {
  std::fprintf(err_, "quellbox: %s\n", problem.c_str());
  std::fflush(err_);
  // During a run the next progress text would overwrite the problem, so it waits for Screen to
  // print it.
  if (run_notes_) {
    run_notes_->push_back(problem);
  } else {
    window_.ShowStatus(problem);
  }
}

ComposeWindow* DesktopHost::NewMessage() {
  const auto [name, address] = OwnSender(host_->ctx().Settings);
  // Only shown in the window; Send reads the account again. Name N with address A gives "N <A>",
  // and without a name just A.
  const std::string from = address.empty()
                               ? "(your account is not set up: click \"Quellbox:\" on the toolbar)"
                               : (name.empty() ? address : name + " <" + address + ">");
  auto* compose = new ComposeWindow(from);
  // The list holds the windows weakly and entries are not removed, so one that is closed but not
  // destroyed lives until the destructor deletes it.
  compose_.emplace_back(compose);
  compose->show();
  std::shared_ptr<QtInspector> inspector = app_->InspectorOpened();
  compose->on_send = [this](const ComposeWindow::Fields& fields) { return Send(fields); };
  // Capturing the shared pointer by value keeps the inspector alive until the closing event can be
  // raised for it.
  compose->on_closing = [this, inspector] { app_->InspectorClosing(inspector); };
  return compose;
}

bool DesktopHost::Send(const ComposeWindow::Fields& fields) {
  auto not_sent = [this](const std::string& why) {
    message_boxes_.Show(OkBox("The message was not sent: " + why, "New Message"));
    return false;
  };
  // The account and addresses as they are now.
  for (const std::string& notice : host_->ReloadChangedSettings()) Report(notice);
  const auto [name, address] = OwnSender(host_->ctx().Settings);
  auto text =
      ComposeUserMessage(UserMessage{name, address, fields.to, fields.cc, fields.subject, fields.body});
  if (!text.ok()) return not_sent(text.description());
  auto item = OutgoingMailItem::FromRfc5322(text.value());
  if (!item.ok()) return not_sent(item.description());
  const std::vector<std::string> recipients = EnvelopeAddresses(item.value()->EnvelopeRecipients());
  const SubmitOutcome outcome = SubmitAsHost(*host_, *app_, item.value(), recipients);
  if (!outcome.sent()) return not_sent(outcome.problem);
  // A copy for the Sent folder, read, as a mail program keeps it.
  if (Status kept = host_->store().AddRead(StoreFolder::kSent, outcome.message); !kept.ok()) {
    // Still counts as sent: returning false would tell the window that the message did not go, and
    // the user might send it twice.
    Report("the message was sent, but no copy could be kept: " + kept.description());
  } else {
    window_.ShowStatus("Message sent to " + Joined(recipients));
  }
  return true;
}

std::vector<ComposeWindow*> DesktopHost::compose_windows() const {
  std::vector<ComposeWindow*> open;
  for (const auto& compose : compose_) {
    // Skips windows already destroyed, whose pointers read as null, and those closed but not yet
    // deleted.
    if (compose && compose->isVisible()) open.push_back(compose.data());
  }
  return open;
}

void DesktopHost::RequestQuit() {
  // exit() has no effect while no event loop runs, so a quit during Start would be lost without
  // this flag, which RunDesktopHost tests before entering the loop.
  quit_requested_ = true;
  QCoreApplication::exit(0);
}

void DesktopHost::Shutdown() {
  if (shut_down_ || !app_) return;  // done, or never opened
  // Set before anything closes, so a call that comes back in through a closing callback returns at
  // once.
  shut_down_ = true;
  // Deleted directly, unlike in DropNotifier, because this runs after the event loop and not
  // inside the notifier's signal.
  arrivals_.reset();
  watcher_due_.stop();
  watcher_.reset();
  delivery_quiet_.stop();
  fetch_timer_.stop();
  // Works on a copy of the list, and comes before the main window so that inspectors close ahead
  // of the explorer.
  for (ComposeWindow* compose : compose_windows()) compose->close();
  if (app_->explorer_open()) window_.close();
  app_->ExplorerClosing();  // when the window was never shown
  host_->Stop();
  host_->tally().SetListener({});
}

int RunDesktopHost(const CommandIo& io) {
  // Before Qt starts its threads, which must keep the signals blocked.
  auto taken = StopSignals::Take();
  if (!taken.ok()) return Failed(io, taken.description());
  StopSignals& stop = *taken.value();
  auto application = OpenDesktop(io.err,
                                 "the desktop host needs the desktop (no DISPLAY or WAYLAND_DISPLAY is set); "
                                 "in a terminal use 'quellbox run' or 'quellbox watch'");
  if (!application) return kExitFailure;

  // A problem at start is shown as well as printed: a desktop user may
  // have started the program from a menu.
  auto failed = [&io](const std::string& problem) {
    QMessageBox::critical(nullptr, QStringLiteral("Quellbox"), QString::fromStdString(problem));
    return Failed(io, problem);
  };
  // Declared after the application and the stop signals, so it is destroyed before them: its
  // widgets need the QApplication, and its callback refers to stop.
  auto desktop = DesktopHost::Open(io.err, [&stop] { return stop.Requested(); });
  if (!desktop.ok()) return failed(desktop.description());
  DesktopHost& host = *desktop.value();
  auto started = host.Start();
  if (!started.ok()) return failed(started.description());
  // Skips the loop when the quit came during Start, for instance from the setup window's modal
  // loop.
  if (!host.quit_requested()) {
    QSocketNotifier stopped(stop.fd(), QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, [&host, &stop] {
      if (stop.Requested()) host.RequestQuit();
    });
    // The first Send/Receive once the window is up, as a desktop mail
    // program does, so mail already waiting is screened.
    QTimer::singleShot(0, [&host] { host.SendReceive(); });
    QApplication::exec();
  }
  // Done here, outside the loop and any add-in call; the destructor's own call then finds nothing
  // left to do.
  host.Shutdown();
  return kExitOk;
}

}  // namespace qb
