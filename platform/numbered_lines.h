// A text that grows at its end, with the offset where each of its lines
// starts: what an index of a record keeps instead of a copy of every key,
// finding line k again to confirm a hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

class NumberedLines {
 public:
  /// Numbers no line yet: the owner calls Number(0, ...) once it is ready.
  explicit NumberedLines(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }

  /// Numbers the lines that start at offset `from` or later (from 0, in
  /// the order of the text), calling `take(number, line)` for each, the
  /// line without its line end.
  template <typename Take>
  void Number(std::size_t from, Take&& take) {
    std::string_view rest = std::string_view(text_).substr(from);
    while (!rest.empty()) {
      const std::size_t at = text_.size() - rest.size();
      const auto end = rest.find('\n');
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      const auto number = static_cast<std::uint32_t>(starts_.size());
      starts_.push_back(at);
      take(number, Line(number));
    }
  }

  /// Appends `written` and numbers the lines it starts, as Number does.
  template <typename Take>
  void Append(std::string_view written, Take&& take) {
    const std::size_t from = text_.size();
    text_ += written;
    Number(from, std::forward<Take>(take));
  }

  /// Line `number` without its line end (LF or CR LF).
  std::string_view Line(std::uint32_t number) const {
    std::string_view line = std::string_view(text_).substr(starts_[number]);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

}  // namespace qb
