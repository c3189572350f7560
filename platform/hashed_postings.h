// An index from texts to numbers (line numbers, say), built once in one
// pass and without an allocation per entry: a flat table of the texts'
// 64-bit hashes.  Texts filed after that (lines appended to the file) go
// to a small table beside it.  A lookup gives every number filed under a text
// with the same hash; a caller that must be exact checks each one, which
// a hash collision makes at most a little slower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qb {

class HashedPostings {
 public:
  /// Room for `count` Add calls without growing.
  void Reserve(std::size_t count) { pending_.reserve(count); }

  /// Files `number` under `text`; all before the first Seal().
  void Add(std::string_view text, std::uint32_t number) { pending_.push_back({Hash(text), number}); }

  /// Lays the table out for lookups.
  void Seal();

  /// Files `number` under `text` after Seal().
  void AddLate(std::string_view text, std::uint32_t number) { late_.emplace(Hash(text), number); }

  /// Calls `visit(number)` for the numbers filed under texts hashing like
  /// `text`, those filed before Seal() first and in the order filed, until
  /// it returns true; true if it did.
  template <typename Visit>
  bool AnyOf(std::string_view text, Visit&& visit) const {
    const std::uint64_t hash = Hash(text);
    if (!table_.empty()) {
      const std::size_t bucket = hash & (bucket_start_.size() - 2);
      for (std::size_t i = bucket_start_[bucket]; i < bucket_start_[bucket + 1]; ++i) {
        if (table_[i].hash == hash && visit(table_[i].number)) return true;
      }
    }
    const auto [first, last] = late_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (visit(it->second)) return true;
    }
    return false;
  }

 private:
  struct Posting {
    std::uint64_t hash;
    std::uint32_t number;
  };
  static std::uint64_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  std::vector<Posting> pending_;
  std::vector<Posting> table_;
  std::vector<std::uint32_t> bucket_start_;  // a power of two buckets, and one past the last
  std::unordered_multimap<std::uint64_t, std::uint32_t> late_;
};

}  // namespace qb
