// The send log read back as the record of when challenges went out.
#include "mail/challenge_history.h"

#include <gtest/gtest.h>

#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using std::chrono::hours;

std::string SendLogPath(const FakeWorld& w) { return files::JoinPath(w.ctx.Settings.user_files_folder, "Sentlog.txt"); }

TEST(ChallengeHistoryTest, TheTimeFormIsReadBackAndNothingElseIs) {
  FakeWorld w;
  const LocalTime now = w.clock.Now();
  EXPECT_EQ(ParseRecordTime(FormatRecordTime(now)), now);
  EXPECT_EQ(FormatRecordTime(now), "2003-03-14T14:05:33");
  // February 30 and hour 24 have the right shape but name no real time. The last entry is 19
  // characters long, just like a good one, so checking the length would not be enough.
  for (const char* bad : {"", "2003-03-14", "2003-02-30T10:00:00", "2003-03-14T24:00:00", "2003-03-14 10:00:00",
                          "2003-03-14T10:00:0x", "20030314T100000xxxx"}) {
    EXPECT_FALSE(ParseRecordTime(bad)) << bad;
  }
}

TEST(ChallengeHistoryTest, LinesOfEveryVersionAreReadAndTheLatestTimeCounts) {
  FakeWorld w;
  w.SetUpAccount();
  const LocalTime now = w.clock.Now();
  ASSERT_TRUE(files::ReplaceAtomically(
      SendLogPath(w), "bob@example.com\r\n"  // an earlier version's line: no time
                      "Bob@Example.com\t" + FormatRecordTime(now - hours{50}) + "\r\n" +
                      "carol@example.org\t" + FormatRecordTime(now - hours{2}) + "\t00000000A1B2C3D4\r\n" +
                      "bob@example.com\t" + FormatRecordTime(now - hours{30}) + "\n" +  // a Linux editor's line end
                      "dave@example.net\tnot a time\r\n"));
  // Addresses match without regard to case, so bob has three lines here. The one without a time is
  // passed over, and 30 hours ago is later than 50.
  EXPECT_EQ(LastChallengeTo(w.ctx, "BOB@example.com").value(), now - hours{30});
  EXPECT_EQ(LastChallengeTo(w.ctx, "carol@example.org").value(), now - hours{2});
  // A time that cannot be read gives the same answer as an address not listed: success with no
  // value.
  EXPECT_EQ(LastChallengeTo(w.ctx, "dave@example.net").value(), std::nullopt);
  EXPECT_EQ(LastChallengeTo(w.ctx, "erin@example.net").value(), std::nullopt);
  // Carol's 2 hours fall within 24; bob's 30 join them within 48, while his 50 stay outside. Lines
  // without a time are not counted.
  EXPECT_EQ(ChallengesSince(w.ctx, now - hours{24}).value(), 1u);
  EXPECT_EQ(ChallengesSince(w.ctx, now - hours{48}).value(), 2u);
}

TEST(ChallengeHistoryTest, NoSendLogIsNoChallengeAndAnUnreadableOneIsAFailure) {
  FakeWorld w;
  w.SetUpAccount();
  EXPECT_EQ(ChallengesSince(w.ctx, w.clock.Now() - hours{24}).value(), 0u);
  // A folder at the log's path makes reading fail, which must not pass for zero challenges sent.
  ASSERT_TRUE(files::CreateFolder(SendLogPath(w)));
  EXPECT_FALSE(LastChallengeTo(w.ctx, "bob@example.com").ok());
  EXPECT_FALSE(ChallengesSince(w.ctx, w.clock.Now()).ok());
}

}  // namespace
}  // namespace qb
