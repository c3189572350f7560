#include "app/headless_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_files.h"

namespace qb {
namespace {

/// Creates `path` and the folders above it that are missing, each private.
Status CreateFolders(const std::string& path) {
  if (files::IsFolder(path)) return {};
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status parent = CreateFolders(path.substr(0, slash)); !parent.ok()) return parent;
  }
  return files::CreateFolder(path);
}

/// A one-line reason why the Maildir at `maildir` cannot be screened.
Status CheckMailbox(const std::string& maildir, const std::string& settings_path) {
  if (!files::Exists(maildir)) {
    return Fail("there is no mailbox at " + maildir + ": set [mailbox] maildir in " + settings_path +
                " to your Maildir");
  }
  maildir::Folder inbox(maildir);
  if (Status s = inbox.Check(); !s.ok()) return Fail(s.description());
  if (auto listed = inbox.List(maildir::Which::kAll); !listed.ok()) {
    return Fail("cannot read the mailbox: " + listed.description());
  }
  return {};
}

}  // namespace

std::string HostWorkingFolder(Environment& environment) {
  std::string state = environment.Get("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') state = files::JoinPath(environment.HomePath(), ".local/state");
  return files::JoinPath(state, "quellbox");
}

Result<std::unique_ptr<HeadlessSession>> HeadlessSession::Open(std::FILE* err, StopRequested stopping) {
  SystemEnvironment environment;
  const std::string settings_path = HostSettingsPath(environment);
  auto settings = ReadHostSettings(settings_path, environment);
  if (!settings.ok()) return settings.failure();
  if (Status mailbox = CheckMailbox(settings.value().maildir, settings_path); !mailbox.ok()) {
    return mailbox.failure();
  }
  const std::string working = HostWorkingFolder(environment);
  if (Status made = CreateFolders(working); !made.ok()) {
    return Fail("cannot make the working folder: " + made.description());
  }
  if (::chdir(working.c_str()) != 0) {
    return Fail("cannot change into " + working + ": " + std::strerror(errno));
  }
  return std::unique_ptr<HeadlessSession>(
      new HeadlessSession(err, std::move(settings.value()), std::move(stopping)));
}

HeadlessSession::HeadlessSession(std::FILE* err, HostSettings settings, StopRequested stopping)
    : settings_(std::move(settings)),
      system_(err),
      progress_(err),
      message_boxes_(system_.message_boxes, progress_),
      clock_(system_.clock, stopping),
      mail_sender_(system_.mail_sender, tally_),
      store_(std::make_shared<MailStore>(StoreConfigOf(settings_))),
      namespace_(std::make_shared<MaildirNamespace>(store_)),
      store_messaging_(store_),
      messaging_(store_messaging_, tally_, std::move(stopping)),
      safe_items_(store_->contacts()),
      windows_(err),
      ctx_(Services{system_.settings_store, clock_, system_.environment, message_boxes_, mail_sender_,
                    system_.processes, system_.guids, messaging_, safe_items_, windows_.Windows()}) {
  // Send/Receive: the fetch command, then a rescan that raises ItemAdd for
  // what arrived, then the end of the synchronisation.
  auto ns = namespace_;
  sync_ = std::make_shared<FetchSyncObject>(
      system_.processes, settings_.fetch_command,
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.fetch_timeout),
      [ns] { return ns->inbox()->items()->RaiseItemAddForNewMessages(); });
  app_ = std::make_shared<HeadlessApplication>(namespace_, sync_);
}

HeadlessSession::~HeadlessSession() {
  Stop();
  addins_.clear();
}

Result<HeadlessSession::Started> HeadlessSession::Start() {
  auto loaded = LoadStartupAddins(system_.environment, ctx_);
  if (!loaded.ok()) return loaded.failure();
  addins_ = std::move(loaded.value());
  if (addins_.empty()) return Fail("the Quellbox add-in is not registered: run 'quellbox register' first");
  for (auto& addin : addins_) {
    if (Status connected = addin->Connect(app_); !connected.ok()) {
      return Fail("the add-in " + addin->registration().prog_id +
                  " did not connect: " + connected.description());
    }
  }
  if (ctx_.StartedForSetup) return Started::kNotSetUp;
  if (ctx_.RunState != kRunStateOk) return Started::kNotStarted;
  return Started::kReady;
}

std::unique_ptr<HeadlessSession> StartHeadlessHost(std::FILE* err, StopRequested stopping, bool show_progress) {
  auto session = HeadlessSession::Open(err, std::move(stopping));
  if (!session.ok()) {
    std::fprintf(err, "quellbox: %s\n", session.description().c_str());
    return nullptr;
  }
  if (show_progress) {
    ProgressLine& progress = session.value()->progress();
    session.value()->tally().SetListener([&progress](const RunCounts& counts) { progress.Show(counts); });
  }
  auto started = session.value()->Start();
  if (!started.ok()) {
    std::fprintf(err, "quellbox: %s\n", started.description().c_str());
    return nullptr;
  }
  switch (started.value()) {
    case HeadlessSession::Started::kReady:
      return std::move(session.value());
    case HeadlessSession::Started::kNotSetUp:
      return nullptr;
    case HeadlessSession::Started::kNotStarted:
      std::fputs("quellbox: the add-in did not start (see the message above)\n", err);
      return nullptr;
  }
  return nullptr;
}

void HeadlessSession::Stop() {
  progress_.Clear();
  for (auto& addin : addins_) addin->Disconnect();
}

}  // namespace qb
