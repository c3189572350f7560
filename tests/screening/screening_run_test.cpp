// The screening run: batches, the deadline, skipping what was screened,
// the closing count, and what a failure during a message's turn leads to.

#include "screening/screening_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "context/mailbox_type.h"
#include "logs/process_log.h"
#include "mail/challenge_record.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "tests/fakes/settled_file.h"
#include "tests/screening/screening_test_support.h"

namespace qb {
namespace {

using fakes::FakeMessage;
using fakes::FakeWorld;
using testing_support::LoggedTexts;
using testing_support::WriteList;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kRule = "============================";
const std::string kBullets = " |\u2022\u2022\u2022\u2022";
const std::string kDetected = " |++ Incoming Message Detected. ";

// A world with an account, a session, and both lists.
struct RunWorld : FakeWorld {
  explicit RunWorld(std::vector<std::string> white = {"*.friends.example"}) {
    SetUpAccount();
    ConnectSession();
    WriteList(*this, ctx.Settings.white_list_file, "WHITE LIST CREATED.", white);
    WriteList(*this, ctx.Settings.black_list_file, "BLACK LIST CREATED.", {});
  }
  FakeMessage& Mail(const std::string& id, const std::string& sender) {
    return inbox().Add(FakeMessage::Mail(id, sender, "Hello", "Hi there"));
  }
  int Batches() const { return messaging.session->inbox->Calls("GetMessages"); }
  // Messages "01" to "0n" from s1@unknown.example to sn@unknown.example.
  void Strangers(int n) {
    for (int i = 1; i <= n; ++i) Mail("0" + std::to_string(i), "s" + std::to_string(i) + "@unknown.example");
  }
};

std::vector<std::string> Friend(const std::string& sender) {
  return {kBullets,
          kDetected,
          " |++ Checking Black List for " + sender,
          " |++ Sender is NOT on Black List.",
          " |++ " + sender + " is authorized by a domain rule. "};
}

TEST(ProcessInboxTest, AnInboxWithoutUnreadMailLogsNothing) {
  RunWorld w;
  auto& read = w.Mail("01", "ann@friends.example");
  read.unread = false;
  ProcessInbox(w.ctx);
  EXPECT_THAT(LoggedTexts(w), IsEmpty());
  EXPECT_EQ(w.Batches(), 1);
  EXPECT_EQ(read.Calls("ID"), 0);
}

TEST(ProcessInboxTest, OneMessageEndsWithTheSingularBlock) {
  RunWorld w;
  w.Mail("01", "ann@friends.example");
  ProcessInbox(w.ctx);

  std::vector<std::string> expected = Friend("ann@friends.example");
  expected.insert(expected.end(), {kRule, " |++ 1 Message processed.", kRule});
  EXPECT_EQ(LoggedTexts(w), expected);
  // Left and recorded: the second batch skips it and the run ends.
  EXPECT_EQ(w.Batches(), 2);
  EXPECT_EQ(w.journal.Count("Inbox.View.Save"), 2);
}

TEST(ProcessInboxTest, ThreeMessagesOverTwoBatchesAreCountedOnceAtTheEnd) {
  RunWorld w;
  // Every reading of the elapsed time moves it 20 seconds on: a batch
  // takes up two messages, then its deadline has passed.
  w.clock.SetMonotonicStep(std::chrono::seconds(20));
  w.Mail("01", "ann@unknown.example");
  w.Mail("02", "bob@unknown.example");
  w.Mail("03", "cid@unknown.example");

  ProcessInbox(w.ctx);

  std::vector<std::string> order;
  for (const auto& e : w.journal.entries()) {
    if (e == "CDOInbox.GetMessages" || e.ends_with("].ID")) order.push_back(e);
  }
  EXPECT_THAT(order, ElementsAre("CDOInbox.GetMessages", "Message[01].ID", "Message[02].ID", "CDOInbox.GetMessages",
                                 "Message[03].ID", "CDOInbox.GetMessages"));
  EXPECT_EQ(w.mail_sender.sent.size(), 3u);
  EXPECT_THAT(w.inbox().Remaining(), IsEmpty());

  const std::vector<std::string> log = LoggedTexts(w);
  ASSERT_GE(log.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre(kRule, " |++ 3 Messages processed in batch.", kRule));
  EXPECT_EQ(std::count(log.begin(), log.end(), kRule), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), kDetected), 3) << ::testing::PrintToString(log);
}

