// One run of the headless host: a HostSession whose application is the
// invisible one of platform/linux/headless_host.h, whose message boxes
// print on standard error (clearing the progress line first), and whose
// windows are the stand-ins of platform/linux/headless_windows.h.
#pragma once

#include <cstdio>
#include <memory>

#include "app/host_session.h"
#include "app/progress.h"
#include "platform/linux/headless_host.h"
#include "platform/linux/headless_windows.h"
#include "platform/linux/system.h"

namespace qb {

class HeadlessSession {
 public:
  /// As HostSession::Open; message boxes and the windows' explanations go
  /// to `err`.
  static Result<std::unique_ptr<HeadlessSession>> Open(std::FILE* err, StopRequested stopping);
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  /// Connects the add-ins to the headless application.
  Result<HostSession::Started> Start() { return host_->Start(app_); }
  /// Disconnects the add-ins.
  void Stop();

  HostSession& host() { return *host_; }
  HeadlessApplication& app() { return *app_; }
  ProgressLine& progress() { return progress_; }

 private:
  explicit HeadlessSession(std::FILE* err);

  ConsoleMessageBoxes console_;
  ProgressLine progress_;
  ProgressAwareMessageBoxes message_boxes_;
  HeadlessWindows windows_;
  std::unique_ptr<HostSession> host_;
  std::shared_ptr<HeadlessApplication> app_;
};

/// Opens a session and starts its add-ins, for the commands that host the
/// add-in; with `show_progress` the progress line follows every run from
/// the start (an Exchange-kind store is screened at start-up).  On failure
/// prints one line on `err` (unless the add-in has explained already: not
/// set up, or its start-up stopped with a message) and gives null.
std::unique_ptr<HeadlessSession> StartHeadlessHost(std::FILE* err, StopRequested stopping,
                                                   bool show_progress = false);

}  // namespace qb
