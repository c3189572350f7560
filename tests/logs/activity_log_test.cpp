/*
 * Checks how text reaches the activity log, which holds one day at a time. LogData writes a batch
 * at once, while LogText and LogRule gather text in LogBuffer for WritePendingLog, FlushLogBuffer
 * or ChangeThenWritePendingLog. A write first settles which day the existing log belongs to;
 * another day's log moves to a dated archive and a new one starts with a header. The tests set the
 * fake clock and the file on disk, write, then compare file contents and the message boxes shown.
 */
#include "logs/activity_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

// 68 bytes with its line end, so a size limit 20 bytes above the current log lets in only part of
// it.
constexpr const char* kBatch = "==|03/14/2003 14:05:33 |++ Checking White List for bob@example.com\r\n";

// The first line alone gives the log its date. The time 14:05:33 is fixed here, so the text
// matches only logs started while the fake clock stands at that time.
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
  // An empty batch on the log's own day adds nothing, not even a line end.
  LogData(w.ctx, "");
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch + "second\r\n");
  // Blanks around the date are allowed.
  Write(log(), "  03/14/2003 \r\n");
  // The log is now this one line. Its date still reads as today, so the batch is appended without
  // archiving or a second header.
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
  // The clock still stands on c.today, so the header matches the new log's. The closing rule is
  // there because this log replaced an archived one; a log made where none existed gets none.
  EXPECT_EQ(Read(log()), NewLogHeader(w.ctx) + "new batch\r\n============================\r\n") << c.archive;
  EXPECT_EQ(LogFileOfDay(w.ctx, c.created, c.today), InLogs(c.archive));
  // The process log was looked after.
  EXPECT_TRUE(files::Exists(w.ctx.Settings.process_log_file));
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

// Month and day carry no leading zeros, as in 1-5-2004. The second row keeps the day number at 14
// and changes the month, which a comparison of day numbers alone would take for the same day.
INSTANTIATE_TEST_SUITE_P(
    Days, ActivityLogArchiveTest,
    ::testing::Values(ArchiveRow{"next day", Ymd(2003, 4, 13), Ymd(2003, 4, 14), "4-13-2003-log.txt"},
                      ArchiveRow{"same day of the month", Ymd(2003, 3, 14), Ymd(2003, 4, 14),
                                 "3-14-2003-log.txt"},
                      ArchiveRow{"no leading zeros", Ymd(2004, 1, 5), Ymd(2004, 1, 6), "1-5-2004-log.txt"},
                      ArchiveRow{"new year", Ymd(2003, 12, 31), Ymd(2004, 1, 1), "12-31-2003-log.txt"}),
    testing_support::NamedByRow{});

// The day change is acted on even with nothing to write: the old log is archived, and the new one
// holds its header and closing rule with no text between.
TEST_F(ActivityLogTest, AnEmptyBatchOnANewDayStillStartsANewLog) {
  Write(log(), Header("03/13/2003"));
  LogData(w.ctx, "");
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));
  EXPECT_EQ(Read(log()), Header("03/14/2003") + "============================\r\n");
}

