#include "platform/digest_set.h"

#include <algorithm>
#include <iterator>

namespace qb {
namespace {

// Recent additions are merged once they pass a 32nd of the merged ones,
// within bounds: a merge copies the set once per 32nd of its size added
// (once per 4,096 additions past 131,072), and an insertion moves at most
// 48 KiB of recent ones, whatever the size of the set.
constexpr std::size_t kMinRecent = 256;
constexpr std::size_t kMaxRecent = 4096;
constexpr std::size_t kRecentShare = 32;

}  // namespace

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

DigestSet::Digest DigestSet::DigestOf(std::string_view text) const {
  const std::uint64_t second = SecondHash(text);
  return {static_cast<std::uint32_t>(hash_(text)), static_cast<std::uint32_t>(second >> 32),
          static_cast<std::uint32_t>(second)};
}

DigestSet DigestSet::Of(std::size_t count, const std::function<std::string(std::size_t)>& text,
                        HashFunction hash) {
  DigestSet set(hash);
  set.sorted_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) set.sorted_.push_back(set.DigestOf(text(i)));
  std::sort(set.sorted_.begin(), set.sorted_.end());
  set.sorted_.erase(std::unique(set.sorted_.begin(), set.sorted_.end()), set.sorted_.end());
  set.sorted_.shrink_to_fit();
  return set;
}

bool DigestSet::contains(const Digest& digest) const {
  return std::binary_search(sorted_.begin(), sorted_.end(), digest) ||
         std::binary_search(recent_.begin(), recent_.end(), digest);
}

bool DigestSet::insert(const Digest& digest) {
  if (std::binary_search(sorted_.begin(), sorted_.end(), digest)) return false;
  const auto at = std::lower_bound(recent_.begin(), recent_.end(), digest);
  if (at != recent_.end() && *at == digest) return false;
  recent_.insert(at, digest);
  if (recent_.size() >= std::clamp(sorted_.size() / kRecentShare, kMinRecent, kMaxRecent)) {
    std::vector<Digest> merged;
    merged.reserve(sorted_.size() + recent_.size());
    std::merge(sorted_.begin(), sorted_.end(), recent_.begin(), recent_.end(), std::back_inserter(merged));
    sorted_ = std::move(merged);
    recent_.clear();
  }
  return true;
}

}  // namespace qb
