#include "platform/hashed_postings.h"

namespace qb {

void HashedPostings::Seal() {
  std::size_t buckets = 1;
  while (buckets < pending_.size()) buckets *= 2;
  bucket_start_.assign(buckets + 1, 0);
  for (const Posting& p : pending_) ++bucket_start_[(p.hash & (buckets - 1)) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) bucket_start_[b] += bucket_start_[b - 1];
  table_.resize(pending_.size());
  std::vector<std::uint32_t> next(bucket_start_.begin(), bucket_start_.end() - 1);
  for (const Posting& p : pending_) table_[next[p.hash & (buckets - 1)]++] = p;
  pending_.clear();
  pending_.shrink_to_fit();
}

}  // namespace qb
