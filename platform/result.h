// Results of operations that can fail.
//
// Every operation at a boundary (host, mail store, SMTP, settings, files)
// hands back either its value or a Failure: a description text that the
// caller logs or shows, and a kind that tells the caller whether trying
// again can help. Nothing throws across these boundaries.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qb {

/// What kind of failure an operation met: what its caller may do about it.
enum class FailureKind {
  /// The operation will fail the same way if tried again unchanged: a
  /// server's 5xx refusal, a login or certificate the peer or we refused,
  /// malformed input, a file that cannot be written.  The default.
  kPermanent,
  /// Trying again later can succeed: a connection refused, lost or timed
  /// out, a server's 4xx answer, a lock held by another process.
  kTemporary,
  /// What the operation was asked for does not exist: a missing file or
  /// folder, a message that is gone, a recipient the server does not know.
  kNotFound,
  /// The user's own settings forbid the operation (for example a login in
  /// clear text to a server off this machine); changing them can help,
  /// trying again cannot.
  kRefusedBySettings,
};

/// The kind's name, for tests and diagnostics: "permanent", "temporary",
/// "not found", "refused by settings".
constexpr const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kPermanent: return "permanent";
    case FailureKind::kTemporary: return "temporary";
    case FailureKind::kNotFound: return "not found";
    case FailureKind::kRefusedBySettings: return "refused by settings";
  }
  return "permanent";
}

/// What went wrong, in words fit for an activity-log line or a message box,
/// and its kind.
struct Failure {
  std::string description;
  FailureKind kind = FailureKind::kPermanent;
};

/// Builds a Failure; reads well at a return statement: `return Fail("...");`
inline Failure Fail(std::string description) { return Failure{std::move(description)}; }
/// Builds a Failure of the given kind: `return Fail(FailureKind::kTemporary, "...");`
inline Failure Fail(FailureKind kind, std::string description) {
  return Failure{std::move(description), kind};
}

/// Success, or a Failure with its description.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  static Status Success() { return {}; }

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  /// The failure's description; empty on success.
  const std::string& description() const {
    static const std::string kNone;
    return failure_ ? failure_->description : kNone;
  }

  /// Valid only when !ok().
  const Failure& failure() const { return *failure_; }
  /// The failure's kind; kPermanent on success is never looked at.
  FailureKind kind() const { return failure_ ? failure_->kind : FailureKind::kPermanent; }

  /// Marks a status as deliberately not looked at (the caller's rule says so).
  void Ignore() const {}

 private:
  std::optional<Failure> failure_;
};

/// A value of type T, or a Failure with its description.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  /// Valid only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  /// The value, or `fallback` when this is a failure.
  T ValueOr(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

  /// The failure's description; empty on success.
  const std::string& description() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<1>(state_).description;
  }

  /// Valid only when !ok().
  const Failure& failure() const { return std::get<1>(state_); }
  /// The failure's kind; kPermanent on success is never looked at.
  FailureKind kind() const { return ok() ? FailureKind::kPermanent : failure().kind; }

  /// Success, or this result's failure.
  Status status() const { return ok() ? Status() : Status(failure()); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace qb
