// The record of challenges sent: its line form, the questions it answers,
// and the note that brackets every send.

#include "mail/challenge_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/parsed_files.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "tests/fakes/settled_file.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using std::chrono::days;
using std::chrono::hours;

LocalTime At(int y, unsigned m, unsigned d, int hour, int minute, int second) {
  return LocalTime{std::chrono::local_days{Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}}
                       .time_since_epoch()} +
         hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
}

class ChallengeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { w.SetUpAccount(); }
  std::string SendLog() const { return w.Home("Quellbox_Files/Sentlog.txt"); }
  std::string Note() const { return w.Home("Quellbox_Files/.Sentlog.txt.sending"); }
  // What the note holds; nothing when there is none.
  std::string NoteLeft() const { return files::ReadAll(Note()).ValueOr(std::string()); }
  void WriteSendLog(const std::string& text) { ASSERT_TRUE(files::ReplaceAtomically(SendLog(), text)); }
  // One challenge as the screening sends it: noted, then recorded.
  void Challenge(const std::string& address, const std::string& id) {
    ASSERT_TRUE(NoteChallengeBegun(w.ctx, address, id));
    ASSERT_TRUE(RecordChallengeSent(w.ctx));
  }
  FakeWorld w;
};

TEST(RecordTimeTest, WrittenAndReadBackToTheSecond) {
  const LocalTime t = At(2003, 3, 4, 7, 8, 9);
  EXPECT_EQ(FormatRecordTime(t), "2003-03-04T07:08:09");
  EXPECT_EQ(ParseRecordTime("2003-03-04T07:08:09"), t);
  for (const char* bad : {"", "2003-03-04", "2003-03-04T07:08:09Z", "2003-02-30T07:08:09", "2003-03-04T24:00:00",
                          "2003-03-04 07:08:09", "03/04/2003 7:08:09 AM"}) {
    EXPECT_FALSE(ParseRecordTime(bad).has_value()) << bad;
  }
}

TEST_F(ChallengeRecordTest, WithoutASendLogNothingWasChallenged) {
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A01").value());
  EXPECT_FALSE(LastChallengeTo(w.ctx, "bob@example.com").value().has_value());
  EXPECT_EQ(ChallengesSince(w.ctx, At(2000, 1, 1, 0, 0, 0)).value(), 0u);
}

TEST_F(ChallengeRecordTest, ReadsItsOwnLinesOlderAddressOnlyLinesAndHandEdits) {
  WriteSendLog(
      "old@example.com\r\n"                               // before times were recorded
      "bob@example.com\t2003-03-10T09:00:00\t0A01\r\n"
      "Bob@Example.com\t2003-03-13T18:30:00\t0A02\n"       // LF only, capitals
      "carol@example.org\tsome note of the user's\r\n"     // a hand edit
      "\r\n"
      "dave@example.net\t2003-03-14T08:00:00\t0A03");      // no final line end
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A01").value());
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A02").value());
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A03").value());
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A0").value());
  EXPECT_FALSE(ChallengedBefore(w.ctx, "").value());

  EXPECT_EQ(LastChallengeTo(w.ctx, "BOB@example.com").value(), At(2003, 3, 13, 18, 30, 0));
  EXPECT_FALSE(LastChallengeTo(w.ctx, "old@example.com").value().has_value());
  EXPECT_FALSE(LastChallengeTo(w.ctx, "carol@example.org").value().has_value());
  EXPECT_EQ(ChallengesSince(w.ctx, At(2003, 3, 13, 14, 5, 33)).value(), 2u);
  EXPECT_EQ(ChallengesSince(w.ctx, At(2003, 3, 14, 8, 0, 0)).value(), 1u);
  EXPECT_EQ(ChallengesSince(w.ctx, At(2003, 3, 14, 8, 0, 1)).value(), 0u);

  // The next line starts on a line of its own, and counts at once.
  Challenge("erin@example.com", "0A04");
  EXPECT_THAT(files::ReadAll(SendLog()).value(),
              ::testing::EndsWith("\t0A03\r\nerin@example.com\t2003-03-14T14:05:33\t0A04\r\n"));
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A04").value());
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A03").value());
}

TEST_F(ChallengeRecordTest, ChallengesOfThisProgramCountWithoutReadingTheLogAgain) {
  for (int i = 0; i < 3; ++i) {
    w.clock.Advance(hours{1});
    Challenge("bob@example.com", "0B0" + std::to_string(i));
  }
  EXPECT_EQ(LastChallengeTo(w.ctx, "bob@example.com").value(), At(2003, 3, 14, 17, 5, 33));
  EXPECT_EQ(ChallengesSince(w.ctx, At(2003, 3, 14, 15, 30, 0)).value(), 2u);

  // A line another program wrote is seen as well.
  ASSERT_TRUE(files::Append(SendLog(), "carol@example.org\t2003-03-14T18:00:00\t0C01\r\n", files::IfMissing::kFail));
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0C01").value());
  EXPECT_EQ(ChallengesSince(w.ctx, At(2003, 3, 14, 15, 30, 0)).value(), 3u);
}

