/*
 * Stores the low 32 bits of each line's offset and rebuilds the full offset through wraps_. A line
 * is read as the bytes between its start and the next one's, or size_ for the last. Lines must be
 * numbered in file order.
 */
#include "platform/numbered_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_failure.h"

namespace qb {

void NumberedLines::Number(std::uint64_t at) {
  while ((at >> 32) > wraps_.size()) wraps_.push_back(Count());
  low_starts_.push_back(static_cast<std::uint32_t>(at));
}

std::uint64_t NumberedLines::Start(std::uint32_t number) const {
  const auto high =
      static_cast<std::uint64_t>(std::upper_bound(wraps_.begin(), wraps_.end(), number) - wraps_.begin());
  return (high << 32) | low_starts_[number];
}

Result<std::string> NumberedLines::Line(std::uint32_t number) const {
  const std::uint64_t start = Start(number);
  const std::uint64_t end = number + 1 < Count() ? Start(number + 1) : size_;
  std::string line(static_cast<std::size_t>(end - start), '\0');
  std::size_t got = 0;
  while (got < line.size()) {
    const ssize_t n =
        ::pread(file_.get(), line.data() + got, line.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemFailure("Cannot read " + path_, errno);
    if (n == 0) return Fail("Cannot read " + path_ + ": it was cut shorter while in use");
    got += static_cast<std::size_t>(n);
  }
  line.resize(WithoutLineEnd(line).size());
  return line;
}

}  // namespace qb
