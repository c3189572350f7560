#include "logs/activity_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "logs/log_buffer.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/logs/log_test_support.h"
#include "tests/support/test_names.h"

namespace qb {
namespace {

using logtest::LogTest;
using logtest::ModeOf;
using logtest::Read;
using logtest::SetModified;
using logtest::Ymd;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kBatch = "==|03/14/2003 14:05:33 |++ Checking White List for bob@example.com\r\n";

std::string Header(const std::string& day) {
  return day + "\r\n============================\r\n==|" + day +
         " 14:05:33 |== NEW LOG CREATED. \r\n============================\r\n";
}

class ActivityLogTest : public LogTest {
 protected:
  const std::string& log() const { return w.ctx.Settings.activity_log_file; }
};

TEST_F(ActivityLogTest, TheFirstFlushEverMakesTheFolderAndTheLogWithoutARuleAfterTheBatch) {
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  LogData(w.ctx, kBatch);
  EXPECT_EQ(ModeOf(w.ctx.Settings.logs_folder), 0700u);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch);
  EXPECT_EQ(ModeOf(log()), 0600u);
  EXPECT_EQ(NewLogHeader(w.ctx), Header("03/14/2003"));
  EXPECT_FALSE(files::Exists(w.ctx.Settings.process_log_file));  // only a recycle looks after the process log
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ActivityLogTest, LaterFlushesOfTheDayAppend) {
  LogData(w.ctx, kBatch);
  w.clock.Advance(std::chrono::hours{9});  // 23:05
  LogData(w.ctx, "second\r\n");
  LogData(w.ctx, "");
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch + "second\r\n");
  // Blanks around the date are allowed.
  Write(log(), "  03/14/2003 \r\n");
  LogData(w.ctx, "third\r\n");
  EXPECT_EQ(Read(log()), "  03/14/2003 \r\nthird\r\n");
}

struct ArchiveRow {
  std::string name;
  Date created;
  Date today;
  const char* archive;
};
void PrintTo(const ArchiveRow& row, std::ostream* out) { *out << row.name; }

class ActivityLogArchiveTest : public ActivityLogTest, public ::testing::WithParamInterface<ArchiveRow> {};

TEST_P(ActivityLogArchiveTest, TheFirstFlushOfAnotherDayArchivesTheOldLog) {
  const ArchiveRow& c = GetParam();
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  ASSERT_TRUE(files::CreateFolder(w.ctx.Settings.logs_folder));
  SetToday(c.created);
  LogData(w.ctx, kBatch);
  const std::string old = Read(log());
  SetToday(c.today);
  LogData(w.ctx, "new batch\r\n");
  EXPECT_EQ(Read(InLogs(c.archive)), old) << c.archive;
  EXPECT_EQ(Read(log()), NewLogHeader(w.ctx) + "new batch\r\n============================\r\n") << c.archive;
  EXPECT_EQ(LogFileOfDay(w.ctx, c.created, c.today), InLogs(c.archive));
  // The process log was looked after.
  EXPECT_TRUE(files::Exists(w.ctx.Settings.process_log_file));
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Days, ActivityLogArchiveTest,
    ::testing::Values(ArchiveRow{"next day", Ymd(2003, 4, 13), Ymd(2003, 4, 14), "4-13-2003-log.txt"},
                      ArchiveRow{"same day of the month", Ymd(2003, 3, 14), Ymd(2003, 4, 14),
                                 "3-14-2003-log.txt"},
                      ArchiveRow{"no leading zeros", Ymd(2004, 1, 5), Ymd(2004, 1, 6), "1-5-2004-log.txt"},
                      ArchiveRow{"new year", Ymd(2003, 12, 31), Ymd(2004, 1, 1), "12-31-2003-log.txt"}),
    testing_support::NamedByRow{});

TEST_F(ActivityLogTest, AnEmptyBatchOnANewDayStillStartsANewLog) {
  Write(log(), Header("03/13/2003"));
  LogData(w.ctx, "");
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));
  EXPECT_EQ(Read(log()), Header("03/14/2003") + "============================\r\n");
}

TEST_F(ActivityLogTest, ATakenArchiveNameGetsTheFirstFreeNumber) {
  Write(InLogs("3-13-2003-log.txt"), "first\r\n");
  Write(InLogs("3-13-2003-1-log.txt"), "second\r\n");
  Write(log(), Header("03/13/2003") + "third\r\n");
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), "first\r\n");
  EXPECT_EQ(Read(InLogs("3-13-2003-1-log.txt")), "second\r\n");
  EXPECT_EQ(Read(InLogs("3-13-2003-2-log.txt")), Header("03/13/2003") + "third\r\n");
  EXPECT_EQ(FreeArchiveName(w.ctx.Settings.logs_folder, Ymd(2003, 3, 13), "log.txt"),
            InLogs("3-13-2003-3-log.txt"));
}