// Numbers go between the date and the log name, from 1 up. With the plain name and 1 taken, the
// log becomes number 2, the earlier archives stay as they were, and the next free name is number
// 3.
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

  // The append above renewed the modification time, so it is set back again. The log's day is now
  // March 10, and the notes and first batch move to that day's archive together.
  SetModified(log(), Ymd(2003, 3, 10));
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(InLogs("3-10-2003-log.txt")), std::string("my own notes\r\n") + kBatch);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch + "============================\r\n");

  // An empty log has no date either. Changed today, it stays current and takes the batch without a
  // header, unlike a missing log.
  Write(log(), "");
  SetModified(log(), Ymd(2003, 3, 14));
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), kBatch);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ActivityLogTest, ALogThatCannotBeReadIsLeftAlone) {
  // A folder at the log's path exists but cannot be read as a file. The flush must neither move it
  // to an archive name nor show a box.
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
  // The archive name puts the date before this setting: "3-13-2003-" adds 10 bytes to 254, past
  // the 255 that Linux file systems commonly allow. The log's own path is a separate setting and
  // stays valid.
  w.ctx.Settings.activity_log_name = std::string(250, 'x') + ".txt";  // the archive name is too long
  LogData(w.ctx, kBatch);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("LogData 2: An error occurred while attempting to create the log file. Cannot move "));
  // The unwritten batch does not go into yesterday's log either, and with no recycle done the
  // process log is not created.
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
  // Larger than the 4096-byte limit below, so the write fails when the old log has already been
  // moved away.
  const std::string big_batch(8000, 'x');
  {
    fakes::FileSizeLimit full_disk(4096);
    LogData(w.ctx, big_batch);
  }
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("An error ocurred while attempting to recycle the log file. Cannot write "));
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));
  // No partial log is left behind. A leftover header would pass for today's log, and the next
  // flush would append to it.
  EXPECT_FALSE(files::Exists(log()));
  EXPECT_TRUE(files::Exists(w.ctx.Settings.process_log_file));

  // The next flush starts the day's log afresh.
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + kBatch);
}

TEST_F(ActivityLogTest, AnAppendThatFailsIsReportedOnceInARunAndLeavesTheLogWhole) {
  LogData(w.ctx, kBatch);
  const std::string before = Read(log());
  w.ctx.ThisRun = RunNotes{};
  // A box waits for the user, and the files lock held meanwhile would keep others who need it
  // waiting.
  w.message_boxes.on_show = [this](const MessageBoxRequest&) {
    EXPECT_FALSE(w.locks.Held(".quellbox-files.lock")) << "a box shown with the files lock held";
  };
  {
    // Leaves room for 20 bytes of the 68-byte batch, so a write can stop midway; whatever went in
    // must be gone again for the log to equal `before`.
    fakes::FileSizeLimit full_disk(before.size() + 20);
    LogData(w.ctx, kBatch);
    LogData(w.ctx, kBatch);
  }
  // Two failed appends give one box, since the first is noted in ThisRun. Resetting ThisRun stands
  // for a new run.
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text,
              StartsWith("LogData 3: An error occurred while attempting to write the log file. Cannot write "));
  EXPECT_EQ(Read(log()), before);
  // The next run reports again.
  w.ctx.ThisRun = RunNotes{};
  {
    fakes::FileSizeLimit full_disk(before.size() + 20);
    LogData(w.ctx, kBatch);
  }
  EXPECT_EQ(w.message_boxes.shown.size(), 2u);
}

// The change runs first and the pending text is written in the same hold of the files lock, so no
// other holder gets in between. The change's own status is returned; a failed log write is told by
// a box.
TEST_F(ActivityLogTest, AChangeAndThePendingTextShareOneHoldAndAFailedWriteIsShownAfterIt) {
  LogData(w.ctx, kBatch);
  const std::string before = Read(log());
  w.ctx.ThisRun = RunNotes{};
  w.message_boxes.on_show = [this](const MessageBoxRequest&) {
    EXPECT_FALSE(w.locks.Held(".quellbox-files.lock")) << "a box shown with the files lock held";
  };
  bool held_during_change = false;
  w.ctx.LogBuffer = kBatch;
  {
    fakes::FileSizeLimit full_disk(before.size() + 20);
    const Status changed = ChangeThenWritePendingLog(w.ctx, [&] {
      held_during_change = w.locks.Held(".quellbox-files.lock");
      // A failed change does not stop the log write, which is still tried and leads to the LogData
      // 3 box below.
      return Status(Fail("the change failed"));
    });
    EXPECT_EQ(changed.description(), "the change failed");
  }
  EXPECT_TRUE(held_during_change);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text, StartsWith("LogData 3: "));
  EXPECT_EQ(Read(log()), before);
  EXPECT_EQ(w.ctx.LogBuffer, kBatch) << "text not written stays pending";

  // With room again the pending text follows the change.
  EXPECT_TRUE(ChangeThenWritePendingLog(w.ctx, [] { return Status(); }).ok());
  EXPECT_EQ(Read(log()), before + kBatch);
  EXPECT_THAT(w.ctx.LogBuffer, IsEmpty());
}

