/*
 * Sets up one mail host on the user's mailbox and keeps it going. Open reads host.ini, builds the
 * session with its store, services and Context, and hands it out once the mailbox opens and the
 * process has moved into the working folder. Start then loads and connects the add-ins, which work
 * on ctx_ and the application. Later, ReloadChangedSettings refreshes the settings before a run,
 * and MailArrived turns new mail into events. settings_ is the host's own copy of host.ini; ctx_
 * and sync_ are given values from it, so a changed value must be handed to them again.
 */
#include "app/host_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logs/activity_log.h"
#include "logs/log_buffer.h"
#include "platform/linux/imap_idle.h"
#include "platform/linux/imap_store.h"
#include "platform/linux/maildir_store.h"
#include "platform/linux/maildir_watcher.h"
#include "platform/text_files.h"
#include "settings/settings.h"

namespace qb {
namespace {

ChallengeSettings ChallengeSettingsOf(const ChallengeRules& rules) {
  ChallengeSettings settings;
  settings.skip_automatic_mail = rules.skip_automatic_mail;
  settings.days_between_challenges = rules.days_between;
  settings.challenges_per_day = rules.per_day;
  settings.authserv_id = rules.authserv_id;
  return settings;
}

// The folder in the rules is not passed on: a change of it waits for the next start, while these
// two values can change between runs.
HeldMailSettings HeldMailSettingsOf(const HeldRules& rules) {
  HeldMailSettings settings;
  settings.hold = rules.hold;
  settings.days_kept = rules.days;
  return settings;
}

/// A one-line reason why the mailbox cannot be screened.
Status CheckMailbox(const HostSettings& settings, MailStore& store, const std::string& settings_path) {
  if (settings.uses_imap()) {
    if (Status opened = store.Open(); !opened.ok()) {
      return Fail(opened.kind(), "cannot reach the mailbox " + store.Where() + ": " + opened.description());
    }
    // The checks below look at settings.maildir, which does not count when the mailbox is an IMAP
    // account.
    return {};
  }
  const std::string& maildir = settings.maildir;
  if (!files::Exists(maildir)) {
    return Fail(FailureKind::kNotFound, "there is no mailbox at " + maildir + ": set [mailbox] maildir in " +
                                            settings_path + " to your Maildir (or [mailbox] imap to your IMAP account)");
  }
  // A folder of another Maildir (Maildir++ marks them) is no Inbox:
  // screening it would challenge senders again and nest folders in it.
  if (files::Exists(files::JoinPath(maildir, "maildirfolder"))) {
    return Fail(maildir + " is a folder inside a Maildir (it holds maildirfolder), not the Maildir itself: " +
                "set [mailbox] maildir in " + settings_path + " to the Maildir whose Inbox it is");
  }
  if (Status opened = store.Open(); !opened.ok()) return opened;
  return {};
}

}  // namespace

std::string HostWorkingFolder(Environment& environment) {
  std::string state = environment.Get("XDG_STATE_HOME");
  // With XDG_STATE_HOME=/var/st the result is /var/st/quellbox; with "st" or nothing it is
  // ~/.local/state/quellbox. A relative value would name another folder once Open has changed
  // directory.
  if (state.empty() || state.front() != '/') state = files::JoinPath(environment.HomePath(), ".local/state");
  return files::JoinPath(state, "quellbox");
}

Result<std::unique_ptr<HostSession>> HostSession::Open(std::FILE* err, HostFace face,
                                                       StopRequested stopping) {
  SystemEnvironment environment;
  const std::string settings_path = HostSettingsPath(environment);
  auto settings = ReadHostSettings(settings_path, environment);
  if (!settings.ok()) return settings.failure();
  // The constructor is private, so std::make_unique cannot call it. The session has to exist
  // before the mailbox check, which opens the session's own store; if the check fails, the session
  // is destroyed with no add-ins loaded.
  std::unique_ptr<HostSession> session(
      new HostSession(err, face, std::move(settings.value()), settings_path, std::move(stopping)));
  if (Status mailbox = CheckMailbox(session->settings_, *session->store_, settings_path); !mailbox.ok()) {
    return mailbox.failure();
  }
  const std::string working = HostWorkingFolder(environment);
  if (Status made = files::CreateFolders(working); !made.ok()) {
    return Fail("cannot make the working folder: " + made.description());
  }
  // This changes the directory of the whole process, so relative paths used afterwards resolve
  // here. It comes after the mailbox check, so a wrong mailbox setting leaves the directory as it
  // was.
  if (::chdir(working.c_str()) != 0) {
    return Fail("cannot change into " + working + ": " + std::strerror(errno));
  }
  return session;
}

HostSession::HostSession(std::FILE* err, HostFace face, HostSettings settings, std::string settings_path,
                         StopRequested stopping)
    : err_(err),
      settings_(std::move(settings)),
      host_ini_{std::move(settings_path), {}},
      system_(err),
      stop_request_(std::move(stopping)),
      mail_sender_(system_.mail_sender, tally_),
      store_(MakeStore()),
      namespace_(std::make_shared<StoreNamespace>(store_)),
      store_messaging_(store_),
      messaging_(store_messaging_, tally_),
      safe_items_(store_->contacts()),
      ctx_(Services{system_.settings_store, system_.clock, system_.environment, face.message_boxes,
                    mail_sender_, system_.processes, system_.guids, messaging_, safe_items_, face.windows,
                    system_.locks, system_.keyed_hash, stop_request_}) {
  // Send/Receive: the fetch command, then a rescan that raises ItemAdd for
  // what arrived, then the end of the synchronisation.
  auto ns = namespace_;
  // The rescan closure holds its own reference to the namespace and does not reach through this
  // session.
  sync_ = std::make_shared<FetchSyncObject>(
      system_.processes, settings_.fetch_command,
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.fetch_timeout),
      [ns] { return ns->inbox()->items()->RaiseItemAddForNewMessages(); });
  // The Context gets converted copies, so assigning settings_ alone does not change the rules in
  // force; ReloadChangedSettings repeats both assignments.
  ctx_.Challenges = ChallengeSettingsOf(settings_.challenges);
  ctx_.Held = HeldMailSettingsOf(settings_.held);
  // The add-in's messages go through the user's account while host.ini
  // names one, as it reads at the time of sending.
  system_.mail_sender.UseAccount([this] { return settings_.smtp; }, system_.processes);
  // What is in force now: the host settings were just read, the add-in's
  // are read when it connects.
  addin_settings_.path = QtSettingsStore::DefaultPath(system_.environment);
  // The answers are dropped on purpose: these calls only record the stamps that later calls
  // compare with. A file that is missing now has no stamp, so creating it later counts as a
  // change.
  Changed(host_ini_);
  Changed(addin_settings_);
}

