// A set of texts kept in one buffer, for sets that grow by an entry a
// message through a long run: about the text's own bytes and 30 more an
// entry, where a node-based set of strings takes 100 and more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hashed_postings.h"

namespace qb {

class TextSet {
 public:
  /// `hash` is for tests, which make texts collide.
  explicit TextSet(HashedPostings::HashFunction hash = &HashedPostings::StandardHash);

  bool contains(std::string_view text) const;
  /// Adds `text` unless the set holds it; true if it was added.
  bool insert(std::string_view text);
  std::size_t size() const { return starts_.size(); }

 private:
  std::string_view At(std::uint32_t i) const;

  std::string texts_;
  std::vector<std::size_t> starts_;  // of each text in texts_, in the order added
  HashedPostings postings_;          // indexes into starts_
};

}  // namespace qb