TEST(ProcessInboxTest, AStopRequestEndsTheRunAfterTheMessageInHandWithItsClosingBlock) {
  RunWorld w;
  w.Mail("01", "ann@unknown.example");
  auto& second = w.Mail("02", "bob@unknown.example");
  // The host is asked to stop while the first message is screened.
  w.stop_request.when = [&w] { return !w.mail_sender.sent.empty(); };

  ProcessInbox(w.ctx);

  ASSERT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_EQ(w.mail_sender.sent[0].mail.to, "ann@unknown.example");
  EXPECT_EQ(second.Calls("ID"), 0) << "the next message is not taken up";
  EXPECT_EQ(w.Batches(), 1) << "no further batch is collected";
  ASSERT_EQ(w.inbox().Remaining().size(), 1u);
  EXPECT_EQ(w.inbox().Remaining()[0].get(), &second);
  const std::vector<std::string> log = LoggedTexts(w);
  ASSERT_GE(log.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre(kRule, " |++ 1 Message processed.", kRule));
}

TEST(ProcessInboxTest, AStopRequestMadeBeforeTheRunTouchesNothing) {
  RunWorld w;
  auto& waiting = w.Mail("01", "ann@unknown.example");
  w.stop_request.made = true;

  ProcessInbox(w.ctx);

  EXPECT_EQ(w.Batches(), 0);
  EXPECT_EQ(waiting.Calls("ID"), 0);
  EXPECT_EQ(w.ctx.LogBuffer, "");
}

TEST(ProcessInboxTest, MessagesScreenedBeforeAreSkippedAndNothingIsLogged) {
  RunWorld w;
  auto& a = w.Mail("01", "ann@friends.example");
  auto& b = w.Mail("02", "bob@unknown.example");
  ASSERT_TRUE(RecordProcessed(w.ctx, "01"));
  ASSERT_TRUE(RecordProcessed(w.ctx, "02"));

  ProcessInbox(w.ctx);

  EXPECT_THAT(LoggedTexts(w), IsEmpty());
  EXPECT_EQ(w.Batches(), 1);
  EXPECT_EQ(a.Calls("Field 0x66700102") + b.Calls("Field 0x66700102"), 0);
  EXPECT_FALSE(b.deleted);
}

TEST(ProcessInboxTest, AMessageWithoutIdentifierIsDeletedUnscreenedAndNotCounted) {
  RunWorld w;
  auto& m = w.Mail("01", "bob@unknown.example");
  m.id = "";
  ProcessInbox(w.ctx);

  EXPECT_THAT(LoggedTexts(w),
              ElementsAre(" |#+ Message Entry ID is indecipherable. ", " |++ Invalid Message Deleted. "));
  EXPECT_TRUE(m.deleted);
  EXPECT_EQ(m.Calls("Field 0x66700102"), 0);
  EXPECT_EQ(w.Batches(), 1);
}

TEST(ProcessInboxTest, AnUnreadableIdentifierWhoseDeletionFailsStaysAndEndsTheRun) {
  RunWorld w;
  auto& m = w.Mail("01", "bob@unknown.example");
  m.FailOn("ID", "MAPI_E_CORRUPT_DATA");
  m.FailOn("Delete", "Access denied");
  ProcessInbox(w.ctx);

  EXPECT_THAT(LoggedTexts(w), ElementsAre(" |#! Unable to delete message. "));
  EXPECT_FALSE(m.deleted);
  EXPECT_EQ(w.Batches(), 1);
}

TEST(ProcessInboxTest, WithoutAPersonalKeyTheSetupOpensAndNoMessageIsTouched) {
  for (const char* key : {"", "NONE"}) {
    SCOPED_TRACE(key);
    RunWorld w;
    w.ctx.Settings.personal_key = key;
    auto& m = w.Mail("01", "bob@unknown.example");
    ProcessInbox(w.ctx);

    EXPECT_EQ(w.setup_window.Calls("ShowModal"), 1);
    EXPECT_FALSE(w.setup_window.cancel_visible);
    EXPECT_EQ(m.Calls("ID"), 0);
    EXPECT_THAT(LoggedTexts(w), IsEmpty());
    EXPECT_EQ(w.Batches(), 1);
  }
}