TEST_F(ChallengeRecordTest, ANoteCountsOnlyOnceRecordedOrSettledAndIsEmptiedWhenForgotten) {
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "bob@example.com", "0A01"));
  EXPECT_EQ(files::ReadAll(Note()).value(), "bob@example.com\t2003-03-14T14:05:33\t0A01\r\n");
  ForgetChallengeBegun(w.ctx);
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A01").value());

  // A run killed between sending and recording leaves its note behind: the
  // next run takes the challenge as sent.
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "bob@example.com", "0A01"));
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A01").value());

  // Killed after recording, before removing the note: no second line.
  ASSERT_TRUE(files::Append(Note(), "bob@example.com\t2003-03-14T14:05:33\t0A01\r\n", files::IfMissing::kCreate));
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "carol@example.org", "0A02"));
  ASSERT_TRUE(RecordChallengeSent(w.ctx));
  EXPECT_EQ(files::ReadAll(SendLog()).value(),
            "bob@example.com\t2003-03-14T14:05:33\t0A01\r\ncarol@example.org\t2003-03-14T14:05:33\t0A02\r\n");

  // Killed while the note was being made: nothing was sent yet.
  ASSERT_TRUE(files::Append(Note(), "", files::IfMissing::kCreate));
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_EQ(files::SplitLines(files::ReadAll(SendLog()).value()).size(), 2u);
}

TEST_F(ChallengeRecordTest, ANoteChangedByAnotherProgramAfterThisOneWroteItIsRead) {
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "bob@example.com", "0A01"));
  // Another program put its own note in its place.
  const std::string carol = "carol@example.org\t2003-03-14T14:05:33\t0A02\r\n";
  ASSERT_TRUE(files::ReplaceAtomically(Note(), carol));
  ASSERT_TRUE(RecordChallengeSent(w.ctx));
  EXPECT_EQ(files::ReadAll(SendLog()).value(), carol);
  // Not this program's, it is not emptied as a batch ends: the next run
  // settles it, with no second line.
  EmptySettledChallengeNote(w.ctx);
  EXPECT_EQ(NoteLeft(), carol);
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_EQ(files::ReadAll(SendLog()).value(), carol);

  // A note deleted meanwhile (another program settled it) leaves nothing to move.
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "dave@example.net", "0A03"));
  ASSERT_TRUE(files::Remove(Note()));
  ASSERT_TRUE(RecordChallengeSent(w.ctx));
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A03").value());
}

// Within a batch the note keeps the lines it moved, so that a challenge
// cuts no file; a crash at any point counts each challenge once.
TEST_F(ChallengeRecordTest, ABatchsNoteKeepsItsRecordedLinesAndEachCountsOnce) {
  const std::string bob = "bob@example.com\t2003-03-14T14:05:33\t0A01\r\n";
  const std::string carol = "carol@example.org\t2003-03-14T14:05:33\t0A02\r\n";
  const std::string dave = "dave@example.net\t2003-03-14T14:05:33\t0A03\r\n";
  Challenge("bob@example.com", "0A01");
  Challenge("carol@example.org", "0A02");
  EXPECT_EQ(NoteLeft(), bob + carol);
  EXPECT_EQ(files::ReadAll(SendLog()).value(), bob + carol);

  // A run killed after noting the third challenge: a fresh program
  // settles the note, and only the third line is new to the log.
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "dave@example.net", "0A03"));
  w.ctx.SendingNote.reset();
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_EQ(files::ReadAll(SendLog()).value(), bob + carol + dave);
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A03").value());

  // A challenge not sent takes none of the earlier ones with it.
  Challenge("erin@example.com", "0A04");
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "frank@example.com", "0A05"));
  ForgetChallengeBegun(w.ctx);
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A05").value());
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A04").value());
  EXPECT_EQ(NoteLeft(), "");

  // As the batch ends the note is left empty.
  Challenge("gina@example.com", "0A06");
  EXPECT_NE(NoteLeft(), "");
  EmptySettledChallengeNote(w.ctx);
  EXPECT_EQ(NoteLeft(), "");
  EXPECT_EQ(files::SplitLines(files::ReadAll(SendLog()).value()).size(), 5u);
}

TEST_F(ChallengeRecordTest, ANoteThatGrewPastItsLimitIsEmptiedAsAChallengeIsRecorded) {
  const std::string line = "bob@example.com\t2003-03-14T14:05:33\t0B00000\r\n";
  const std::size_t lines_to_limit = (kSendingNoteLimit + line.size() - 1) / line.size();
  std::size_t largest = 0;
  for (std::size_t i = 1; i <= lines_to_limit; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "0B%05zu", i);
    Challenge("bob@example.com", id);
    const std::size_t held = NoteLeft().size();
    if (i < lines_to_limit) {
      ASSERT_EQ(held, i * line.size()) << i;
    } else {
      EXPECT_EQ(held, 0u);
    }
    largest = std::max(largest, held);
  }
  EXPECT_LT(largest, kSendingNoteLimit);
  EXPECT_EQ(files::SplitLines(files::ReadAll(SendLog()).value()).size(), lines_to_limit);
}

