// Advisory locks between the programs of one user: the screening runs of
// several hosts, the list commands and the windows all take them before
// they change a shared file, so that no writer loses another's lines.
//
// A lock is a lock file (created private when missing) locked with
// flock(2): the kernel gives it back when its holder ends, a kill -9
// included, so a crashed program never leaves a lock behind.  Within one
// FileLocks object the locks nest: taking a lock the object holds already
// succeeds at once and the lock is released when the outermost holder
// lets go, so a procedure that holds the lock may call one that takes it
// again.  Two FileLocks objects (two processes) exclude each other.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/result.h"

namespace qb {

/// A lock held; destroying it lets the lock go.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

class FileLocks {
 public:
  virtual ~FileLocks() = default;

  /// Takes the exclusive lock of the lock file at `path`, waiting at most
  /// `wait` while another holder has it.  Failures:
  ///  - kTemporary: another holder still had it when `wait` ran out (the
  ///    description says the file is locked by another Quellbox program);
  ///  - another kind: the lock file cannot be opened or created (a missing
  ///    folder is kNotFound), or the system refused the lock.
  virtual Result<std::unique_ptr<HeldLock>> Acquire(const std::string& path,
                                                    std::chrono::milliseconds wait) = 0;
};

/// The real locks: flock(2) on lock files.  A lock file that cannot be
/// opened for writing (a read-only home) is locked through a read-only
/// descriptor.  Waiting polls, every few milliseconds up to 50 ms.
///
/// Each lock file stays open from its first acquisition to the end of the
/// object, unlocked between holds, so that taking a lock costs a flock and
/// one look at the path: when the path no longer names the open file (it
/// was deleted, or replaced by another program), the file the path names
/// now is opened, created when missing, and locked instead.  The
/// descriptors are closed on exec.
class FlockFileLocks final : public FileLocks {
 public:
  FlockFileLocks() = default;
  ~FlockFileLocks() override;
  FlockFileLocks(const FlockFileLocks&) = delete;
  FlockFileLocks& operator=(const FlockFileLocks&) = delete;

  Result<std::unique_ptr<HeldLock>> Acquire(const std::string& path, std::chrono::milliseconds wait) override;

 private:
  class Hold;
  using FileId = std::pair<dev_t, ino_t>;
  struct Opened {
    int fd = -1;
    FileId id;
  };
  struct Locked {
    int fd = -1;
    int depth = 0;
  };

  void Release(const FileId& id);

  // The lock files kept open, by the path they were opened by.
  std::map<std::string, Opened> open_;
  // The lock files this object holds, by device and inode, so that two
  // names of one file are one lock.
  std::map<FileId, Locked> held_;
};

}  // namespace qb
