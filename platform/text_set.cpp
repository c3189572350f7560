#include "platform/text_set.h"

namespace qb {

TextSet::TextSet(HashedPostings::HashFunction hash) : postings_(hash) { postings_.Seal(); }

std::string_view TextSet::At(std::uint32_t i) const {
  const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : texts_.size();
  return std::string_view(texts_).substr(starts_[i], end - starts_[i]);
}

bool TextSet::contains(std::string_view text) const {
  return postings_.AnyOf(text, [&](std::uint32_t i) { return At(i) == text; });
}

bool TextSet::insert(std::string_view text) {
  if (contains(text)) return false;
  const auto number = static_cast<std::uint32_t>(starts_.size());
  starts_.push_back(texts_.size());
  texts_ += text;
  postings_.AddLate(text, number);
  return true;
}

}  // namespace qb
