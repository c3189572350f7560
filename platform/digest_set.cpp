#include "platform/digest_set.h"

namespace qb {

DigestSet::DigestSet(HashedPostings::HashFunction hash) : postings_(hash) { postings_.Seal(); }

std::uint64_t DigestSet::SecondHash(std::string_view text) {
  // FNV-1a, then a finalizer that spreads every bit over the whole word.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

bool DigestSet::contains(std::string_view text) const {
  const std::uint64_t second = SecondHash(text);
  return postings_.AnyOf(text, [&](std::uint32_t i) { return second_[i] == second; });
}

bool DigestSet::insert(std::string_view text) {
  if (contains(text)) return false;
  const auto number = static_cast<std::uint32_t>(second_.size());
  second_.push_back(SecondHash(text));
  postings_.AddLate(text, number);
  return true;
}

}  // namespace qb
