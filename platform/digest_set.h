// A set of texts, each known by a 96-bit digest of it: about 20 bytes a
// text whatever its length, for sets that grow by an entry a message
// through a long run (the identifiers a run has handed on, the messages a
// folder holds), where a copy of every identifier would cost a hundred
// bytes and more.
//
// Two texts with one digest count as one.  The digest is 32 bits of one
// hash (what HashedPostings keeps) and a second, independent 64-bit hash;
// among a million texts the chance of that is about one in 10^17, far
// below that of a memory fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/hashed_postings.h"

namespace qb {

class DigestSet {
 public:
  /// `hash` replaces the first of the two hashes, for tests that make
  /// texts collide in it.
  explicit DigestSet(HashedPostings::HashFunction hash = &HashedPostings::StandardHash);

  bool contains(std::string_view text) const;
  /// Adds `text` unless the set holds it; true if it was added.
  bool insert(std::string_view text);
  std::size_t size() const { return second_.size(); }

  /// The second hash: independent of HashedPostings::StandardHash.
  static std::uint64_t SecondHash(std::string_view text);

 private:
  HashedPostings postings_;           // indexes into second_, by the first hash
  std::vector<std::uint64_t> second_;  // in the order added
};

}  // namespace qb
