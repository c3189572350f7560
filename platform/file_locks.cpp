#include "platform/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

Failure LockFailure(std::string_view what, const std::string& path, int error) {
  const FailureKind kind = error == ENOENT || error == ENOTDIR ? FailureKind::kNotFound : FailureKind::kPermanent;
  return Fail(kind, std::string(what) + " " + path + ": " + std::strerror(error));
}

// The lock file, opened for writing when the folder allows it, else for
// reading: flock works on either.
int OpenLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 || (errno != EROFS && errno != EACCES)) return fd;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// Whether `path` still names the file open at `fd`: a holder that found
// the lock file deleted and made anew would otherwise lock another file.
bool StillNamed(const std::string& path, int fd) {
  struct stat by_name {};
  struct stat by_fd {};
  return ::stat(path.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
         by_name.st_ino == by_fd.st_ino;
}

// "3 seconds", "250 ms".
std::string WaitText(milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
  return std::to_string(wait.count()) + " ms";
}

}  // namespace

class FlockFileLocks::Hold final : public HeldLock {
 public:
  Hold(FlockFileLocks& owner, FileId id) : owner_(owner), id_(id) {}
  ~Hold() override { owner_.Release(id_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  FlockFileLocks& owner_;
  FileId id_;
};

FlockFileLocks::~FlockFileLocks() {
  for (auto& [id, locked] : held_) ::close(locked.fd);
}

Result<std::unique_ptr<HeldLock>> FlockFileLocks::Acquire(const std::string& path, milliseconds wait) {
  const auto deadline = Steady::now() + wait;
  milliseconds pause{1};
  for (;;) {
    const int fd = OpenLockFile(path);
    if (fd < 0) return LockFailure("Cannot open the lock file", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return LockFailure("Cannot open the lock file", path, error);
    }
    const FileId id{st.st_dev, st.st_ino};
    if (auto it = held_.find(id); it != held_.end()) {
      ::close(fd);
      ++it->second.depth;
      return std::unique_ptr<HeldLock>(std::make_unique<Hold>(*this, id));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamed(path, fd)) {
        held_[id] = Locked{fd, 1};
        return std::unique_ptr<HeldLock>(std::make_unique<Hold>(*this, id));
      }
      ::close(fd);  // the file was replaced: lock the one the name gives now
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK && error != EINTR) return LockFailure("Cannot lock", path, error);
    const auto now = Steady::now();
    if (now >= deadline) {
      return Fail(FailureKind::kTemporary, "The file " + path +
                                               " is locked by another Quellbox program; it was still locked after " +
                                               WaitText(wait));
    }
    std::this_thread::sleep_for(std::min({pause, std::chrono::duration_cast<milliseconds>(deadline - now)}));
    pause = std::min(pause * 2, milliseconds{50});
  }
}

void FlockFileLocks::Release(const FileId& id) {
  auto it = held_.find(id);
  if (it == held_.end() || --it->second.depth > 0) return;
  ::close(it->second.fd);  // closing the last descriptor lets the flock go
  held_.erase(it);
}

}  // namespace qb
