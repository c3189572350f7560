#include "platform/linux/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_failure.h"
#include "platform/text_files.h"
#include "platform/unique_fd.h"

namespace qb {
namespace {

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

}  // namespace

Result<std::string> ReadFilePrefix(const std::string& path, std::size_t max, SymbolicLinks links) {
  return ReadFilePrefixAt(AT_FDCWD, {}, path, max, links);
}

Result<std::string> ReadFilePrefixAt(int folder, std::string_view folder_path, const std::string& name,
                                     std::size_t max, SymbolicLinks links, Listed listed) {
  const auto path = [&] { return files::JoinPath(folder_path, name); };
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == SymbolicLinks::kRefuse) flags |= O_NOFOLLOW;
  // Reading leaves the access time as it was (an update costs a journal
  // write); only the owner may ask that, so others read as usual.
  UniqueFd fd(::openat(folder, name.c_str(), flags | O_NOATIME));
  if (!fd.valid() && errno == EPERM) fd = UniqueFd(::openat(folder, name.c_str(), flags));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ELOOP && links == SymbolicLinks::kRefuse) {
      return Fail("Not read: " + path() + " is a symbolic link (only regular files are read)");
    }
    return Fail(KindOfSystemError(error), std::string(std::strerror(error)) + ": " + path());
  }
  std::string bytes;
  if (listed == Listed::kRegular) {
    // A message is read whole by one read, and its size is not asked
    // first: a read that does not fill the buffer met the end of the file.
    char first[16384];
    const ssize_t n = ::read(fd.get(), first, std::min(max, sizeof first));
    if (n > 0) {
      bytes.assign(first, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof first || bytes.size() == max) return bytes;
    }
    // The rest as below: a longer file, or one that is looked at for its
    // kind (a read that failed or found nothing).
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return SystemFailure("Cannot read " + path(), errno);
  if (!S_ISREG(st.st_mode)) {
    return Fail("Not read: " + path() + " is " + KindOf(st.st_mode) + ", not a regular file");
  }
  std::size_t filled = bytes.size();
  bytes.resize(std::max(filled, std::min<std::size_t>(max, static_cast<std::size_t>(st.st_size))));
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemFailure("Cannot read " + path(), errno);
    if (n == 0) break;  // the file shrank meanwhile
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace qb