TEST(ProcessInboxTest, ARunWhoseCollectingFailsLogsNothing) {
  RunWorld w;
  w.Mail("01", "bob@unknown.example");
  w.messaging.session->inbox->FailOn("GetMessages", "MAPI_E_LOGON_FAILED");
  ProcessInbox(w.ctx);
  EXPECT_THAT(LoggedTexts(w), IsEmpty());

  RunWorld offline;
  offline.Mail("01", "bob@unknown.example");
  offline.ctx.CDOSession = nullptr;
  ProcessInbox(offline.ctx);
  EXPECT_THAT(LoggedTexts(offline), IsEmpty());
  EXPECT_FALSE(GetUnreadMessages(offline.ctx));
}

TEST(ProcessInboxTest, AProcessLogThatCannotBeReadOrWrittenIsLoggedAndBoundsTheRun) {
  RunWorld w;
  // A folder where the process log must go: it can be neither read nor
  // appended to.
  ASSERT_TRUE(files::CreateFolder(w.ctx.Settings.process_log_file));
  auto& m = w.Mail("01", "ann@friends.example");

  ProcessInbox(w.ctx);

  const std::vector<std::string> log = LoggedTexts(w);
  ASSERT_EQ(log.size(), 10u) << ::testing::PrintToString(log);
  EXPECT_TRUE(log[0].starts_with(" |## !2002: ")) << log[0];
  EXPECT_THAT(log[0], HasSubstr(w.ctx.Settings.process_log_file));
  const std::vector<std::string> screened = Friend("ann@friends.example");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 6), screened);
  EXPECT_TRUE(log[6].starts_with(" |## !2006: ")) << log[6];
  EXPECT_THAT(log[6], HasSubstr(w.ctx.Settings.process_log_file));
  EXPECT_THAT(std::vector<std::string>(log.begin() + 7, log.end()),
              ElementsAre(kRule, " |++ 1 Message processed.", kRule));
  // Left unrecorded, it is not handed on again: the second batch finds
  // nothing new and the run ends.
  EXPECT_EQ(m.Calls("Field 0x66700102"), 1);
  EXPECT_EQ(w.Batches(), 2);
  EXPECT_FALSE(m.deleted);
}

