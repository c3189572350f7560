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

// Whether `path` still names the file `id`: a lock file deleted, or
// replaced by another program, must not be locked in place of the file the
// path names now.
bool StillNamed(const std::string& path, const std::pair<dev_t, ino_t>& id) {
  struct stat by_name {};
  return ::stat(path.c_str(), &by_name) == 0 && by_name.st_dev == id.first && by_name.st_ino == id.second;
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
  for (auto& [path, opened] : open_) ::close(opened.fd);
}

Result<std::unique_ptr<HeldLock>> FlockFileLocks::Acquire(const std::string& path, milliseconds wait) {
  const auto deadline = Steady::now() + wait;
  milliseconds pause{1};
  for (;;) {
    auto kept = open_.find(path);
    if (kept == open_.end()) {
      const int fd = OpenLockFile(path);
      if (fd < 0) return LockFailure("Cannot open the lock file", path, errno);
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return LockFailure("Cannot open the lock file", path, error);
      }
      kept = open_.emplace(path, Opened{fd, FileId{st.st_dev, st.st_ino}}).first;
    }
    const Opened opened = kept->second;
    if (auto it = held_.find(opened.id); it != held_.end()) {
      ++it->second.depth;
      return std::unique_ptr<HeldLock>(std::make_unique<Hold>(*this, opened.id));
    }
    if (::flock(opened.fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillNamed(path, opened.id)) {
        held_[opened.id] = Locked{opened.fd, 1};
        return std::unique_ptr<HeldLock>(std::make_unique<Hold>(*this, opened.id));
      }
      // The file was deleted or replaced: lock the one the name gives now.
      ::close(opened.fd);
      open_.erase(kept);
      continue;
    }
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) return LockFailure("Cannot lock", path, error);
    const auto now = Steady::now();
    if (now >= deadline) {
      return Fail(FailureKind::kTemporary, "The file " + path +
                                               " is locked by another Quellbox program; it was still locked after " +
                                               WaitText(wait));
    }
    std::this_thread::sleep_for(std::min({pause, std::chrono::duration_cast<milliseconds>(deadline - now)}));
    pause = std::min(pause * 2, milliseconds{50});
    // Another program may have replaced the file meanwhile: look again.
    if (!StillNamed(path, opened.id)) {
      ::close(opened.fd);
      open_.erase(kept);
    }
  }
}

void FlockFileLocks::Release(const FileId& id) {
  auto it = held_.find(id);
  if (it == held_.end() || --it->second.depth > 0) return;
  // The file stays open for the next hold; only the lock goes.
  ::flock(it->second.fd, LOCK_UN);
  held_.erase(it);
}

}  // namespace qb