TEST_F(ActivityLogTest, WithoutADateInTheFirstLineTheDayOfTheLastChangeCounts) {
  Write(log(), "my own notes\r\n");
  SetModified(log(), Ymd(2003, 3, 14));
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), std::string("my own notes\r\n") + kBatch);

  SetModified(log(), Ymd(2003, 3, 10));
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(InLogs("3-10-2003-log.txt")), std::string("my own notes\r\n") + kBatch);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch + "============================\r\n");

  Write(log(), "");
  SetModified(log(), Ymd(2003, 3, 14));
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), kBatch);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ActivityLogTest, ALogThatCannotBeReadIsLeftAlone) {
  ASSERT_TRUE(files::CreateFolder(log()));
  LogData(w.ctx, kBatch);
  EXPECT_TRUE(files::IsFolder(log()));
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ActivityLogTest, ALogThatCannotBeCreatedIsReported) {
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  Write(w.ctx.Settings.logs_folder, "a file where the logs folder must go");
  LogData(w.ctx, kBatch);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("LogData 1: An error occurred while attempting to create the log file. Cannot "));
  EXPECT_EQ(w.message_boxes.shown[0].title, "Quellbox");
  EXPECT_EQ(w.message_boxes.shown[0].buttons, MessageButtons::kOk);
}

TEST_F(ActivityLogTest, AnOldLogThatCannotBeMovedStaysCurrent) {
  Write(log(), Header("03/13/2003"));
  const std::string log_name = w.ctx.Settings.activity_log_name;
  w.ctx.Settings.activity_log_name = std::string(250, 'x') + ".txt";  // the archive name is too long
  LogData(w.ctx, kBatch);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("LogData 2: An error occurred while attempting to create the log file. Cannot move "));
  EXPECT_EQ(Read(log()), Header("03/13/2003"));
  EXPECT_FALSE(files::Exists(w.ctx.Settings.process_log_file));

  // The next flush tries again.
  w.ctx.Settings.activity_log_name = log_name;
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));
  EXPECT_EQ(w.message_boxes.shown.size(), 1u);
}

TEST_F(ActivityLogTest, ANewLogThatCannotBeWrittenIsReportedAndTheProcessLogStillLookedAfter) {
  Write(log(), Header("03/13/2003"));
  const std::string big_batch(8000, 'x');
  {
    fakes::FileSizeLimit full_disk(4096);
    LogData(w.ctx, big_batch);
  }
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("An error ocurred while attempting to recycle the log file. Cannot write "));
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));
  EXPECT_FALSE(files::Exists(log()));
  EXPECT_TRUE(files::Exists(w.ctx.Settings.process_log_file));

  // The next flush starts the day's log afresh.
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch);
}

TEST_F(ActivityLogTest, LogFileOfDay) {
  EXPECT_EQ(LogFileOfDay(w.ctx, Ymd(2003, 3, 14), Ymd(2003, 3, 14)), w.ctx.Settings.activity_log_file);
  EXPECT_EQ(LogFileOfDay(w.ctx, Ymd(2003, 3, 4), Ymd(2003, 3, 14)), InLogs("3-4-2003-log.txt"));
}

TEST_F(ActivityLogTest, LogLinesCarryTheGeneralDate) {
  LogText(w.ctx, " |#+ Added bob@example.com to Black List.");
  LogRule(w.ctx);
  EXPECT_EQ(w.ctx.LogBuffer,
            "==|03/14/2003 14:05:33 |#+ Added bob@example.com to Black List.\r\n============================\r\n");
}

TEST_F(ActivityLogTest, TextFromOutsideCannotMakeUpEntriesOfItsOwn) {
  // A subject decoded from "=?UTF-8?Q?hi=0A=3D=3D|...?=" holds a line break.
  LogText(w.ctx, " |++ NDR left in Inbox. Subject: hi\n==|03/14/2003 14:05:33 |++ bob@example.com is on White List.\r\n");
  EXPECT_EQ(w.ctx.LogBuffer,
            "==|03/14/2003 14:05:33 |++ NDR left in Inbox. Subject: hi ==|03/14/2003 14:05:33 |++ bob@example.com is "
            "on White List.  \r\n");
}

}  // namespace
}  // namespace qb