TEST(ProcessInboxTest, AFailureTheScreeningHandsBackIsLoggedAndTheRunGoesOn) {
  RunWorld w;
  auto& odd = w.Mail("01", "bob@unknown.example");
  odd.WithClass("IPM.Post");
  odd.FailOn("Subject", "MAPI_E_CORRUPT_DATA");
  w.Mail("02", "ann@friends.example");

  ProcessInbox(w.ctx);

  std::vector<std::string> expected = {kBullets, kDetected, " |## !2006: MAPI_E_CORRUPT_DATA"};
  for (const auto& line : Friend("ann@friends.example")) expected.push_back(line);
  expected.insert(expected.end(), {kRule, " |++ 2 Messages processed in batch.", kRule});
  EXPECT_EQ(LoggedTexts(w), expected);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

// A message whose property reads throw, as a platform layer might on a
// failure it did not foresee.
class ThrowingMessage final : public Message {
 public:
  Result<std::string> ID() override { return std::string("T1"); }
  Result<std::string> Field(PropTag) override { throw std::runtime_error("Unexpected property layout"); }
  Result<std::string> Subject() override { return std::string(); }
  Result<std::string> Text() override { return std::string(); }
  Status Delete() override { return {}; }
  Status Hold() override { return {}; }
};

class InboxWithThrowingMessage final : public Messages {
 public:
  explicit InboxWithThrowingMessage(std::vector<std::shared_ptr<Message>> all) : all_(std::move(all)) {}
  Status FilterUnread() override { return {}; }
  Result<MessageWalk> Walk() override { return WalkOf(all_); }

 private:
  std::vector<std::shared_ptr<Message>> all_;
};

TEST(ProcessBatchTest, AnyOtherFailureDuringATurnIsShownAsError222AndTheBatchGoesOn) {
  RunWorld w;
  auto good = FakeMessage::Mail("02", "ann@friends.example", "Hello", "Hi there");
  good->set_journal(&w.journal);
  HandedOn handed_on;
  const MessageCollection batch = WalkOf({std::make_shared<ThrowingMessage>(), good});

  const Result<int> count = ProcessBatch(w.ctx, batch, handed_on);

  ASSERT_TRUE(count);
  EXPECT_EQ(count.value(), 2);
  ASSERT_EQ(w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(w.message_boxes.shown[0].text, "Error 222: Unexpected property layout");
  EXPECT_EQ(w.message_boxes.shown[0].title, "");
  EXPECT_EQ(w.message_boxes.shown[0].buttons, MessageButtons::kOk);
  std::vector<std::string> expected = {kBullets, kDetected};
  for (const auto& line : Friend("ann@friends.example")) expected.push_back(line);
  EXPECT_EQ(LoggedTexts(w), expected);
  EXPECT_EQ(w.journal.Count("Inbox.View.Save"), 2);
  // Both were handed on once in this run, and are not handed on again.
  EXPECT_EQ(handed_on.size(), 2u);
  EXPECT_TRUE(handed_on.contains("02"));
  EXPECT_TRUE(handed_on.contains("T1"));
  EXPECT_EQ(ProcessBatch(w.ctx, batch, handed_on).value(), 0);
}

TEST(ProcessBatchTest, AViewThatCannotBeSavedChangesNothing) {
  RunWorld w;
  w.app->ns->Default(DefaultFolder::kInbox)->view->FailOn("Save", "E_FAIL");
  auto m = FakeMessage::Mail("01", "ann@friends.example", "Hello", "Hi there");
  HandedOn handed_on;
  EXPECT_EQ(ProcessBatch(w.ctx, WalkOf({m}), handed_on).value(), 1);
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

// ---------------------------------------------------------------- faults

std::string LogFile(const RunWorld& w) { return files::ReadAll(w.ctx.Settings.activity_log_file).ValueOr(""); }

TEST(RunFaultsTest, TheLogIsWrittenAsTheRunGoesAndBeforeEachMessageIsMoved) {
  RunWorld w;
  w.Mail("01", "ann@friends.example");
  auto& stranger = w.Mail("02", "bob@unknown.example");
  std::string when_moved;
  stranger.on_delete = [&] { when_moved = LogFile(w); };

  ProcessInbox(w.ctx);

  // The kept message's lines, and the stranger's up to the move, were in
  // the file as the stranger was deleted.
  EXPECT_THAT(when_moved, HasSubstr("ann@friends.example is authorized by a domain rule."));
  EXPECT_THAT(when_moved, HasSubstr(" |++ Status: SENT\r\n"));
  EXPECT_THAT(when_moved, ::testing::Not(HasSubstr("Message Deleted.")));
  // Everything but the closing block is written; the trigger writes that.
  EXPECT_THAT(LogFile(w), ::testing::EndsWith(" |++ Message Deleted. \r\n"));
  EXPECT_EQ(w.ctx.LogBuffer.substr(0, kRule.size()), kRule);
  EXPECT_EQ(LoggedTexts(w).size(), 5u + 9u + 3u) << ::testing::PrintToString(LoggedTexts(w));
}

std::string ProcessLogFile(const RunWorld& w) {
  return files::ReadAll(w.ctx.Settings.process_log_file).ValueOr("");
}
bool Recorded(const RunWorld& w, const std::string& id) {
  return ProcessLogFile(w).find("-" + id + "\r\n") != std::string::npos;
}
bool Logged(const RunWorld& w, const std::string& text) { return LogFile(w).find(text) != std::string::npos; }

// A message left in the Inbox is recorded with its lines, in one hold of
// the lock and after them: it is never recorded without its lines.  Both
// go before any later message is moved.
TEST(RunFaultsTest, ARecordGoesWithItsLinesAndBeforeTheNextMove) {
  RunWorld w;
  w.Mail("01", "ann@friends.example");
  auto& second = w.Mail("02", "amy@friends.example");
  auto& stranger = w.Mail("03", "bob@unknown.example");
  std::vector<std::pair<bool, bool>> seen;  // 01: recorded, logged
  const auto look = [&] { seen.emplace_back(Recorded(w, "01"), Logged(w, "ann@friends.example")); };
  second.on_id = look;
  stranger.on_id = look;
  bool written_before_move = false;
  stranger.on_delete = [&] {
    written_before_move = Recorded(w, "01") && Recorded(w, "02") && Logged(w, "amy@friends.example");
  };

  ProcessInbox(w.ctx);

  ASSERT_FALSE(seen.empty());
  for (const auto& [recorded, logged] : seen) EXPECT_EQ(recorded, logged);
  EXPECT_TRUE(written_before_move);
  EXPECT_TRUE(stranger.deleted);
  EXPECT_FALSE(Recorded(w, "03"));
}

// A record waits for the next write only when nothing was done for its
// message: one whose screening sent mail (here an error report) is
// recorded before the next message's turn.
TEST(RunFaultsTest, OnlyAMessageLeftWithoutSendingAnythingHasItsRecordWait) {
  for (const bool report : {false, true}) {
    SCOPED_TRACE(report ? "an error report sent" : "nothing sent");
    RunWorld w;
    auto& first = w.Mail("01", "ann@friends.example");
    if (report) first.FailOn("Field 0x0037001E", "MAPI_E_NOT_FOUND");
    auto& second = w.Mail("02", "amy@friends.example");
    std::optional<bool> recorded_at_next;
    second.on_id = [&] { recorded_at_next = recorded_at_next.value_or(Recorded(w, "01")); };

    ProcessInbox(w.ctx);

    EXPECT_EQ(w.mail_sender.sent.size(), report ? 1u : 0u);
    EXPECT_EQ(recorded_at_next, std::optional<bool>(report));
    EXPECT_TRUE(Recorded(w, "01"));
    EXPECT_TRUE(Recorded(w, "02"));
  }
}

TEST(RunFaultsTest, WaitingRecordsAreWrittenAtTheirLimitOrAfterTheirTime) {
  {
    RunWorld w;
    std::vector<FakeMessage*> mail;
    for (int i = 0; i <= kRecordsWaitLimit; ++i) {
      const std::string n = std::to_string(1000 + i);
      mail.push_back(&w.Mail(n, "f" + n + "@friends.example"));
    }
    std::optional<std::size_t> lines_at_last;
    mail.back()->on_id = [&] {
      if (!lines_at_last) lines_at_last = files::SplitLines(ProcessLogFile(w)).size();
    };
    ProcessInbox(w.ctx);
    // The header's three lines and the first kRecordsWaitLimit records.
    EXPECT_EQ(lines_at_last, std::optional<std::size_t>(3 + kRecordsWaitLimit));
    EXPECT_EQ(files::SplitLines(ProcessLogFile(w)).size(), 3u + kRecordsWaitLimit + 1);
  }
  {
    RunWorld w;
    // Every look at the monotonic clock finds a second gone.
    w.clock.SetMonotonicStep(std::chrono::seconds{1});
    w.Mail("01", "ann@friends.example");
    auto& second = w.Mail("02", "amy@friends.example");
    bool recorded_at_next = false;
    second.on_id = [&] { recorded_at_next = recorded_at_next || Recorded(w, "01"); };
    ProcessInbox(w.ctx);
    EXPECT_TRUE(recorded_at_next);
  }
}

// Messages whose records wait share one look at the lists: another
// program's change is seen once the records are written, at most
// kRecordsWait later.
TEST(RunFaultsTest, AnotherProgramsListChangeIsSeenOnceWaitingRecordsAreWritten) {
  for (const int step : {0, 1}) {
    SCOPED_TRACE(step ? "records due after each message" : "records waiting");
    RunWorld w({"ann@friends.example", "amy@friends.example"});
    w.clock.SetMonotonicStep(std::chrono::seconds{step});
    // A list changed just now is looked at again by every message.
    ASSERT_TRUE(fakes::WaitSettled(w.ctx.Settings.white_list_file));
    w.Mail("01", "ann@friends.example");
    auto& second = w.Mail("02", "amy@friends.example");
    second.on_id = [&] {
      // Another program takes amy off the white list: a file renamed into
      // place, unknown to this one.
      const std::string path = w.ctx.Settings.white_list_file;
      const std::string text = files::ReadAll(path).ValueOr("");
      const std::string edited = text.substr(0, text.find("amy@friends.example"));
      std::ofstream(path + ".edit", std::ios::binary) << edited;
      std::filesystem::rename(path + ".edit", path);
      second.on_id = nullptr;
    };

    ProcessInbox(w.ctx);

    EXPECT_EQ(second.deleted, step != 0);
  }
}

// Records that cannot be written because another program keeps the files
// lock end the run, as a record written at once does; their messages are
// screened again by a later run.
TEST(RunFaultsTest, WaitingRecordsThatCannotHaveTheFilesLockEndTheRun) {
  RunWorld w;
  w.Mail("01", "ann@friends.example");
  w.Mail("02", "amy@friends.example");
  w.locks.held_elsewhere.insert(".quellbox-files.lock");

  ProcessInbox(w.ctx);

  EXPECT_EQ(w.Batches(), 1);
  EXPECT_FALSE(Recorded(w, "01"));
  EXPECT_FALSE(Recorded(w, "02"));
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr(" |## !2006: The file "));
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr("is locked by another Quellbox program"));
}

TEST(RunFaultsTest, ALogThatCannotBeWrittenIsReportedOnceAndItsTextKeptForTheNextWrite) {
  RunWorld w;
  for (const char* id : {"01", "02", "03"}) w.Mail(id, std::string("ann") + id + "@friends.example");
  // The log's folder is missing: the log cannot be created.
  w.ctx.Settings.activity_log_file = w.ctx.Settings.logs_folder + "/missing/log.txt";

  ProcessInbox(w.ctx);

  ASSERT_EQ(w.message_boxes.shown.size(), 1u) << ::testing::PrintToString(w.message_boxes.Texts());
  EXPECT_THAT(w.message_boxes.shown[0].text,
              ::testing::StartsWith("LogData 1: An error occurred while attempting to create the log file. "));
  // Nothing logged was dropped: it waits for the next write.
  EXPECT_EQ(std::count(w.ctx.LogBuffer.begin(), w.ctx.LogBuffer.end(), '\n'), 3 * 5 + 3);

  // Once the log can be written, the next run writes it all, in order,
  // and reports again only if it fails again.
  ASSERT_TRUE(files::CreateFolder(w.ctx.Settings.logs_folder + "/missing"));
  w.Mail("04", "ann04@friends.example");
  ProcessInbox(w.ctx);
  const std::string log = LogFile(w);
  EXPECT_LT(log.find("ann01@friends.example"), log.find("ann04@friends.example"));
  EXPECT_EQ(w.message_boxes.shown.size(), 1u);
}

TEST(RunFaultsTest, NoMessageIsChallengedOrMovedWhileTheLogCannotBeWritten) {
  RunWorld w;
  FakeMessage& stranger = w.Mail("01", "bob@unknown.example");
  w.ctx.Settings.activity_log_file = w.ctx.Settings.logs_folder + "/missing/log.txt";

  ProcessInbox(w.ctx);
  // Neither challenged nor moved: left, unrecorded, for a run that can log.
  EXPECT_FALSE(stranger.deleted);
  EXPECT_TRUE(w.mail_sender.sent.empty());
  EXPECT_THAT(w.ctx.LogBuffer, HasSubstr(" |## Message left in the Inbox: the activity log cannot be written. \r\n"));
  EXPECT_FALSE(IsProcessed(w.ctx, "01").value());

  ASSERT_TRUE(files::CreateFolder(w.ctx.Settings.logs_folder + "/missing"));
  ProcessInbox(w.ctx);
  EXPECT_TRUE(stranger.deleted);
  EXPECT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_THAT(LogFile(w), HasSubstr(" |## Message left in the Inbox: the activity log cannot be written. "));
}

TEST(RunFaultsTest, AServerThatDoesNotAnswerTwiceLeavesTheRestOfTheRunUnchallengedForTheNextRun) {
  RunWorld w;
  std::vector<FakeMessage*> strangers;
  for (int i = 1; i <= 5; ++i) strangers.push_back(&w.Mail("0" + std::to_string(i), "s" + std::to_string(i) + "@unknown.example"));
  w.mail_sender.FailOn("Send", Fail(FailureKind::kTemporary, "smtp.example.com: Connection timed out"));

  ProcessInbox(w.ctx);

  EXPECT_EQ(w.mail_sender.Calls("Send"), 2);
  for (FakeMessage* m : strangers) EXPECT_FALSE(m->deleted);
  EXPECT_THAT(testing_support::RecordedIds(w), IsEmpty());
  const std::vector<std::string> log = LoggedTexts(w);
  EXPECT_EQ(std::count(log.begin(), log.end(), " |#! Challenge not sent: smtp.example.com: Connection timed out"), 2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.starts_with(" |#! The mail server did not answer twice"); }),
            3);
  // The run counted them, and did not hand them on again.
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre(kRule, " |++ 5 Messages processed in batch.", kRule));

  // The next run, with the server back, challenges each of them once.
  w.mail_sender.Heal("Send");
  ProcessInbox(w.ctx);
  EXPECT_EQ(w.mail_sender.sent.size(), 5u);
  for (FakeMessage* m : strangers) EXPECT_TRUE(m->deleted);
}

