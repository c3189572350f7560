// Two programs changing one list: the files lock keeps every change whole,
// and lines appended to a list saved without a final line end stay apart.
// The other program is a child process working on the same files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "context/user_files_lock.h"
#include "lists/list_editing.h"
#include "lists/sender_lists.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "tests/screening/screening_test_support.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using fakes::FakeWorld;
using ::testing::HasSubstr;

// A failed read gives "<missing>", so an absent file does not look like an empty one.
std::string Read(const std::string& path) { return files::ReadAll(path).ValueOr("<missing>"); }

// Runs `work` in a child process (a second program on the same files) and
// waits for it.
class OtherProgram {
 public:
  template <typename Work>
  explicit OtherProgram(Work work) {
    // The child works on a copy of this process's memory, so what it changes in w stays there;
    // only files and descriptors opened before the fork connect the two.
    pid_ = ::fork();
    if (pid_ == 0) {
      // Objects local to the work, such as a held lock, are destroyed when it returns. The _exit
      // that follows ends the child without running the rest of the test or the destructors it
      // inherited.
      work();
      ::_exit(0);
    }
  }
  ~OtherProgram() { Wait(); }
  // A copy would hold the same pid and wait for a child that had already been collected.
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  // May be called more than once: the pid is reset to -1, so the destructor does nothing after an
  // explicit Wait. The test for a positive pid also covers a failed fork, since waitpid with -1
  // would wait for any child.
  void Wait() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class ConcurrentEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.SetUpAccount();
    // The list starts with editor0, the first entry that the rewriting test's child removes.
    testing_support::WriteList(w, white(), "WHITE LIST CREATED.", {"editor0@example.com"});
  }
  const std::string& white() const { return w.ctx.Settings.white_list_file; }
  FakeWorld w;
};

TEST_F(ConcurrentEditsTest, AnEditWaitsForAnotherProgramsChangeThenMakesItsOwn) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  OtherProgram other([&] {
    FlockFileLocks locks;
    // The lock is taken before the byte is written, so the parent cannot start its edit too early.
    // It is held until the lambda returns, which is after the append.
    auto held = locks.Acquire(files::JoinPath(w.ctx.Settings.user_files_folder, kFilesLockName), 0ms);
    (void)!::write(ready[1], "x", 1);
    ::usleep(300'000);
    // Its change, made under the lock, is kept.
    (void)!files::Append(white(), "other@example.com\r\n", files::IfMissing::kFail).ok();
  });
  char byte;
  // Blocks until the child reports in, so the clock starts after the child's attempt to take the
  // lock.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(ListMgr(w.ctx).AddToList("carol@example.org", ListKind::kWhite, AddMode::kAdd));
  // The child sleeps 300 ms after its signal; asking for only 250 leaves room for the time between
  // that byte and the start of the clock.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  other.Wait();
  // The order matters as well as the content: the other program's entry comes before carol's only
  // if this edit waited for it.
  EXPECT_THAT(testing_support::ListEntries(white()),
              ::testing::ElementsAre("editor0@example.com", "other@example.com", "carol@example.org"));
}

// Goes through four edits, adding and removing by hand and listing the sender as white and as
// black, with the lock marked as held elsewhere.
TEST_F(ConcurrentEditsTest, ALockNotToBeHadMakesNoChangeAndSaysWhy) {
  w.locks.held_elsewhere.insert(std::string(kFilesLockName));
  const std::string before = Read(white());
  EXPECT_FALSE(ListMgr(w.ctx).AddToList("carol@example.org", ListKind::kWhite, AddMode::kAdd));
  // No result is checked here; the unchanged file below shows that the removal did not happen.
  RemoveFromList(w.ctx, "editor0@example.com", "white");
  w.ctx.SenderAddress = "dave@example.net";
  EXPECT_FALSE(AddSenderToWhiteList(w.ctx).ok());
  EXPECT_FALSE(AddSenderToBlackList(w.ctx).ok());
  EXPECT_EQ(Read(white()), before);
  // The black list did not exist before, so a refused edit must not leave even an empty file
  // behind.
  EXPECT_FALSE(files::Exists(w.ctx.Settings.black_list_file));
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr(" |## ERROR Accessing White List file.The file "));
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr("locked by another Quellbox program"));
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr(" |## ERROR Accessing Blacklist file."));
}

TEST_F(ConcurrentEditsTest, RewritesByAnotherProgramLoseNoneOfTheRunsAppends) {
  constexpr int kSenders = 300;
  // The other program removes and adds entries over and over, each a
  // rewrite or an append of the whole list, while this one appends.
  OtherProgram other([&] {
    // Each round adds the next editor before removing the last: round 1 adds editor1 and removes
    // editor0, round 2 adds editor2 and removes editor1. After round 150 only editor150 is left of
    // them.
    for (int k = 1; k <= 150; ++k) {
      ListMgr(w.ctx).AddToList("editor" + std::to_string(k) + "@example.com", ListKind::kWhite, AddMode::kAdd);
      RemoveFromList(w.ctx, "editor" + std::to_string(k - 1) + "@example.com", "white");
    }
  });
  for (int i = 0; i < kSenders; ++i) {
    w.ctx.SenderAddress = "sender" + std::to_string(i) + "@example.net";
    ASSERT_TRUE(AddSenderToWhiteList(w.ctx));
  }
  other.Wait();

  const std::vector<std::string> entries = testing_support::ListEntries(white());
  for (int i = 0; i < kSenders; ++i) {
    const std::string sender = "sender" + std::to_string(i) + "@example.net";
    // Exactly one, so that an append lost to a rewrite and an entry written twice both fail.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), sender), 1) << sender;
  }
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "editor150@example.com"), 1);
  // 300 senders and the one remaining editor make 301 entries; a larger count would mean that a
  // removed editor came back or a line was broken in two.
  EXPECT_EQ(entries.size(), kSenders + 1u) << ::testing::PrintToString(entries);
}

TEST_F(ConcurrentEditsTest, AListSavedWithoutAFinalLineEndGetsTheSenderOnALineOfItsOwn) {
  ASSERT_TRUE(files::ReplaceAtomically(white(), "bob@example.org"));  // as an editor may save it
  w.ctx.SenderAddress = "carol@example.net";
  ASSERT_TRUE(AddSenderToWhiteList(w.ctx));
  EXPECT_EQ(Read(white()), "bob@example.org\r\ncarol@example.net\r\n");
  for (const char* sender : {"bob@example.org", "carol@example.net"}) {
    // Both are looked up again, the old last entry as well as the new one, because a joined line
    // would lose the two together.
    w.ctx.SenderAddress = sender;
    EXPECT_TRUE(CheckWhiteList(w.ctx).value()) << sender;
  }
  ASSERT_TRUE(files::ReplaceAtomically(w.ctx.Settings.black_list_file, "*.spam.example"));
  w.ctx.SenderAddress = "eve@example.com";
  ASSERT_TRUE(AddSenderToBlackList(w.ctx));
  // By now the list ends with a line end, so this second add must not put in another; the exact
  // text below would show a blank line.
  EXPECT_TRUE(ListMgr(w.ctx).AddToList("mallory@example.com", ListKind::kBlack, AddMode::kAdd));
  EXPECT_EQ(Read(w.ctx.Settings.black_list_file), "*.spam.example\r\neve@example.com\r\nmallory@example.com\r\n");
}

}  // namespace
}  // namespace qb
