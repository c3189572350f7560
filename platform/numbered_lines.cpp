#include "platform/numbered_lines.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_failure.h"

namespace qb {

Result<std::string> NumberedLines::Line(std::uint32_t number) const {
  const std::uint64_t start = starts_[number];
  const std::uint64_t end = number + 1 < starts_.size() ? starts_[number + 1] : size_;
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
