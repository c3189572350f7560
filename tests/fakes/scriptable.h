// What every fake shares: operations that can be told to fail with a
// given description, and a journal of what was done, in order.
//
//   message->FailOn("Delete", "Access denied");   // every Delete fails
//   message->FailOnce("Delete", "Busy");          // only the next one
//   EXPECT_EQ(world.journal.Count("Inbox.ItemAdd"), 1);
//
// A failure scripted for an operation the fake is never asked for after
// the scripting (a misspelt name, a wrong property tag, a path the code no
// longer takes) fails the running test when the fake goes away: the
// failure was never injected, so the test did not check what it claims.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb::fakes {

/// The operations done on the fakes of one world, in order, as
/// "Object.Operation" texts (with an argument after a blank where useful).
class Journal {
 public:
  void Record(std::string entry) { entries_.push_back(std::move(entry)); }
  const std::vector<std::string>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  /// How many entries equal `entry`.
  int Count(std::string_view entry) const {
    return static_cast<int>(std::count(entries_.begin(), entries_.end(), entry));
  }
  /// The entries that start with `prefix`, in order.
  std::vector<std::string> Matching(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

 private:
  std::vector<std::string> entries_;
};

/// Scripted failures by operation name.
class Scriptable {
 public:
  explicit Scriptable(std::string name = {}, Journal* journal = nullptr)
      : name_(std::move(name)), journal_(journal) {}
  /// Fails the running test for every scripted failure whose operation was
  /// not called since it was scripted.
  virtual ~Scriptable() { ReportUnreachedFailures(); }
  // A copy would report the same scripted failures twice.
  Scriptable(const Scriptable&) = delete;
  Scriptable& operator=(const Scriptable&) = delete;

  /// Every later call of `operation` fails with `description`.  The test
  /// fails (at the line that scripted it) unless `operation` is called
  /// afterwards.
  void FailOn(const std::string& operation, std::string description,
              std::source_location scripted_at = std::source_location::current()) {
    always_[operation] = std::move(description);
    unreached_.insert_or_assign(operation, scripted_at);
  }
  /// The next call of `operation` fails with `description` (queued after
  /// any other one-time failures of the same operation).  The test fails
  /// (at the line that scripted it) unless `operation` is called afterwards.
  void FailOnce(const std::string& operation, std::string description,
                std::source_location scripted_at = std::source_location::current()) {
    once_[operation].push_back(std::move(description));
    unreached_.insert_or_assign(operation, scripted_at);
  }
  /// Forgets the scripted failures of `operation`.
  void Heal(const std::string& operation) {
    always_.erase(operation);
    once_.erase(operation);
    unreached_.erase(operation);
  }
  /// How often `operation` was called (failed calls included).
  int Calls(const std::string& operation) const {
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
  }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  void set_journal(Journal* journal) { journal_ = journal; }

 public:
  /// Counts and journals a call; gives the scripted failure, if any.
  /// Fakes call it at the start of every operation.
  std::optional<Failure> Call(const std::string& operation, std::string_view argument = {}) {
    ++calls_[operation];
    unreached_.erase(operation);
    if (journal_) {
      std::string entry = name_ + "." + operation;
      if (!argument.empty()) {
        entry += ' ';
        entry += argument;
      }
      journal_->Record(std::move(entry));
    }
    if (auto it = once_.find(operation); it != once_.end() && !it->second.empty()) {
      Failure f{it->second.front()};
      it->second.pop_front();
      return f;
    }
    if (auto it = always_.find(operation); it != always_.end()) return Failure{it->second};
    return std::nullopt;
  }

 private:
  void ReportUnreachedFailures() const;

  std::string name_;
  Journal* journal_;
  std::map<std::string, std::string> always_;
  std::map<std::string, std::deque<std::string>> once_;
  std::map<std::string, int> calls_;
  /// Operations with a scripted failure that were not called since, with
  /// where the failure was scripted.
  std::map<std::string, std::source_location> unreached_;
};

}  // namespace qb::fakes
