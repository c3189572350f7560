/*
 * Reads files together with their stamps and decides when a kept parsed form may still be used.
 * ReadStamped compares the stamps before and after reading, and IsSettled judges whether the last
 * change is old enough for a later one to show. Kept answers from the current look when it can and
 * otherwise compares stamps, leaving the reading and parsing to Get.
 */
#include "platform/parsed_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/system_failure.h"
#include "platform/text_files.h"

namespace qb::files {
namespace {

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Of the kind the error gives: a missing file is kNotFound.
Failure SystemFailure(std::string_view what, const std::string& path, int error) {
  return qb::SystemFailure(std::string(what) + " " + path, error);
}

}  // namespace

Result<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SystemFailure("Cannot open", path, errno);
  return StampFrom(st);
}

Result<Date> ModificationDate(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SystemFailure("Cannot open", path, errno);
  std::tm tm{};
  if (::localtime_r(&st.st_mtim.tv_sec, &tm) == nullptr) {
    return Fail("The modification time of " + path + " is out of range");
  }
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  return Date{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{unsigned(tm.tm_mon + 1)},
              std::chrono::day{unsigned(tm.tm_mday)}};
}

Result<StampedText> ReadStamped(const std::string& path) {
  // Taken before the file is opened, so time spent reading cannot make a recent change seem
  // settled.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Result<int> opened = OpenRegularFile(path, O_RDONLY);
  if (!opened) return opened.failure();
  const int fd = opened.value();
  StampedText read;
  struct stat before;
  struct stat after;
  bool ok = ::fstat(fd, &before) == 0;
  // The size is only a hint for the allocation; the loop reads until the end of the file.
  if (ok && before.st_size > 0) read.text.reserve(static_cast<std::size_t>(before.st_size));
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    read.text.append(buffer, static_cast<std::size_t>(n));
  }
  ok = ok && ::fstat(fd, &after) == 0;
  // Saved at once, because later calls may overwrite errno before the failure is built.
  const int error = errno;
  read.file.reset(fd);
  if (!ok) return SystemFailure("Cannot read", path, error);
  read.stamp = StampFrom(after);
  read.settled = read.stamp == StampFrom(before) && IsSettled(read.stamp, Nanoseconds(now));
  return read;
}

TextDigest DigestOf(std::string_view text) {
  // FNV-1a beside the standard library's hash: two unrelated functions,
  // which different bytes do not both match by chance.
  std::uint64_t fnv = 0xcbf29ce484222325;
  for (const char c : text) fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  // std::hash promises equal results only within one run of the program, so a digest must not be
  // stored for a later run.
  return TextDigest{std::hash<std::string_view>{}(text), fnv};
}

bool IsSettled(const FileStamp& stamp, std::int64_t now_ns) {
  // File times come from the kernel's coarse clock, which ticks at least
  // every 10 ms; a file system that keeps whole seconds (some keep two)
  // shows no fraction in either time.
  constexpr std::int64_t kSecond = 1'000'000'000;
  const bool whole_seconds = stamp.modified_ns % kSecond == 0 && stamp.changed_ns % kSecond == 0;
  const std::int64_t settle = whole_seconds ? 2 * kSecond : 50'000'000;
  // With fractions, a change at 10.020 s is settled from 10.070 s; with whole seconds, one at 10 s
  // is settled from 12 s.
  return std::max(stamp.modified_ns, stamp.changed_ns) + settle <= now_ns;
}

}  // namespace qb::files

namespace qb {

Result<ParsedFiles::Entry*> ParsedFiles::Kept(const std::string& path, std::type_index type) {
  const auto it = entries_.find(path);
  // An unsettled entry does not take this shortcut, even within the same look, since its stamp may
  // hide a change.
  if (looks_open_ > 0 && it != entries_.end() && it->second.type == type && it->second.settled &&
      it->second.look == look_ && it->second.changes == files::ChangesBegun()) {
    return &it->second;
  }
  // Old records need no removal: look_ moves on when a Look begins or ends, so their number no
  // longer matches.
  const auto gone = missing_.find(path);
  if (looks_open_ > 0 && gone != missing_.end() && gone->second.look == look_ &&
      gone->second.changes == files::ChangesBegun()) {
    return gone->second.failure;
  }
  auto stamp = files::StampOf(path);
  if (!stamp) {
    if (it != entries_.end()) entries_.erase(it);
    // Only absence is remembered; after another error the next call looks at the file again.
    if (stamp.kind() == FailureKind::kNotFound) {
      missing_.insert_or_assign(path, Missing{stamp.failure(), look_, files::ChangesBegun()});
    }
    return stamp.failure();
  }
  if (it == entries_.end() || it->second.type != type || it->second.stamp != stamp.value()) {
    // Null tells Get to read the file. The outdated entry stays until Get replaces or erases it.
    return static_cast<Entry*>(nullptr);
  }
  Looked(it->second);
  return &it->second;
}

std::optional<files::FileStamp> ParsedFiles::EndsLines(const std::string& path) const {
  const auto it = entries_.find(path);
  // Unsettled bytes may have changed unseen, so ends_lines is then not relied on.
  if (it == entries_.end() || !it->second.settled || !it->second.ends_lines) return std::nullopt;
  return it->second.stamp;
}

}  // namespace qb
