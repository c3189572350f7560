#include "platform/hashed_postings.h"

#include <algorithm>

namespace qb {
namespace {

// Late postings are merged into the flat table once they are this many
// and at least half as many as it holds: the late tables' slack stays
// small beside the flat table, for a merge that copies each posting about
// three times over a long run of appends, not twice.
constexpr std::size_t kMinLate = 256;

}  // namespace

void HashedPostings::Seal() {
  // A counting sort by bucket, stable: the postings of one hash keep the
  // order they were filed in, the flat table's before the late ones.
  pending_.insert(pending_.begin(), table_.begin(), table_.end());
  pending_.insert(pending_.end(), late_.begin(), late_.end());
  late_.clear();
  late_.shrink_to_fit();
  late_slots_.clear();
  late_slots_.shrink_to_fit();
  std::size_t buckets = 1;
  // One or two postings a bucket: the bucket table costs a few bytes a
  // posting, and a lookup compares one or two.
  while (buckets * 2 < pending_.size()) buckets *= 2;
  bucket_start_.assign(buckets + 1, 0);
  for (const Posting& p : pending_) ++bucket_start_[(p.hash & (buckets - 1)) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) bucket_start_[b] += bucket_start_[b - 1];
  table_.resize(pending_.size());
  table_.shrink_to_fit();
  std::vector<std::uint32_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
  for (const Posting& p : pending_) table_[next[p.hash & (buckets - 1)]++] = p;
  pending_.clear();
  pending_.shrink_to_fit();
}

void HashedPostings::AddLate(std::string_view text, std::uint32_t number) {
  late_.push_back({Kept(hash_(text)), number});
  if (late_.size() >= std::max(kMinLate, table_.size() / 2)) {
    Seal();
    return;
  }
  if (late_.size() * 2 <= late_slots_.size()) {
    Place(late_.size() - 1);
    return;
  }
  // At most half full: grow, and place every late posting again in order.
  late_slots_.assign(std::max<std::size_t>(16, late_slots_.size() * 2), 0);
  for (std::size_t i = 0; i < late_.size(); ++i) Place(i);
}

void HashedPostings::Place(std::size_t i) {
  const std::size_t mask = late_slots_.size() - 1;
  std::size_t slot = late_[i].hash & mask;
  while (late_slots_[slot] != 0) slot = (slot + 1) & mask;
  late_slots_[slot] = static_cast<std::uint32_t>(i + 1);
}

}  // namespace qb
