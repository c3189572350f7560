/*
 * Keeps each distinct text once, as bytes in a block plus an entry locating them; lookups take
 * candidate entry numbers from the hash postings and compare the stored bytes, so colliding texts
 * stay distinct.
 */
#include "platform/text_set.h"

#include <algorithm>

namespace qb {
namespace {

// Blocks double from the first to the largest, so that a small set
// stays small.
constexpr std::size_t kFirstBlockBytes = 256;
constexpr std::size_t kBlockBytes = 64u << 10;

}  // namespace

// Sealed while still empty, because insert files every entry through AddLate.
TextSet::TextSet(HashedPostings::HashFunction hash) : postings_(hash) { postings_.Seal(); }

std::string_view TextSet::At(std::uint32_t i) const {
  const Entry& entry = entries_[i];
  return std::string_view(blocks_[entry.block]).substr(entry.offset, entry.size);
}

bool TextSet::contains(std::string_view text) const {
  return postings_.AnyOf(text, [&](std::uint32_t i) { return At(i) == text; });
}

bool TextSet::insert(std::string_view text) {
  if (contains(text)) return false;
  const auto number = static_cast<std::uint32_t>(entries_.size());
  if (blocks_.empty() || blocks_.back().size() + text.size() > blocks_.back().capacity()) {
    // With 250 bytes used of a 256-byte capacity, a 10-byte text opens a 512-byte block.
    const std::size_t next = blocks_.empty() ? kFirstBlockBytes : std::min(kBlockBytes, 2 * blocks_.back().capacity());
    blocks_.emplace_back().reserve(std::max(next, text.size()));
  }
  std::string& block = blocks_.back();
  // Must precede the append: the block's size is still the new text's offset.
  entries_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size()),
                      text.size()});
  block += text;
  postings_.AddLate(text, number);
  return true;
}

}  // namespace qb
