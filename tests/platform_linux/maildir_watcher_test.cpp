#include "platform/linux/maildir_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <thread>

#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

class MaildirWatcherTest : public ::testing::Test {
 protected:
  MaildirWatcherTest() {
    for (const char* sub : {"tmp", "new", "cur"}) fs::create_directories(dir / sub);
  }

  // A delivery as MTAs do it: written in tmp/, then renamed into new/.
  void Deliver(const std::string& name) {
    ASSERT_TRUE(files::ReplaceAtomically(dir / ("tmp/" + name), "Subject: hi\r\n\r\nbody\r\n"));
    fs::rename(dir / ("tmp/" + name), dir / ("new/" + name));
  }

  // Whether the descriptor turns readable within a short wait.
  bool Readable(const MaildirWatcher& watcher, std::chrono::milliseconds wait = 2s) {
    pollfd p{watcher.fd(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
  }

  fakes::TempDir dir;
};

TEST_F(MaildirWatcherTest, ADeliveryIntoNewIsOneArrival) {
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(watcher.ok()) << watcher.description();
  EXPECT_FALSE(Readable(watcher.value(), 0ms));
  EXPECT_FALSE(watcher.value().Drain().value());

  Deliver("1700000000.M1P1.host");
  ASSERT_TRUE(Readable(watcher.value()));
  EXPECT_TRUE(watcher.value().Drain().value());
  // Everything waiting was taken.
  EXPECT_FALSE(watcher.value().Drain().value());
  EXPECT_FALSE(Readable(watcher.value(), 0ms));
}

TEST_F(MaildirWatcherTest, FilesCreatedOrMovedIntoCurAreArrivalsToo) {
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE(files::ReplaceAtomically(dir / "cur/1.M1P1.host:2,S", "x"));
  EXPECT_TRUE(watcher.value().Drain().value());
  Deliver("2.M2P2.host");
  ASSERT_TRUE(watcher.value().Drain().value());
  // A reader moving the message on from new/ to cur/.
  fs::rename(dir / "new/2.M2P2.host", dir / "cur/2.M2P2.host:2,");
  EXPECT_TRUE(watcher.value().Drain().value());
}

TEST_F(MaildirWatcherTest, WhatIsNoArrivalIsPassedOver) {
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE(files::ReplaceAtomically(dir / "tmp/3.M3P3.host", "being written"));
  fs::create_directory(dir / "new/folder");
  ASSERT_TRUE(files::ReplaceAtomically(dir / "cur/.hidden", "x"));
  fs::remove(dir / "cur/.hidden");
  EXPECT_FALSE(watcher.value().Drain().value());
}

TEST_F(MaildirWatcherTest, ABurstOfDeliveriesIsDrainedAsOne) {
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(watcher.ok());
  Deliver("first");
  std::thread deliverer([this] {
    for (int i = 0; i < 20; ++i) {
      Deliver("burst-" + std::to_string(i));
      std::this_thread::sleep_for(10ms);
    }
  });
  // The quiet time is far longer than the gaps between deliveries, so the
  // burst ends before the drain does.
  const auto burst = DrainBurst(watcher.value(), 1s, 60s);
  deliverer.join();
  ASSERT_TRUE(burst.ok());
  EXPECT_TRUE(burst.value());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "new"), fs::directory_iterator()), 21);
  EXPECT_FALSE(watcher.value().Drain().value());
  // Nothing waiting: no arrival, and no wait for the quiet time either.
  EXPECT_FALSE(DrainBurst(watcher.value(), 1h, 1h).value());
}

TEST_F(MaildirWatcherTest, AFolderThatIsNotAMaildirCannotBeWatched) {
  fs::remove(dir / "cur");
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_FALSE(watcher.ok());
  EXPECT_THAT(watcher.description(), HasSubstr(dir / "cur"));
  // A file where the folder must be is no Maildir either.
  ASSERT_TRUE(files::ReplaceAtomically(dir / "cur", "not a folder"));
  EXPECT_FALSE(MaildirWatcher::Open(dir.path()).ok());
  EXPECT_FALSE(MaildirWatcher::Open(dir / "missing").ok());
}

TEST_F(MaildirWatcherTest, ARemovedFolderIsReported) {
  auto watcher = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(watcher.ok());
  fs::remove_all(dir / "new");
  const auto drained = watcher.value().Drain();
  ASSERT_FALSE(drained.ok());
  EXPECT_THAT(drained.description(), HasSubstr(dir.path()));
}

TEST_F(MaildirWatcherTest, TheWatcherMovesWithItsDescriptor) {
  auto opened = MaildirWatcher::Open(dir.path());
  ASSERT_TRUE(opened.ok());
  MaildirWatcher watcher = std::move(opened).value();
  Deliver("moved");
  EXPECT_TRUE(watcher.Drain().value());
}

}  // namespace
}  // namespace qb
