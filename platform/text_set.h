// A set of texts kept in a few large buffers, for sets that grow by an
// entry a message through a long run: about the text's own bytes and 40
// more an entry, where a node-based set of strings takes 100 and more.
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
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t block;
    std::uint32_t offset;
    std::size_t size;
  };
  std::string_view At(std::uint32_t i) const;

  // Filled one after the other and never grown past their first size, so
  // that no copy of the texts is ever made and at most one block is part
  // empty; a text longer than a block has one of its own.
  std::vector<std::string> blocks_;
  std::vector<Entry> entries_;  // in the order added
  HashedPostings postings_;     // indexes into entries_
};

}  // namespace qb
