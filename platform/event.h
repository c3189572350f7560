// Host events (a button's Click, an Inbox's ItemAdd, an explorer's Close, ...).
//
// A listener connects a handler and keeps the Subscription it gets back;
// dropping the Subscription disconnects it, as releasing a host object
// that raises events stops its events in the add-in.  A handler returns
// the failure it did not handle itself; the host receives it and shows
// nothing.  Everything runs on one thread, so no locking.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/result.h"

namespace qb {

/// Keeps one handler connected while it lives.  Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Subscription(Subscription&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      disconnect_ = std::exchange(other.disconnect_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }

  /// Disconnects now.
  void Reset() {
    if (disconnect_) std::exchange(disconnect_, {})();
  }
  bool connected() const { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

/// An event raised by a host object with arguments Args.
template <typename... Args>
class Event {
 public:
  using Handler = std::function<Status(Args...)>;

  Event() : handlers_(std::make_shared<std::map<int, Handler>>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  /// Connects `handler` until the returned Subscription is dropped.  The
  /// subscription may outlive the event source.
  [[nodiscard]] Subscription Connect(Handler handler) {
    const int id = next_id_++;
    (*handlers_)[id] = std::move(handler);
    std::weak_ptr<std::map<int, Handler>> weak = handlers_;
    return Subscription([weak, id] {
      if (auto handlers = weak.lock()) handlers->erase(id);
    });
  }

  /// Calls every connected handler in connection order.  Returns the first
  /// failure a handler handed back (the host shows nothing; tests look).
  Status Raise(Args... args) {
    Status first;
    // A handler may disconnect itself or others while it runs: walk a copy.
    const auto snapshot = *handlers_;
    for (const auto& [id, handler] : snapshot) {
      if (handlers_->count(id) == 0) continue;
      Status s = handler(args...);
      if (!s.ok() && first.ok()) first = std::move(s);
    }
    return first;
  }

  /// How many handlers are connected.
  std::size_t listener_count() const { return handlers_->size(); }

 private:
  std::shared_ptr<std::map<int, Handler>> handlers_;
  int next_id_ = 0;
};

}  // namespace qb