TEST_F(ActivityLogTest, ABatchStartsOnALineOfItsOwn) {
  // The log lacks its last line end, so one is added before the batch; otherwise the first entry
  // would run on from the words already there.
  Write(log(), Header("03/14/2003") + "a line someone wrote");
  LogData(w.ctx, kBatch);
  EXPECT_EQ(Read(log()), Header("03/14/2003") + "a line someone wrote\r\n" + kBatch);
}

// The log as another program leaves it between two writes of this one,
// which knows the creation date from its own last append.
struct OutsideChangeRow {
  std::string name;
  void (*change)(const std::string& log);
  std::string archived;  // the archive the next write makes, if any
  std::string expected;  // the log after the next write
};
void PrintTo(const OutsideChangeRow& row, std::ostream* out) { *out << row.name; }

// Writes `text` over the start of the file, in place (same file, same size).
void OverwriteInPlace(const std::string& path, const std::string& text) {
  // Without O_TRUNC the bytes after the text stay, and the file remains the same one, which
  // ReplaceAtomically would not give.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

class ActivityLogOutsideChangeTest : public ActivityLogTest,
                                     public ::testing::WithParamInterface<OutsideChangeRow> {};

TEST_P(ActivityLogOutsideChangeTest, IsSeenByTheNextWrite) {
  const OutsideChangeRow& c = GetParam();
  LogData(w.ctx, kBatch);
  LogData(w.ctx, "second\r\n");  // the date is known from here on
  c.change(log());
  LogData(w.ctx, "third\r\n");
  if (!c.archived.empty()) {
    EXPECT_EQ(Read(InLogs(c.archived)).substr(0, 12), "03/13/2003\r\n");
  }
  EXPECT_EQ(Read(log()), c.expected);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

// The closing rule is expected just in the two rows where another day's log gets archived. The
// deleted log starts anew without it, and the open line is ended before the next batch.
INSTANTIATE_TEST_SUITE_P(
    Changes, ActivityLogOutsideChangeTest,
    ::testing::Values(
        OutsideChangeRow{"a line without its line end appended",
                         [](const std::string& log) {
                           const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
                           ASSERT_GE(fd, 0);
                           ASSERT_EQ(::write(fd, "a line", 6), 6);
                           ::close(fd);
                         },
                         "", Header("03/14/2003") + kBatch + "second\r\na line\r\nthird\r\n"},
        OutsideChangeRow{"the first line edited in place to another day, the size kept",
                         [](const std::string& log) {
                           OverwriteInPlace(log, "03/13/2003");
                           // An edit in the clock tick of the last append leaves
                           // the times as they were; a later one does not.
                           SetModified(log, Ymd(2003, 3, 13));
                         },
                         "3-13-2003-log.txt", Header("03/14/2003") + "third\r\n============================\r\n"},
        OutsideChangeRow{"replaced by another day's log",
                         [](const std::string& log) {
                           ASSERT_TRUE(files::ReplaceAtomically(log, Header("03/13/2003")));
                         },
                         "3-13-2003-log.txt", Header("03/14/2003") + "third\r\n============================\r\n"},
        OutsideChangeRow{"deleted",
                         [](const std::string& log) { ASSERT_EQ(::unlink(log.c_str()), 0); }, "",
                         Header("03/14/2003") + "third\r\n"}),
    testing_support::NamedByRow{});

TEST_F(ActivityLogTest, TheKnownDateOfANewDayIsNotTrusted) {
  // A run over midnight: the log of the day before, unchanged since this
  // program's last write, is archived at the first write of the new day.
  LogData(w.ctx, kBatch);
  w.clock.Advance(std::chrono::hours{10});  // 00:05 on the 15th
  LogData(w.ctx, "after midnight\r\n");
  EXPECT_EQ(Read(InLogs("3-14-2003-log.txt")), Header("03/14/2003") + kBatch);
  // Only the start is compared, because this header carries the time 00:05:33 and Header() writes
  // 14:05:33.
  EXPECT_THAT(Read(log()), StartsWith("03/15/2003\r\n"));
}

// WritePendingLog serves during a run and FlushLogBuffer at its end. The closing rule owed by a
// log begun in the run is remembered between the calls and written by the flush, after the last
// text.
TEST_F(ActivityLogTest, WrittenAsARunGoesTheLogReadsAsOneFlushAtTheEnd) {
  // A run over midnight into a new day: its first write starts the new
  // log, and the rule line that closes the first batch of a new log comes
  // once the run ends.
  Write(log(), Header("03/13/2003"));
  w.ctx.LogBuffer = "first message\r\n";
  WritePendingLog(w.ctx);
  EXPECT_EQ(w.ctx.LogBuffer, "");
  w.ctx.LogBuffer = "second message\r\n";
  WritePendingLog(w.ctx);
  WritePendingLog(w.ctx);  // nothing pending: nothing written
  w.ctx.LogBuffer = "closing block\r\n";
  FlushLogBuffer(w.ctx);
  EXPECT_EQ(w.ctx.LogBuffer, "");
  EXPECT_EQ(Read(log()), Header("03/14/2003") +
                             "first message\r\nsecond message\r\nclosing block\r\n============================\r\n");
  EXPECT_EQ(Read(InLogs("3-13-2003-log.txt")), Header("03/13/2003"));

  // The next run on the same day owes nothing.
  w.ctx.LogBuffer = "next run\r\n";
  FlushLogBuffer(w.ctx);
  // The first flush already wrote the rule, so the new text follows it directly and gets none of
  // its own.
  EXPECT_THAT(Read(log()), ::testing::EndsWith("============================\r\nnext run\r\n"));
}

// With true as the last argument the file is cut down to a new header and the process log is
// looked after; with false a missing file counts as success.
TEST_F(ActivityLogTest, ClearingTodaysLogLeavesANewHeaderAndLooksAfterTheProcessLog) {
  LogData(w.ctx, kBatch);
  ASSERT_TRUE(ClearLogFile(w.ctx, log(), true));
  EXPECT_EQ(Read(log()), Header("03/14/2003"));
  EXPECT_TRUE(files::Exists(w.ctx.Settings.process_log_file));
  ASSERT_TRUE(ClearLogFile(w.ctx, InLogs("3-13-2003-log.txt"), false));  // missing: nothing to do
  // The lock is now held by someone else, so clearing fails and leaves the log unchanged instead
  // of going ahead without it.
  w.locks.held_elsewhere.insert(".quellbox-files.lock");
  EXPECT_FALSE(ClearLogFile(w.ctx, log(), true).ok());
  EXPECT_EQ(Read(log()), Header("03/14/2003"));
}

// Equal days give the current log's path. Otherwise the plain archive name is built from the day,
// whether or not such a file exists.
TEST_F(ActivityLogTest, LogFileOfDay) {
  EXPECT_EQ(LogFileOfDay(w.ctx, Ymd(2003, 3, 14), Ymd(2003, 3, 14)), w.ctx.Settings.activity_log_file);
  EXPECT_EQ(LogFileOfDay(w.ctx, Ymd(2003, 3, 4), Ymd(2003, 3, 14)), InLogs("3-4-2003-log.txt"));
}

// LogText puts "==|" with date and time before the text and a line end after it, so callers begin
// with " |". The result waits in LogBuffer for a later write.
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
