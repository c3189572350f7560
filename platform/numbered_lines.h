// The lines of a record file by number, kept as the offsets where they
// start instead of their text: an index of a record files line numbers
// under hashes of its keys and reads a line back from the file to confirm
// a hit, so that a record costs its postings and one offset a line
// whatever the length of its lines.
//
// Lines are read back through the file as it was opened for the read the
// lines were numbered from (see files::StampedText): a file replaced by
// rename since still reads as it was; a file cut shorter since fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hashed_postings.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace qb {

class NumberedLines {
 public:
  /// Lines are read back from `file`, open on the file at `path` (named in
  /// failures).  Numbers no line yet.
  NumberedLines(std::string path, UniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}

  /// Takes `text`, the bytes that follow those taken so far in the file
  /// (its content as read, then what is appended to it), and numbers the
  /// lines it starts, from 0 in the order of the file, calling
  /// `take(number, line)` for each, the line without its line end.  A last
  /// line that had no line end and that `text` continues is given to
  /// `take` again, whole, under its number when its text changed.
  template <typename Take>
  void Add(std::string_view text, Take&& take) {
    std::uint64_t at = size_;
    size_ += text.size();
    if (!open_line_.empty() && !text.empty()) {
      const std::string_view part = text.substr(0, LineLength(text));
      const std::string before(WithoutLineEnd(open_line_));
      open_line_ += part;
      if (WithoutLineEnd(open_line_) != before) take(Count() - 1, WithoutLineEnd(open_line_));
      if (open_line_.back() == '\n') open_line_.clear();
      text.remove_prefix(part.size());
      at += part.size();
    }
    while (!text.empty()) {
      const std::string_view line = text.substr(0, LineLength(text));
      const auto number = Count();
      Number(at);
      take(number, WithoutLineEnd(line));
      if (line.back() != '\n') open_line_ = line;
      text.remove_prefix(line.size());
      at += line.size();
    }
  }

  /// How many lines were numbered.
  std::uint32_t Count() const { return static_cast<std::uint32_t>(low_starts_.size()); }

  /// Line `number` without its line end (LF or CR LF), read back from the
  /// file.  A failure when it cannot be read whole: the file was cut since.
  Result<std::string> Line(std::uint32_t number) const;

  /// Whether `match(line)` holds for some line filed in `postings` under a
  /// text hashing like `key`, each read back (Line) in the order filed
  /// until one matches; a failure when one cannot be read back, never a
  /// "no" that the file might not give.
  template <typename Match>
  Result<bool> AnyLine(const HashedPostings& postings, std::string_view key, Match&& match) const {
    Status unread;
    const bool found = postings.AnyOf(key, [&](std::uint32_t number) {
      Result<std::string> line = Line(number);
      if (!line) {
        unread = line.failure();
        return true;
      }
      return match(std::string_view(line.value()));
    });
    if (!unread) return unread.failure();
    return found;
  }

  /// `line` without its LF, and a CR before it.
  static std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  // The length of the first line of `text`, its LF included.
  static std::size_t LineLength(std::string_view text) {
    const auto end = text.find('\n');
    return end == std::string_view::npos ? text.size() : end + 1;
  }

  // Numbers the next line, starting at `at`.
  void Number(std::uint64_t at);
  // Where line `number` starts.
  std::uint64_t Start(std::uint32_t number) const;

  std::string path_;
  UniqueFd file_;
  // A line's start is its low 32 bits, and above them how many of
  // `wraps_` it is not below: a record file is far below 4 GiB, and a
  // start costs 4 bytes, not 8.
  std::vector<std::uint32_t> low_starts_;
  std::vector<std::uint32_t> wraps_;  // the first line starting at or past each multiple of 4 GiB
  std::uint64_t size_ = 0;            // bytes taken
  std::string open_line_;             // the last line while it has no line end
};

}  // namespace qb