TEST(RunFaultsTest, ARefusalIsNoServerFailureAndAnAnswerEndsTheCount) {
  RunWorld w;
  w.Strangers(5);
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kTemporary, "timed out"));
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kPermanent, "550 refused"));
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kTemporary, "timed out"));
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kNotFound, "550 5.1.1 No such user"));

  ProcessInbox(w.ctx);

  // Never two unanswered in a row: every message was tried.
  EXPECT_EQ(w.mail_sender.Calls("Send"), 5);
  EXPECT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_EQ(w.inbox().Remaining().size(), 2u);  // the two unanswered ones
}

// Each challenge is noted before it goes out; only those the server took
// reach the send log, and the note is left empty as the run ends.
TEST(RunFaultsTest, OnlyChallengesTheServerTookAreRecorded) {
  RunWorld w;
  w.Strangers(5);
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kTemporary, "timed out"));
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kPermanent, "550 refused"));
  w.mail_sender.FailOnce("Send", Fail(FailureKind::kRefusedBySettings, "535 bad login"));

  ProcessInbox(w.ctx);

  ASSERT_EQ(w.mail_sender.sent.size(), 2u);
  EXPECT_EQ(files::ReadAll(w.Home("Quellbox_Files/Sentlog.txt")).value(),
            "s4@unknown.example\t2003-03-14T14:05:33\t04\r\ns5@unknown.example\t2003-03-14T14:05:33\t05\r\n");
  EXPECT_EQ(files::ReadAll(w.Home("Quellbox_Files/.Sentlog.txt.sending")).value(), "");
  for (const char* id : {"01", "02", "03"}) EXPECT_FALSE(ChallengedBefore(w.ctx, id).value()) << id;
  // The refused one is deleted; the unanswered one and the one the
  // settings refused wait.
  EXPECT_EQ(w.inbox().Remaining().size(), 2u);
}