// A note changed under this program is not written to as it was known:
// what it holds is settled first.
TEST_F(ChallengeRecordTest, ANoteChangedBetweenTwoChallengesIsSettledBeforeTheNextLine) {
  Challenge("bob@example.com", "0A01");
  ASSERT_TRUE(
      files::Append(Note(), "carol@example.org\t2003-03-14T14:00:00\t0A02\r\n", files::IfMissing::kFail));
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "dave@example.net", "0A03"));
  EXPECT_EQ(NoteLeft(), "dave@example.net\t2003-03-14T14:05:33\t0A03\r\n");
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A02").value());
  ForgetChallengeBegun(w.ctx);
  EXPECT_EQ(files::SplitLines(files::ReadAll(SendLog()).value()).size(), 2u);
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A03").value());
}

TEST_F(ChallengeRecordTest, OnlyLinesOfTheSendLogsFormInANoteCountAsChallengesSent) {
  const std::string bob = "bob@example.com\t2003-03-14T14:00:00\t0A01\r\n";
  ASSERT_TRUE(files::Append(Note(),
                            "not a challenge\r\n" + bob +
                                "carol@example.org\r\n"                          // no time, no message
                                "dave@example.net\tyesterday\t0A03\r\n"          // no time
                                "erin@example.com\t2003-03-14T14:00:00\t\r\n" +  // no message
                                std::string(40, '\0'),                           // cut short
                            files::IfMissing::kCreate));
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_EQ(files::ReadAll(SendLog()).value(), bob);
  EXPECT_EQ(NoteLeft(), "");
}

TEST_F(ChallengeRecordTest, ALineThatCannotGoToTheSendLogLeavesTheNoteWhichStillCounts) {
  ASSERT_TRUE(files::CreateFolder(SendLog()));  // where the send log must go
  ASSERT_TRUE(NoteChallengeBegun(w.ctx, "bob@example.com", "0A01"));
  EXPECT_FALSE(RecordChallengeSent(w.ctx).ok());
  EXPECT_EQ(NoteLeft(), "bob@example.com\t2003-03-14T14:05:33\t0A01\r\n");

  ASSERT_EQ(::rmdir(SendLog().c_str()), 0);
  ASSERT_TRUE(SettleUnfinishedChallenge(w.ctx));
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A01").value());
  EXPECT_EQ(NoteLeft(), "");
}

TEST_F(ChallengeRecordTest, AnAddressWithALineBreakStaysOneLine) {
  Challenge("bob@example.com\r\n*.example.org\tx", "0A01");
  EXPECT_EQ(files::ReadAll(SendLog()).value(), "bob@example.com  *.example.org x\t2003-03-14T14:05:33\t0A01\r\n");
}

TEST_F(ChallengeRecordTest, AnUnreadableSendLogIsAFailureNotANo) {
  ASSERT_TRUE(files::CreateFolder(SendLog()));
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A01").ok());
  EXPECT_FALSE(LastChallengeTo(w.ctx, "bob@example.com").ok());
}

// Within a look the kept index stands for the send log; a line cut from it
// meanwhile cannot confirm a hit, which is then a failure (no challenge
// goes out), never a "no" that would challenge twice.
TEST_F(ChallengeRecordTest, AHitWhoseLineWasCutUnderTheKeptIndexIsAFailure) {
  const std::string first = "bob@example.com\t2003-03-10T09:00:00\t0A01\r\n";
  WriteSendLog(first + "carol@example.org\t2003-03-11T09:00:00\t0A02\r\n");
  ASSERT_TRUE(fakes::WaitSettled(SendLog()));
  ParsedFiles::Look look(w.ctx.FileIndexes);
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A02").value());
  std::ofstream(SendLog(), std::ios::binary | std::ios::trunc) << first;
  EXPECT_TRUE(ChallengedBefore(w.ctx, "0A01").value());
  EXPECT_EQ(LastChallengeTo(w.ctx, "bob@example.com").value(), At(2003, 3, 10, 9, 0, 0));
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A03").value());
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A02").ok());
  EXPECT_FALSE(LastChallengeTo(w.ctx, "carol@example.org").ok());
}

TEST_F(ChallengeRecordTest, NothingIsNotedWhereTheFilesLockCannotBeHad) {
  w.locks.held_elsewhere.insert(".quellbox-files.lock");
  const Status noted = NoteChallengeBegun(w.ctx, "bob@example.com", "0A01");
  ASSERT_FALSE(noted.ok());
  EXPECT_EQ(noted.kind(), FailureKind::kTemporary);
  EXPECT_FALSE(files::Exists(Note()));
}

TEST(ChallengeRecordWithoutFilesTest, WithoutAUserFilesFolderThereIsNothingToRecord) {
  FakeWorld w;  // not set up
  EXPECT_TRUE(NoteChallengeBegun(w.ctx, "bob@example.com", "0A01"));
  EXPECT_TRUE(RecordChallengeSent(w.ctx));
  EXPECT_FALSE(ChallengedBefore(w.ctx, "0A01").value());
}

}  // namespace
}  // namespace qb
