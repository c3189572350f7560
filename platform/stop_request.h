// The host's request that the add-in stop: once a host is asked to end (the
// headless host by SIGINT or SIGTERM), a screening run finishes the message
// in hand, writes its log and ends instead of taking up the next message.
#pragma once

namespace qb {

class StopRequest {
 public:
  virtual ~StopRequest() = default;
  /// Whether the host has been asked to stop; once true, stays true for the
  /// run.  Cheap: asked before every message.
  virtual bool Requested() = 0;
};

/// The request of a host that is never asked to stop.
class NeverStop final : public StopRequest {
 public:
  bool Requested() override { return false; }
  /// The one instance; it holds no state.
  static NeverStop& Instance() {
    static NeverStop never;
    return never;
  }
};

}  // namespace qb
