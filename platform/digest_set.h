// A set of texts, each known by a 96-bit digest of it: 12 bytes a text
// whatever its length, for sets that hold an entry a message through a
// long run (the identifiers a run has handed on, the messages a folder
// holds), where a copy of every identifier would cost a hundred bytes and
// more.
//
// Two texts with one digest count as one.  The digest is 32 bits of one
// hash and a second, independent 64-bit hash; among a million texts the
// chance of that is about one in 10^17, far below that of a memory fault.
//
// The digests are kept sorted, in one array without slack and a small one
// of recent additions merged into it as it grows, so that the set costs
// about its 12 bytes an entry also while it grows; a lookup is two binary
// searches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

class DigestSet {
 public:
  using HashFunction = std::uint64_t (*)(std::string_view);

  /// `hash` replaces the first of the two hashes, for tests that make
  /// texts collide in it.
  explicit DigestSet(HashFunction hash = &FirstHash) : hash_(hash) {}

  /// The set of `count` texts, `text(i)` for each i below it, made in one
  /// pass: no more memory than the set itself while it is made.
  static DigestSet Of(std::size_t count, const std::function<std::string(std::size_t)>& text,
                      HashFunction hash = &FirstHash);

  /// A text's digest, what the set keeps of it: made once for a lookup
  /// and an insertion of the same text.  Ordered as the words compare:
  /// the first hash's kept bits, then the second hash.
  using Digest = std::array<std::uint32_t, 3>;
  Digest DigestOf(std::string_view text) const;

  bool contains(std::string_view text) const { return contains(DigestOf(text)); }
  bool contains(const Digest& digest) const;
  /// Adds `text` unless the set holds it; true if it was added.
  bool insert(std::string_view text) { return insert(DigestOf(text)); }
  bool insert(const Digest& digest);
  std::size_t size() const { return sorted_.size() + recent_.size(); }

  static std::uint64_t FirstHash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  /// The second hash: independent of FirstHash.
  static std::uint64_t SecondHash(std::string_view text);

 private:
  HashFunction hash_;
  std::vector<Digest> sorted_;  // exactly as large as it needs to be
  std::vector<Digest> recent_;  // sorted; merged into sorted_ when it grows past a share of it
};

}  // namespace qb
