/*
 * Tests locks on files between processes and within one. OtherHolder forks a child that takes the
 * lock, so the tests see real contention; a pipe in each direction tells the parent whether the
 * child got it and tells the child when to let go. The tests then acquire the same path through
 * their own FlockFileLocks and check waiting, nesting, and what happens when the lock file is
 * deleted or replaced. Each test works in a temporary folder of its own.
 */
#include "platform/file_locks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Steady = std::chrono::steady_clock;

// Another program holding a lock: a child process that takes it with a
// FileLocks of its own and keeps it until it is told to let go or killed.
class OtherHolder {
 public:
  // Returns only once the child has answered, so held() is final from then on. If a pipe or the
  // fork fails, held() stays false and the tests stop at their first assertion.
  explicit OtherHolder(const std::string& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Made after the fork, so that the child opens the lock file itself and shares no open file
      // with the parent.
      FlockFileLocks locks;
      auto held = locks.Acquire(path, 0ms);
      const char answer = held.ok() ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      char byte;
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    // A child that dies without answering gives end of file here instead of a hang, because the
    // parent has closed its own copy of the writing end.
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherHolder() {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (release_ >= 0) ::close(release_);
  }
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;

  bool held() const { return held_; }
  /// Lets the lock go and ends.
  void LetGo() {
    (void)!::write(release_, "x", 1);
    ::waitpid(pid_, nullptr, 0);
    // The child has been reaped and its number may be used again, so the destructor must not
    // signal it.
    pid_ = -1;
  }
  /// Ends the holder as a crash would.
  void KillHard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(FileLocksTest, TheLockFileIsCreatedPrivate) {
  fakes::TempDir dir;
  FlockFileLocks locks;
  auto held = locks.Acquire(dir / "files.lock", 0ms);
  ASSERT_TRUE(held.ok()) << held.description();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "files.lock").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits, including the special ones; 0600
  // is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(FileLocksTest, ALockHeldElsewhereIsWaitedForABoundedTime) {
  fakes::TempDir dir;
  OtherHolder other(dir / "files.lock");
  ASSERT_TRUE(other.held());
  FlockFileLocks locks;
  const auto started = Steady::now();
  auto refused = locks.Acquire(dir / "files.lock", 200ms);
  const auto waited = Steady::now() - started;
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.kind(), FailureKind::kTemporary);
  EXPECT_THAT(refused.description(), HasSubstr("locked by another Quellbox program"));
  EXPECT_THAT(refused.description(), HasSubstr("200 ms"));
  // Only the lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(waited, 200ms);
}

TEST(FileLocksTest, AHolderThatCrashedLeavesNoLockBehind) {
  fakes::TempDir dir;
  OtherHolder other(dir / "files.lock");
  ASSERT_TRUE(other.held());
  FlockFileLocks locks;
  ASSERT_FALSE(locks.Acquire(dir / "files.lock", 0ms).ok());
  // Waits for the child to be gone, so the attempt below can succeed without any waiting time.
  other.KillHard();
  auto held = locks.Acquire(dir / "files.lock", 0ms);
  EXPECT_TRUE(held.ok()) << held.description();
}

TEST(FileLocksTest, TheLockIsWaitedForUntilTheOtherLetsGo) {
  fakes::TempDir dir;
  OtherHolder other(dir / "files.lock");
  ASSERT_TRUE(other.held());
  FlockFileLocks locks;
  // The holder lets go while this one waits.
  std::thread letting_go([&other] {
    std::this_thread::sleep_for(100ms);
    other.LetGo();
  });
  auto held = locks.Acquire(dir / "files.lock", 10s);
  // Joined before the holder is destroyed, since LetGo writes the pid_ that the destructor reads.
  letting_go.join();
  EXPECT_TRUE(held.ok()) << held.description();
}

TEST(FileLocksTest, LocksNestWithinOneHolderAndExcludeOthersUntilTheOutermostLetsGo) {
  fakes::TempDir dir;
  FlockFileLocks locks;
  auto outer = locks.Acquire(dir / "files.lock", 0ms);
  ASSERT_TRUE(outer.ok());
  auto inner = locks.Acquire(dir / "files.lock", 0ms);
  ASSERT_TRUE(inner.ok()) << inner.description();
  // A second name of the same file is the same lock.
  auto alias = locks.Acquire(dir / "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/files.lock", 0ms);
  ASSERT_TRUE(alias.ok()) << alias.description();

  // Three holds were taken and two are given back here, which leaves the outer one in force.
  inner.value().reset();
  alias.value().reset();
  {
    OtherHolder other(dir / "files.lock");
    EXPECT_FALSE(other.held());  // the outer hold still counts
  }
  outer.value().reset();
  OtherHolder other(dir / "files.lock");
  EXPECT_TRUE(other.held());
}

TEST(FileLocksTest, ALockFileDeletedOrReplacedBetweenHoldsIsNotLockedInPlaceOfTheOneOnDisk) {
  // The lock file stays open between holds; another program may delete it
  // or put another file in its place meanwhile.
  struct Case {
    const char* how;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"deleted", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
      {"replaced",
       [](const std::string& path) {
         const std::string other = path + ".new";
         const int fd = ::open(other.c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ::close(fd);
         // The path now names a different file, while a descriptor opened earlier still refers to
         // the old one.
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fakes::TempDir dir;
    const std::string path = dir / "files.lock";
    FlockFileLocks locks;
    auto first = locks.Acquire(path, 0ms);
    ASSERT_TRUE(first.ok()) << first.description();
    first.value().reset();
    c.change(path);

    auto second = locks.Acquire(path, 0ms);
    ASSERT_TRUE(second.ok()) << second.description();
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << "the lock file is made anew";
    {
      // The child opens the path afresh. Had the second hold locked the old file instead, the
      // child would get the lock here.
      OtherHolder other(path);
      EXPECT_FALSE(other.held()) << "the file on disk is the one locked";
    }
    second.value().reset();
    OtherHolder other(path);
    EXPECT_TRUE(other.held());
  }
}

TEST(FileLocksTest, ALockFileReplacedWhileWaitingIsTakenOnceTheNewFileIsFree) {
  fakes::TempDir dir;
  const std::string path = dir / "files.lock";
  FlockFileLocks locks;
  // The result is a temporary, so the hold ends with this statement.
  ASSERT_TRUE(locks.Acquire(path, 0ms).ok());  // opened, and let go at once
  OtherHolder other(path);
  ASSERT_TRUE(other.held());
  // The holder keeps the old file; the path now names a new one, free.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // The other holder is never told to let go, so success shows that the wait moved on to the file
  // now at the path.
  auto held = locks.Acquire(path, 10s);
  ASSERT_TRUE(held.ok()) << held.description();
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
}

TEST(FileLocksTest, ALockFileInAMissingFolderIsNotFound) {
  fakes::TempDir dir;
  FlockFileLocks locks;
  // Acquire makes a missing lock file but not the folder it belongs in.
  auto refused = locks.Acquire(dir / "missing/files.lock", 0ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.kind(), FailureKind::kNotFound);
  EXPECT_THAT(refused.description(), HasSubstr("missing/files.lock"));
}

}  // namespace
}  // namespace qb