// Add-ins are disconnected, then unloaded, while the Context, the services and app_ they use still
// exist.
HostSession::~HostSession() {
  Stop();
  addins_.clear();
}

Result<HostSession::Started> HostSession::Start(std::shared_ptr<Application> app) {
  app_ = std::move(app);
  auto loaded = LoadStartupAddins(system_.environment, ctx_);
  if (!loaded.ok()) return loaded.failure();
  addins_ = std::move(loaded.value());
  if (addins_.empty()) return Fail("the Quellbox add-in is not registered: run 'quellbox register' first");
  for (auto& addin : addins_) {
    // A failure leaves the add-ins connected so far in addins_, where Stop, called by the
    // destructor at the latest, disconnects them.
    if (Status connected = addin->Connect(app_); !connected.ok()) {
      return Fail("the add-in " + addin->registration().prog_id +
                  " did not connect: " + connected.description());
    }
  }
  // Tested before RunState, so a start that led to setup is reported as kNotSetUp whatever
  // RunState holds.
  if (ctx_.StartedForSetup) return Started::kNotSetUp;
  if (ctx_.RunState != kRunStateOk) return Started::kNotStarted;
  return Started::kReady;
}

void HostSession::Stop() {
  for (auto& addin : addins_) addin->Disconnect();
}

// MakeStore calls this while the constructor is still initialising members, so settings_ and
// system_ must stay declared before store_. The account is copied, but the launcher is a reference
// into system_, so a connector must not be used after the session is gone.
ImapConnector HostSession::MakeImapConnector() {
  ProcessLauncher& launcher = system_.processes;
  const ImapAccount account = settings_.imap;
  // The qb:: is needed: inside this class the plain name finds the member function, which takes no
  // arguments.
  return qb::MakeImapConnector(account.endpoint, [&launcher, account] { return ImapSecretOf(account, launcher); });
}

std::shared_ptr<MailStore> HostSession::MakeStore() {
  if (!settings_.uses_imap()) return std::make_shared<MaildirStore>(StoreConfigOf(settings_));
  return std::make_shared<ImapStore>(ImapStoreConfigOf(settings_), MakeImapConnector());
}

