/*
 * Runs fetch commands as real processes against a temporary maildir and checks what one
 * Synchronise does and in which order. The rescan callback and the end-event listener both append
 * to one list, steps, so its content is the order of events. A good or a failed fetch alike must
 * be followed by one rescan and then one end event. The returned Status carries the first thing
 * that went wrong, worded for the user.
 */
#include "platform/linux/fetch_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/system.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records the order of the steps of one Send/Receive.
class FetchSyncTest : public ::testing::Test {
 protected:
  // The fetch command moves its message between these directories and the rescan iterates new/, so
  // they must exist before either runs.
  FetchSyncTest() {
    for (const char* sub : {"tmp", "new", "cur"}) std::filesystem::create_directories(maildir / sub);
  }

  // Counts the entries of new/ at the moment it is called, so the recorded step also shows whether
  // the fetch had already delivered. The given result is returned on each call, which lets a test
  // make the rescan fail.
  FetchSyncObject::Rescan RecordingRescan(Status result = {}) {
    return [this, result] {
      steps.push_back("rescan, messages in new/: " + std::to_string(std::distance(
                                                          std::filesystem::directory_iterator(maildir / "new"),
                                                          std::filesystem::directory_iterator())));
      return result;
    };
  }

  // The handler captures the fixture and appends to its steps; the tests keep the returned
  // Subscription in a local across the Synchronise call.
  Subscription Listen(FetchSyncObject& sync) {
    return sync.SyncEnd().Connect([this] {
      steps.push_back("SyncEnd");
      return Status();
    });
  }

  fakes::TempDir maildir;
  SystemProcessLauncher launcher;
  std::vector<std::string> steps;
};

TEST_F(FetchSyncTest, FetchesThenRescansThenRaisesTheEndEvent) {
  // A fetcher that delivers one message the way a real one does.
  const std::string deliver = "printf 'Subject: fetched\\r\\n\\r\\nhi\\r\\n' > '" + maildir / "tmp/1.M1.host" +
                              "' && mv '" + maildir / "tmp/1.M1.host" + "' '" + maildir / "new/1.M1.host" + "'";
  // The message is written in tmp/ and then moved, so it appears in new/ complete. A rescan run
  // before the command had ended could count 0 instead of 1.
  FetchSyncObject sync(launcher, {"sh", "-c", deliver}, 30s, RecordingRescan());
  const Subscription listening = Listen(sync);
  ASSERT_TRUE(sync.Synchronise());
  EXPECT_THAT(steps, ElementsAre("rescan, messages in new/: 1", "SyncEnd"));
}

TEST_F(FetchSyncTest, WithoutAFetchCommandItOnlyRescans) {
  FetchSyncObject sync(launcher, {}, 30s, RecordingRescan());
  const Subscription listening = Listen(sync);
  ASSERT_TRUE(sync.Synchronise());
  // A second run on the same object repeats both steps, so nothing is used up by the first.
  ASSERT_TRUE(sync.Synchronise());
  EXPECT_THAT(steps, ElementsAre("rescan, messages in new/: 0", "SyncEnd", "rescan, messages in new/: 0", "SyncEnd"));
}

TEST_F(FetchSyncTest, AFailedFetchIsReportedAndTheMailAlreadyThereIsStillScreened) {
  struct Case {
    std::vector<std::string> command;
    std::chrono::milliseconds limit;
    std::string description;
  };
  // The reason ends with the last line of output when there is one: the first command prints two
  // lines and only the error is quoted, while the second prints none and the text stops at the
  // exit code. The 300ms limit is reported as 0.3 seconds.
  const Case cases[] = {
      {{"sh", "-c", "echo 'Connecting to imap.example.com'; echo 'IMAP error: login failed' >&2; exit 1"},
       30s,
       "Fetching mail failed: sh ended with exit code 1: IMAP error: login failed"},
      {{"sh", "-c", "exit 3"}, 30s, "Fetching mail failed: sh ended with exit code 3"},
      {{"sleep", "30"}, 300ms, "Fetching mail failed: sleep did not finish within 0.3 seconds and was stopped"},
      {{"/no/such/fetcher", "inbox"}, 30s, "Fetching mail failed: Cannot start /no/such/fetcher: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The list belongs to the fixture, not to the case, so the steps of the case before must go.
    steps.clear();
    FetchSyncObject sync(launcher, c.command, c.limit, RecordingRescan());
    const Subscription listening = Listen(sync);
    const Status done = sync.Synchronise();
    ASSERT_FALSE(done.ok()) << c.description;
    EXPECT_EQ(done.description(), c.description);
    EXPECT_THAT(steps, ElementsAre("rescan, messages in new/: 0", "SyncEnd")) << c.description;
  }
}

TEST_F(FetchSyncTest, AFailedRescanIsReportedAfterAGoodFetch) {
  FetchSyncObject sync(launcher, {"true"}, 30s, RecordingRescan(Fail("Cannot read the Inbox")));
  const Subscription listening = Listen(sync);
  // The rescan's own description comes back without the "Fetching mail failed" prefix, and the end
  // event is still raised.
  EXPECT_EQ(sync.Synchronise().description(), "Cannot read the Inbox");
  EXPECT_THAT(steps, ElementsAre("rescan, messages in new/: 0", "SyncEnd"));
}

TEST(RunFetchCommandTest, TheLastLineIsMadeFitForALogLine) {
  SystemProcessLauncher launcher;
  // The empty last line is skipped and the CR dropped; the tab and the escape byte each become a
  // blank, which leaves "[31m" as harmless text.
  const Status failed = RunFetchCommand(launcher, {"sh", "-c", "printf 'first\\nlast\\tline\\033[31m\\r\\n\\n'; exit 1"}, 30s);
  EXPECT_EQ(failed.description(), "Fetching mail failed: sh ended with exit code 1: last line [31m");
}

}  // namespace
}  // namespace qb
