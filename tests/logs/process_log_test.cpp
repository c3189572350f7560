/*
 * Checks the log that remembers, by identifier, which messages were processed. IsProcessed answers
 * from identifiers kept in memory that must follow the file as it changes, RecordProcessed adds a
 * dated line, and both create a missing log. MaintainProcessLog archives an old, long log and
 * starts another with its last lines. Many tests change the file between calls, as another program
 * or a hand edit would, then check the answers and the text on disk.
 */
#include "logs/process_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dates.h"
#include "platform/parsed_files.h"
#include "platform/text_files.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/fakes/settled_file.h"
#include "tests/logs/log_test_support.h"

namespace qb {
namespace {

using logtest::LogTest;
using logtest::ModeOf;
using logtest::Read;
using logtest::Ymd;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Three lines with no time in them, so this fits a log created at any hour of the day.
std::string Header(const std::string& day) {
  return day + "\r\nNEW PROCESS LOG CREATED.\r\n============================\r\n";
}

class ProcessLogTest : public LogTest {
 protected:
  const std::string& log_file() const { return w.ctx.Settings.process_log_file; }
  // Fails the test when the lookup itself fails, so false means a real "no". Tests that expect a
  // failure call IsProcessed directly.
  bool Processed(std::string_view id) {
    auto processed = IsProcessed(w.ctx, id);
    EXPECT_TRUE(processed.ok()) << processed.description();
    return processed.ValueOr(false);
  }
  // A log created on `created` with `lines` lines in all, header included.
  std::string MakeLog(Date created, std::size_t lines) {
    std::string text = Header(FormatShortDate(created));
    for (std::size_t n = 4; n <= lines; ++n) text += "03/01/2003-ID" + std::to_string(n) + "\r\n";
    Write(log_file(), text);
    return text;
  }
};

TEST_F(ProcessLogTest, TheFirstLookupCreatesTheLog) {
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  EXPECT_FALSE(Processed("0001"));
  EXPECT_EQ(Read(log_file()), Header("03/14/2003"));
  EXPECT_EQ(ModeOf(w.ctx.Settings.logs_folder), 0700u);
  EXPECT_EQ(ModeOf(log_file()), 0600u);
}

TEST_F(ProcessLogTest, RecordsAreFoundAfterwards) {
  ASSERT_TRUE(RecordProcessed(w.ctx, "00AB12CD"));
  EXPECT_EQ(Read(log_file()), Header("03/14/2003") + "03/14/2003-00AB12CD\r\n");
  EXPECT_TRUE(Processed("00AB12CD"));
  EXPECT_FALSE(Processed("FF00"));
  ASSERT_TRUE(RecordProcessed(w.ctx, "FF00"));
  EXPECT_TRUE(Processed("FF00"));
  EXPECT_TRUE(Processed("00AB12CD"));
}

TEST_F(ProcessLogTest, ThisProgramsRecordsAndAnotherWritersLinesAreBothSeen) {
  // A last line without its line end, as a hand edit leaves it.
  Write(log_file(), Header("03/14/2003") + "03/14/2003-AAAA");
  EXPECT_TRUE(Processed("AAAA"));
  // The last line is still open here. The record must end it first, or AAAA and BBBB would share a
  // line and AAAA would be lost.
  ASSERT_TRUE(RecordProcessed(w.ctx, "BBBB"));  // taken into the kept identifiers
  EXPECT_TRUE(Processed("BBBB"));
  EXPECT_TRUE(Processed("AAAA"));
  ASSERT_TRUE(files::Append(log_file(), "03/14/2003-CCCC\r\n", files::IfMissing::kFail));  // another program
  EXPECT_TRUE(Processed("CCCC"));
  ASSERT_TRUE(RecordProcessed(w.ctx, "DDDD"));
  for (const char* id : {"AAAA", "BBBB", "CCCC", "DDDD"}) EXPECT_TRUE(Processed(id)) << id;
  EXPECT_FALSE(Processed("EEEE"));
  EXPECT_EQ(
      Read(log_file()),
      Header("03/14/2003") + "03/14/2003-AAAA\r\n03/14/2003-BBBB\r\n03/14/2003-CCCC\r\n03/14/2003-DDDD\r\n");
}

TEST_F(ProcessLogTest, AnotherWritersLineWithoutItsLineEndAfterThisProgramsRecordIsEndedFirst) {
  Write(log_file(), Header("03/14/2003"));
  EXPECT_FALSE(Processed("AAAA"));
  ASSERT_TRUE(RecordProcessed(w.ctx, "AAAA"));  // the kept identifiers know the log ends its lines
  // Written straight to the file, so nothing tells the program that the log now ends in an open
  // line. Relying on its kept state, it would put CCCC on BBBB's line.
  const int fd = ::open(log_file().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "03/14/2003-BBBB", 15), 15);
  ::close(fd);
  ASSERT_TRUE(RecordProcessed(w.ctx, "CCCC"));
  EXPECT_EQ(Read(log_file()), Header("03/14/2003") + "03/14/2003-AAAA\r\n03/14/2003-BBBB\r\n03/14/2003-CCCC\r\n");
  for (const char* id : {"AAAA", "BBBB", "CCCC"}) EXPECT_TRUE(Processed(id)) << id;
}

TEST_F(ProcessLogTest, ALogReplacedOrCutByAnotherWriterIsReadAgainBeforeAndAfterTheNextRecord) {
  struct Case {
    const char* how;
    // True puts a new file in the log's place; false shortens the same file, which a check of the
    // file's identity alone would miss.
    bool by_rename;
  };
  for (const Case& c : {Case{"replaced", true}, Case{"cut in place", false}}) {
    SCOPED_TRACE(c.how);
    Write(log_file(), Header("03/14/2003") + "03/14/2003-AAAA\r\n03/14/2003-BBBB\r\n");
    EXPECT_TRUE(Processed("BBBB"));
    ASSERT_TRUE(RecordProcessed(w.ctx, "CCCC"));
    EXPECT_TRUE(Processed("CCCC"));
    // Another program keeps only the last line (a trim) or cuts the log.
    const std::string kept = Header("03/14/2003") + "03/14/2003-CCCC\r\n";
    if (c.by_rename) {
      ASSERT_TRUE(files::ReplaceAtomically(log_file(), kept));
    } else {
      std::ofstream(log_file(), std::ios::binary | std::ios::trunc) << kept;
    }
    // Recording comes before any lookup, so RecordProcessed is the first to meet the changed file.
    // Had it just added DDDD to the old identifiers, AAAA and BBBB would still be found.
    ASSERT_TRUE(RecordProcessed(w.ctx, "DDDD"));
    EXPECT_FALSE(Processed("AAAA"));
    EXPECT_FALSE(Processed("BBBB"));
    EXPECT_TRUE(Processed("CCCC"));
    EXPECT_TRUE(Processed("DDDD"));
    EXPECT_EQ(Read(log_file()), kept + "03/14/2003-DDDD\r\n");
  }
}

// Within a look the kept identifiers stand for the log; a line cut from it
// meanwhile cannot confirm its identifier, which is then a failure (the
// message is screened as new), never a "no" by mistake nor a "yes".
TEST_F(ProcessLogTest, AnIdentifierWhoseLineWasCutUnderTheKeptIdentifiersIsAFailure) {
  const std::string first = Header("03/14/2003") + "03/14/2003-AAAA\r\n";
  Write(log_file(), first + "03/14/2003-BBBB\r\n");
  ASSERT_TRUE(fakes::WaitSettled(log_file()));
  ParsedFiles::Look look(w.ctx.FileIndexes);
  EXPECT_TRUE(Processed("BBBB"));
  std::ofstream(log_file(), std::ios::binary | std::ios::trunc) << first;
  // AAAA's line kept its place in the shortened file and still confirms it. CCCC is not among the
  // kept identifiers, a plain no. BBBB is, but its line is gone, so neither answer can be given.
  EXPECT_TRUE(Processed("AAAA"));
  EXPECT_FALSE(Processed("CCCC"));
  EXPECT_FALSE(IsProcessed(w.ctx, "BBBB").ok());
  // Begins a new look, which reads the log again: BBBB is now simply absent.
  look.Again();
  EXPECT_FALSE(Processed("BBBB"));
}

TEST_F(ProcessLogTest, AnIdentifierMatchesOnlyWholeAndWithItsCase) {
  // The first three lines are header and give no identifier, dashes or not. Below them the
  // identifier is what follows the last dash, so x-y-ZZ gives ZZ and not y-ZZ. A bare LF ends a
  // line too, and a line without a dash gives nothing.
  Write(log_file(),
        "2003-03-14\r\nA-B\r\n============================\r\n"
        "03/13/2003-00AB12CD\r\n"
        "03/14/2003-FF00\n"
        "x-y-ZZ\r\n"
        "no dash here\r\n");
  struct Case {
    const char* id;
    bool processed;
  };
  const Case cases[] = {
      {"00AB12CD", true},  {"FF00", true},    {"ZZ", true},
      {"AB12CD", false},   {"00AB12C", false},  // parts of a recorded one
      {"00ab12cd", false},                      // case counts
      {"00AB12CD0", false}, {"y-ZZ", false},   {"2003", false},
      {"03/13/2003", false}, {"14", false},    {"B", false},  // dates and header lines
      {"no dash here", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Processed(c.id), c.processed) << c.id;
}

TEST_F(ProcessLogTest, HandEditsCountAtTheNextLookup) {
  Write(log_file(), Header("03/14/2003") + "03/14/2003-AAAA\r\n");
  EXPECT_TRUE(Processed("AAAA"));
  Write(log_file(), Header("03/14/2003") + "03/14/2003-BBBB\r\n");
  EXPECT_FALSE(Processed("AAAA"));
  EXPECT_TRUE(Processed("BBBB"));
  // An emptied log can be read and holds no identifiers, which is a no and not a failure.
  Write(log_file(), "");
  EXPECT_FALSE(Processed("BBBB"));
}

TEST_F(ProcessLogTest, AnUnreadableLogIsAFailureNeverAReasonToSkip) {
  // A folder at the log's path cannot be read. A yes here would skip a message that may never have
  // been handled.
  ASSERT_TRUE(files::CreateFolder(log_file()));
  EXPECT_FALSE(IsProcessed(w.ctx, "AAAA").ok());
  EXPECT_FALSE(RecordProcessed(w.ctx, "AAAA").ok());
}

TEST_F(ProcessLogTest, AMissingLogIsCreatedBeforeTheFirstRecord) {
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  ASSERT_TRUE(RecordProcessed(w.ctx, "AAAA"));
  EXPECT_EQ(Read(log_file()), Header("03/14/2003") + "03/14/2003-AAAA\r\n");
  // A log that cannot be made is the recorder's failure.
  std::filesystem::remove_all(w.ctx.Settings.logs_folder);
  logtest::LogTest::Write(w.ctx.Settings.logs_folder, "a file where the logs folder must go");
  EXPECT_FALSE(RecordProcessed(w.ctx, "AAAA").ok());
}

TEST_F(ProcessLogTest, TrimmedWhenTwoDaysOldAndLongerThan150Lines) {
  struct Case {
    int days_old;
    std::size_t lines;
    bool trimmed;
  };
  // Both conditions must hold: at least two days old and more than 150 lines. The rows 2/150 and
  // 2/151 mark the line limit, and 1/500 shows that length alone is not enough.
  const Case cases[] = {
      {1, 500, false}, {2, 150, false}, {3, 150, false}, {2, 151, true}, {30, 1000, true}, {0, 151, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(w.ctx.Settings.logs_folder);
    ASSERT_TRUE(files::CreateFolder(w.ctx.Settings.logs_folder));
    const Date created = AddDays(Ymd(2003, 3, 14), -c.days_old);
    const std::string old = MakeLog(created, c.lines);
    MaintainProcessLog(w.ctx);
    // The archive is named after the day the log was created, not the day of the trim.
    const std::string archive = InLogs(ArchiveDateText(created) + "-processed.dat");
    SCOPED_TRACE(std::to_string(c.days_old) + " days, " + std::to_string(c.lines) + " lines");
    if (!c.trimmed) {
      EXPECT_EQ(Read(log_file()), old);
      EXPECT_FALSE(files::Exists(archive));
      continue;
    }
    EXPECT_EQ(Read(archive), old);
    const auto old_lines = files::SplitLines(old);
    // The last 51 lines go on into the new log, under a header dated today. Of 151 lines these are
    // ID101 to ID151, hence lines - 50 for the first one kept.
    const std::vector<std::string> kept(old_lines.end() - 51, old_lines.end());
    EXPECT_EQ(Read(log_file()), Header("03/14/2003") + files::JoinLines(kept));
    EXPECT_EQ(kept.front(), "03/01/2003-ID" + std::to_string(c.lines - 50));
  }
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
  EXPECT_EQ(w.ctx.LogBuffer, "");
}

TEST_F(ProcessLogTest, ATakenArchiveNameGetsTheFirstFreeNumber) {
  Write(InLogs("3-12-2003-processed.dat"), "an earlier trim\r\n");
  const std::string old = MakeLog(Ymd(2003, 3, 12), 151);
  MaintainProcessLog(w.ctx);
  EXPECT_EQ(Read(InLogs("3-12-2003-processed.dat")), "an earlier trim\r\n");
  EXPECT_EQ(Read(InLogs("3-12-2003-1-processed.dat")), old);
  // Three header lines and the 51 carried over.
  EXPECT_EQ(files::SplitLines(Read(log_file())).size(), 54u);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ProcessLogTest, AFirstLineThatIsNoDateIsLogged) {
  for (const std::string& text : {std::string("not a date\r\n03/01/2003-AAAA\r\n"), std::string()}) {
    SCOPED_TRACE(text.empty() ? "empty process log" : "process log beginning with no date");
    w.ctx.LogBuffer.clear();
    Write(log_file(), text);
    // Without a date the log's age is unknown, so it is left as it is. The problem goes into
    // LogBuffer and not into a message box.
    MaintainProcessLog(w.ctx);
    EXPECT_EQ(w.ctx.LogBuffer,
              "==|03/14/2003 14:05:33 |## !777 Error Reading the Process Log. The first line of " +
                  log_file() + " is not a date.\r\n");
    EXPECT_EQ(Read(log_file()), text);
  }
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST_F(ProcessLogTest, ALogThatCannotBeArchivedIsKeptWhole) {
  // Its archive name, "3-1-2003-" before it, is one byte too long.
  w.ctx.Settings.process_log_file = InLogs(std::string(243, 'p') + ".dat");
  // The log's own name has 247 bytes and can be created; the 9 bytes put before it make 256, one
  // over the usual limit of 255.
  const std::string old = MakeLog(Ymd(2003, 3, 1), 200);
  MaintainProcessLog(w.ctx);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text, StartsWith("Error Recycling Process Log. Cannot move "));
  EXPECT_EQ(w.message_boxes.shown[0].title, "Quellbox");
  EXPECT_EQ(Read(log_file()), old);
}

TEST_F(ProcessLogTest, ANewLogThatCannotBeWrittenIsReportedAndTheOldLinesAreArchived) {
  const std::string old = MakeLog(Ymd(2003, 3, 1), 200);
  {
    // The new log needs 51 lines of 18 bytes, 918, besides its header, so 500 is too little. The
    // old log is larger still, yet reaches its archive whole because it is moved and not written
    // again.
    fakes::FileSizeLimit full_disk(500);
    MaintainProcessLog(w.ctx);
  }
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_THAT(w.message_boxes.shown[0].text, StartsWith("Error Recycling Process Log. Cannot write "));
  EXPECT_EQ(Read(InLogs("3-1-2003-processed.dat")), old);
  // The next lookup starts a new log.
  EXPECT_FALSE(Processed("ID200"));
  EXPECT_EQ(Read(log_file()), Header("03/14/2003"));
}

}  // namespace
}  // namespace qb
