// An index from texts to numbers (line numbers, say), built once in one
// pass and without an allocation per entry: a flat table of the low 32
// bits of the texts' 64-bit hashes, which also choose their buckets.
// Texts filed after that (lines appended to the file) go to a small
// open-addressed table beside it, which is merged into the flat one
// whenever it grows half as large, so that a long run of appends costs
// about 16 bytes an entry, not much more than the first pass.  A lookup gives
// every number filed under a text with the same 32 bits; a caller that
// must be exact checks each one, which a hash collision makes at most a
// little slower (one lookup in about 2^16 of a table of 50,000 texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qb {

class HashedPostings {
 public:
  using HashFunction = std::uint64_t (*)(std::string_view);

  /// `hash` is for the tests of callers, which make texts collide.
  explicit HashedPostings(HashFunction hash = &StandardHash) : hash_(hash) {}

  /// Room for `count` Add calls without growing.
  void Reserve(std::size_t count) { pending_.reserve(count); }

  /// Files `number` under `text`; all before the first Seal().
  void Add(std::string_view text, std::uint32_t number) { pending_.push_back({Kept(hash_(text)), number}); }

  /// Lays the table out for lookups.
  void Seal();

  /// Files `number` under `text` after Seal().
  void AddLate(std::string_view text, std::uint32_t number);

  /// Calls `visit(number)` for the numbers filed under texts hashing like
  /// `text`, in the order filed, until it returns true; true if it did.
  template <typename Visit>
  bool AnyOf(std::string_view text, Visit&& visit) const {
    const std::uint32_t hash = Kept(hash_(text));
    if (!table_.empty()) {
      const std::size_t bucket = hash & (bucket_start_.size() - 2);
      for (std::size_t i = bucket_start_[bucket]; i < bucket_start_[bucket + 1]; ++i) {
        if (table_[i].hash == hash && visit(table_[i].number)) return true;
      }
    }
    if (late_.empty()) return false;
    // Linear probing without removals keeps the postings of one hash in
    // the order filed.
    const std::size_t mask = late_slots_.size() - 1;
    for (std::size_t slot = hash & mask; late_slots_[slot] != 0; slot = (slot + 1) & mask) {
      const Posting& p = late_[late_slots_[slot] - 1];
      if (p.hash == hash && visit(p.number)) return true;
    }
    return false;
  }

  static std::uint64_t StandardHash(std::string_view text) { return std::hash<std::string_view>{}(text); }

 private:
  // The bits of a hash that are kept.
  static std::uint32_t Kept(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
  struct Posting {
    std::uint32_t hash;
    std::uint32_t number;
  };
  // Puts late_[i] into its slot.
  void Place(std::size_t i);

  HashFunction hash_;
  std::vector<Posting> pending_;
  std::vector<Posting> table_;
  std::vector<std::uint32_t> bucket_start_;  // a power of two buckets, and one past the last
  std::vector<Posting> late_;                // in the order filed
  std::vector<std::uint32_t> late_slots_;    // a power of two; 1 + an index into late_, 0 when free
};

}  // namespace qb
