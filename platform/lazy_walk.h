// A walk of a folder: which items it holds is fixed when the walk is made
// (a snapshot), but each item is made only when the walk takes it.  So a
// walk of a large folder holds its listing, not an object an item, and an
// item the screening has finished with is let go at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qb {

template <typename Item>
class LazyWalk {
 public:
  /// Makes item i (0 <= i < size).
  using Make = std::function<std::shared_ptr<Item>(std::size_t)>;
  /// Item i's identifier, without making the item; empty when it is not
  /// known until the item is made.
  using Identify = std::function<std::string(std::size_t)>;

  /// No items.
  LazyWalk() = default;
  LazyWalk(std::size_t size, Make make, Identify identify)
      : size_(size), make_(std::move(make)), identify_(std::move(identify)) {}

  /// A walk of items made already; `identify` reads one's identifier.
  template <typename IdentifyMade>
  static LazyWalk Of(std::vector<std::shared_ptr<Item>> items, IdentifyMade identify) {
    auto made = std::make_shared<const std::vector<std::shared_ptr<Item>>>(std::move(items));
    return LazyWalk(
        made->size(), [made](std::size_t i) { return (*made)[i]; },
        [made, identify](std::size_t i) { return identify(*(*made)[i]); });
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Item i, made now: a new handle on each call for a walk that makes its
  /// items, the same one for a walk of items made already.
  std::shared_ptr<Item> Take(std::size_t i) const { return make_(i); }

  /// Item i's identifier, as the item would give it; empty when it is not
  /// known without making the item.
  std::string Identifier(std::size_t i) const { return identify_(i); }

  /// The items, each made now (for callers that look at every one at once).
  std::vector<std::shared_ptr<Item>> TakeAll() const {
    std::vector<std::shared_ptr<Item>> all;
    all.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) all.push_back(Take(i));
    return all;
  }

 private:
  std::size_t size_ = 0;
  Make make_;
  Identify identify_;
};

}  // namespace qb