TEST(RunFaultsTest, AChallengeSentByARunKilledBeforeItsRecordIsNotSentAgain) {
  RunWorld w;
  auto& m = w.Mail("01", "bob@unknown.example");
  // The killed run's note: it noted the challenge, sent it, and died.
  ASSERT_TRUE(files::Append(w.Home("Quellbox_Files/.Sentlog.txt.sending"),
                            "bob@unknown.example\t2003-03-14T14:00:00\t01\r\n", files::IfMissing::kCreate));

  ProcessInbox(w.ctx);

  EXPECT_TRUE(w.mail_sender.sent.empty());
  EXPECT_TRUE(m.deleted);
  const std::vector<std::string> log = LoggedTexts(w);
  EXPECT_NE(std::find(log.begin(), log.end(), " |++ A challenge was sent for this message before; it is not sent again. "),
            log.end());
}

TEST(RunFaultsTest, StrayTemporaryFilesOfInterruptedRewritesAreRemovedByTheNextRun) {
  RunWorld w;
  const LoadedSettings& s = w.ctx.Settings;
  for (const std::string& stray : {files::JoinPath(s.lists_folder, ".whitelist.txt.aB3dE5"),
                                   files::JoinPath(s.lists_folder, ".blacklist.txt.Zz9Yy8"),
                                   files::JoinPath(s.logs_folder, ".processed.dat.q1w2e3"),
                                   files::JoinPath(s.logs_folder, ".log.txt.Ab12Cd")}) {
    ASSERT_TRUE(files::Append(stray, "half a list\r\n", files::IfMissing::kCreate));
  }
  const std::string others = files::JoinPath(s.lists_folder, "my notes.txt");
  ASSERT_TRUE(files::Append(others, "x\r\n", files::IfMissing::kCreate));

  ProcessInbox(w.ctx);

  for (const std::string& folder : {s.lists_folder, s.logs_folder}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
  EXPECT_TRUE(files::Exists(others));
}

// A message of a server mailbox: reading its class, or deleting it, can
// fail as a server does that cannot be reached now (a temporary failure),
// or as for a message that cannot be read (a permanent one).
class ServerMessage final : public Message {
 public:
  ServerMessage(std::shared_ptr<FakeMessage> inner, std::optional<FailureKind> class_fails, bool delete_fails)
      : inner_(std::move(inner)), class_fails_(class_fails), delete_fails_(delete_fails) {}
  Result<std::string> ID() override { return inner_->ID(); }
  Result<std::string> Field(PropTag tag) override {
    if (tag == PropTag::kMessageClass && class_fails_) {
      return Fail(*class_fails_, *class_fails_ == FailureKind::kTemporary ? kLost : "The message cannot be parsed");
    }
    return inner_->Field(tag);
  }
  Result<std::string> Subject() override { return inner_->Subject(); }
  Result<std::string> Text() override { return inner_->Text(); }
  Status Delete() override {
    if (delete_fails_) return Fail(FailureKind::kTemporary, kLost);
    return inner_->Delete();
  }
  Status Hold() override {
    if (delete_fails_) return Fail(FailureKind::kTemporary, kLost);
    return inner_->Hold();
  }

  static constexpr const char* kLost = "The connection to the IMAP server was lost";

 private:
  std::shared_ptr<FakeMessage> inner_;
  std::optional<FailureKind> class_fails_;
  bool delete_fails_;
};

TEST(ProcessBatchTest, AMailboxOutOfReachEndsTheBatchAndDecidesNothing) {
  RunWorld w;
  auto lost = FakeMessage::Mail("01", "ann@unknown.example", "Hello", "Hi there");
  auto next = FakeMessage::Mail("02", "bob@friends.example", "Hello", "Hi there");
  const MessageCollection batch =
      WalkOf({std::make_shared<ServerMessage>(lost, FailureKind::kTemporary, false), next});
  HandedOn handed_on;
  bool out_of_reach = false;

  const Result<int> count = ProcessBatch(w.ctx, batch, handed_on, &out_of_reach);

  ASSERT_TRUE(count);
  EXPECT_EQ(count.value(), 1);
  EXPECT_TRUE(out_of_reach);
  // Not taken for unreadable: not deleted, not recorded, so a later run
  // screens it; and the next message is not tried at all.
  EXPECT_EQ(lost->Calls("Delete"), 0);
  EXPECT_FALSE(IsProcessed(w.ctx, "01").value());
  EXPECT_EQ(next->Calls("ID"), 0);
  EXPECT_EQ(LoggedTexts(w), (std::vector<std::string>{kBullets, kDetected,
                                                       " |## !2006: " + std::string(ServerMessage::kLost)}));
  EXPECT_THAT(w.message_boxes.shown, IsEmpty());
}

TEST(ProcessBatchTest, ADeletionThatFindsTheMailboxOutOfReachIsNotRecorded) {
  RunWorld w;
  auto unreadable = FakeMessage::Mail("01", "ann@unknown.example", "Hello", "Hi there");
  // A class that cannot be read deletes the message (5a); the deletion
  // then finds the server gone.
  const MessageCollection batch =
      WalkOf({std::make_shared<ServerMessage>(unreadable, FailureKind::kPermanent, true)});
  HandedOn handed_on;
  bool out_of_reach = false;
  EXPECT_EQ(ProcessBatch(w.ctx, batch, handed_on, &out_of_reach).value(), 1);
  EXPECT_TRUE(out_of_reach);
  EXPECT_FALSE(IsProcessed(w.ctx, "01").value());
  EXPECT_THAT(LoggedTexts(w), ::testing::Contains(" |## !5a Unable to delete message. " +
                                                  std::string(ServerMessage::kLost)));

  // The same read failing for good deletes the message, as ever.
  RunWorld other;
  auto broken = FakeMessage::Mail("01", "ann@unknown.example", "Hello", "Hi there");
  broken->set_journal(&other.journal);
  HandedOn again;
  bool stopped = false;
  const MessageCollection one =
      WalkOf({std::make_shared<ServerMessage>(broken, FailureKind::kPermanent, false)});
  EXPECT_EQ(ProcessBatch(other.ctx, one, again, &stopped).value(), 1);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(broken->Calls("Delete"), 1);
}

TEST(GetMailboxTypeTest, OnlyAStoreNamedExactlyPublicFoldersMakesExchange) {
  RunWorld pop3;
  EXPECT_EQ(GetMailboxType(pop3.ctx).value(), "POP3");

  RunWorld other_case;
  other_case.app->ns->AddStore("public folders");
  EXPECT_EQ(GetMailboxType(other_case.ctx).value(), "POP3");

  RunWorld exchange;
  exchange.app->ns->AddStore("Public Folders");
  EXPECT_EQ(GetMailboxType(exchange.ctx).value(), "EXCHANGE");

  RunWorld failing;
  failing.app->ns->FailOn("Folders", "MAPI_E_NETWORK_ERROR");
  const Result<std::string> type = GetMailboxType(failing.ctx);
  ASSERT_FALSE(type);
  EXPECT_EQ(type.description(), "MAPI_E_NETWORK_ERROR");
}

}  // namespace
}  // namespace qb
