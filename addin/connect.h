// The connection object `Connect`: receives the host's add-in events and
// owns the one session object.
#pragma once

#include <memory>

#include "addin/disposition.h"
#include "addin/module.h"
#include "context/context.h"

namespace qb {

class Connect final : public AddinConnection {
 public:
  /// A connection working on `ctx`, which must outlive it.
  explicit Connect(Context& ctx);
  ~Connect() override;
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  /// Does nothing when the host has neither an explorer nor an inspector
  /// open (it was started by another program).  Otherwise reads the
  /// ProgId, creates the session unless there is one, and starts it.  A
  /// failure reading the counts or the ProgId is handed back, nothing
  /// started.
  Status OnConnection(std::shared_ptr<Application> app, AddInInstance& addin) override;
  /// Ends the session (a failure is ignored) and releases it.  Without a
  /// session nothing is done.
  Status OnDisconnection() override;
  Status OnStartupComplete() override { return {}; }
  Status OnBeginShutdown() override { return {}; }

  /// The session, while there is one.
  Disposition* session() const { return session_.get(); }

  /// How many connection objects exist now, in this module.
  static int LiveCount();

 private:
  Context& ctx_;
  std::unique_ptr<Disposition> session_;
};

}  // namespace qb
