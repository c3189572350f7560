// A left-to-right reader of one header value, for the readings of values
// of a plain shape without GMime (content_type.h, plain_address.h).  Each
// step takes what it names and moves on, or takes nothing and stays.
#pragma once

#include <cstddef>
#include <string_view>

namespace qb::mime {

class PlainScan {
 public:
  explicit PlainScan(std::string_view value) : in_(value) {}

  bool AtEnd() const { return at_ == in_.size(); }
  /// Where the reading stands, to come back to (Rewind) or to cut from
  /// (Since).
  std::size_t Position() const { return at_; }
  void Rewind(std::size_t to) { at_ = to; }
  /// The text from `from` to where the reading stands.
  std::string_view Since(std::size_t from) const { return in_.substr(from, at_ - from); }
  /// Whether the character `ahead` places on is `c`.
  bool Ahead(std::size_t ahead, char c) const { return at_ + ahead < in_.size() && in_[at_ + ahead] == c; }
  template <typename Allowed>
  bool AheadIs(std::size_t ahead, Allowed allowed) const {
    return at_ + ahead < in_.size() && allowed(in_[at_ + ahead]);
  }

  /// Blanks and line ends (a folded value's).
  void SkipSpace() {
    while (AheadIs(0, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) ++at_;
  }
  bool Take(char c) {
    if (!Ahead(0, c)) return false;
    ++at_;
    return true;
  }
  /// The longest run of characters that `allowed` takes; false when none.
  template <typename Allowed>
  bool Run(Allowed allowed, std::string_view& out) {
    const std::size_t begin = at_;
    while (AheadIs(0, allowed)) ++at_;
    out = Since(begin);
    return at_ > begin;
  }
  /// A quoted string of printable ASCII, neither empty nor holding a
  /// backslash; `out` is its content.
  bool Quoted(std::string_view& out) {
    if (!Ahead(0, '"')) return false;
    std::size_t end = at_ + 1;
    while (end < in_.size() && in_[end] != '"') {
      const char c = in_[end];
      if (c == '\\' || c < 0x20 || c > 0x7e) return false;
      ++end;
    }
    if (end == in_.size() || end == at_ + 1) return false;
    out = in_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

}  // namespace qb::mime