Result<std::unique_ptr<InboxWatcher>> HostSession::WatchInbox() {
  if (!settings_.uses_imap()) {
    auto watcher = MaildirWatcher::Open(settings_.maildir);
    if (!watcher.ok()) return watcher.failure();
    return std::unique_ptr<InboxWatcher>(std::make_unique<MaildirWatcher>(std::move(watcher.value())));
  }
  // The IMAP watcher gets a connector of its own, apart from the store's. Its report callback
  // holds this session's address, so the watcher must be destroyed before the session.
  auto watcher = ImapIdleWatcher::Open(MakeImapConnector(), store_->Where(),
                                       [this](const std::string& what) { ReportToLog(what); });
  if (!watcher.ok()) return watcher.failure();
  return std::unique_ptr<InboxWatcher>(std::move(watcher.value()));
}

void HostSession::ReportToLog(const std::string& text) {
  std::fprintf(err_, "quellbox: %s\n", text.c_str());
  std::fflush(err_);
  LogData(ctx_, LogLine(ctx_, " |#! " + text + ". "));
}

bool HostSession::Changed(WatchedFile& file) {
  std::optional<files::FileStamp> now;
  // A file whose stamp cannot be had counts as having none. Deleting a file is therefore one
  // change, and asking again while it is still missing gives false.
  if (auto stamp = files::StampOf(file.path); stamp.ok()) now = stamp.value();
  const bool changed = now != file.stamp;
  file.stamp = now;
  // A stamp that may not show a change made in the same clock tick yet is
  // not kept (no file has the empty stamp), so the next asking reads the
  // file again.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Say the stored stamp is A and the file was just saved with stamp B. This call gives true and
  // stores the empty stamp; the next, with B settled, gives true again and stores B; the one after
  // gives false.
  if (now &&
      !files::IsSettled(*now, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count())) {
    file.stamp = files::FileStamp{};
  }
  return changed;
}

std::vector<std::string> HostSession::ReloadChangedSettings() {
  std::vector<std::string> notices;
  // Asked before host.ini, because the early returns below would otherwise skip the add-in's file.
  if (Changed(addin_settings_)) GetSettings(ctx_);
  if (!Changed(host_ini_)) return notices;
  auto read = ReadHostSettings(host_ini_.path, system_.environment);
  // Changed has already stored the new stamp, so a broken host.ini is not reported again before
  // every run once its stamp has settled. Nothing has been copied yet, so no half-read settings
  // come into force.
  if (!read.ok()) {
    notices.push_back("the host settings are not changed: " + read.description());
    return notices;
  }
  HostSettings& now = read.value();
  // Fields are copied one by one, because the mailbox fields must go on describing the store that
  // is already open. The mail sender asks for settings_.smtp at each sending, so it needs no
  // further call.
  settings_.smtp = now.smtp;
  settings_.fetch_command = now.fetch_command;
  settings_.fetch_timeout = now.fetch_timeout;
  settings_.fetch_interval = now.fetch_interval;
  settings_.challenges = now.challenges;
  ctx_.Challenges = ChallengeSettingsOf(settings_.challenges);
  settings_.held.hold = now.held.hold;
  settings_.held.days = now.held.days;
  ctx_.Held = HeldMailSettingsOf(settings_.held);
  sync_->SetFetchCommand(settings_.fetch_command,
                         std::chrono::duration_cast<std::chrono::milliseconds>(settings_.fetch_timeout));
  // Compared with the values the running store was made from, which are never overwritten here.
  // The notice therefore comes back at each later change of host.ini until the values match again
  // or the host restarts.
  if (now.maildir != settings_.maildir || now.sent_folder != settings_.sent_folder ||
      now.trash_folder != settings_.trash_folder || now.store_name != settings_.store_name ||
      now.contacts != settings_.contacts || now.imap != settings_.imap ||
      now.held.folder != settings_.held.folder) {
    notices.push_back("the new [mailbox], [contacts] and [held] folder settings of " + host_ini_.path +
                      " take effect when quellbox starts again");
  }
  return notices;
}

Status HostSession::MailArrived() {
  // A failed rescan does not keep SyncEnd from being raised; its status is kept and returned
  // afterwards.
  Status rescanned = inbox_items().RaiseItemAddForNewMessages();
  if (!exchange_kind()) sync_->SyncEnd().Raise().Ignore();  // the add-in's business
  return rescanned;
}

}  // namespace qb
