/*
 * Hosts the add-in without a desktop. Open builds the session and its invisible application, Start
 * connects the add-ins, and Stop disconnects them. StartHeadlessHost does the first two and hands
 * over a session only when it is ready; other outcomes give null.
 */
#include "app/headless_session.h"

namespace qb {

HeadlessSession::HeadlessSession(std::FILE* err)
    : console_(err), progress_(err), message_boxes_(console_, progress_), windows_(err) {}

Result<std::unique_ptr<HeadlessSession>> HeadlessSession::Open(std::FILE* err, StopRequested stopping) {
  // Made before the host, whose face is built from its members. They are declared ahead of host_
  // and so outlive it on destruction.
  std::unique_ptr<HeadlessSession> session(new HeadlessSession(err));
  auto host = HostSession::Open(err, HostFace{session->message_boxes_, session->windows_.Windows()},
                                std::move(stopping));
  if (!host.ok()) return host.failure();
  session->host_ = std::move(host.value());
  session->app_ =
      std::make_shared<HeadlessApplication>(session->host_->mail_namespace(), session->host_->sync_object());
  return session;
}

void HeadlessSession::Stop() {
  progress_.Clear();
  host_->Stop();
}

std::unique_ptr<HeadlessSession> StartHeadlessHost(std::FILE* err, StopRequested stopping, bool show_progress) {
  auto session = HeadlessSession::Open(err, std::move(stopping));
  if (!session.ok()) {
    std::fprintf(err, "quellbox: %s\n", session.description().c_str());
    return nullptr;
  }
  if (show_progress) {
    ProgressLine& progress = session.value()->progress();
    // Set before Start, so counts from start-up screening show too. The reference survives the
    // return, since moving the unique_ptr leaves the session in place.
    session.value()->host().tally().SetListener(
        [&progress](const RunCounts& counts) { progress.Show(counts); });
  }
  auto started = session.value()->Start();
  if (!started.ok()) {
    std::fprintf(err, "quellbox: %s\n", started.description().c_str());
    return nullptr;
  }
  switch (started.value()) {
    case HostSession::Started::kReady:
      return std::move(session.value());
    case HostSession::Started::kNotSetUp:
      return nullptr;
    case HostSession::Started::kNotStarted:
      std::fputs("quellbox: the add-in did not start (see the message above)\n", err);
      return nullptr;
  }
  return nullptr;
}

}  // namespace qb
