#include "addin/connect.h"

namespace qb {
namespace {

// Connection objects alive; the module may be unloaded only at zero.
// Touched only on the host's one thread.
int live_connections = 0;

}  // namespace

Connect::Connect(Context& ctx) : ctx_(ctx) { ++live_connections; }

Connect::~Connect() {
  session_.reset();
  --live_connections;
}

int Connect::LiveCount() { return live_connections; }

Status Connect::OnConnection(std::shared_ptr<Application> app, AddInInstance& addin) {
  if (!app) return Fail("The host passed no application");

  // A host started by another program, without any window, gets no
  // session: no toolbar, no banner, no screening.
  auto explorers = app->GetExplorers();
  if (!explorers.ok()) return explorers.status();
  auto inspectors = app->GetInspectors();
  if (!inspectors.ok()) return inspectors.status();
  if (!explorers.value() || !inspectors.value()) return Fail("The host's window collections are not available");
  auto explorer_count = explorers.value()->Count();
  if (!explorer_count.ok()) return explorer_count.status();
  auto inspector_count = inspectors.value()->Count();
  if (!inspector_count.ok()) return inspector_count.status();
  if (explorer_count.value() == 0 && inspector_count.value() == 0) return {};

  auto prog_id = addin.ProgId();
  if (!prog_id.ok()) return prog_id.status();
  if (!session_) session_ = std::make_unique<Disposition>(ctx_);
  session_->StartSession(std::move(app), prog_id.value());
  return {};
}

Status Connect::OnDisconnection() {
  if (!session_) return {};
  session_->EndSession().Ignore();
  session_.reset();
  // The session-wide host references go back to the host with the session.
  ctx_.OutlookApp.reset();
  ctx_.OutlookNS.reset();
  ctx_.InboxFolder.reset();
  ctx_.CDOSession.reset();
  return {};
}

}  // namespace qb
