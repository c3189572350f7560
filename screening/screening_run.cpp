#include "screening/screening_run.h"

#include <exception>
#include <utility>

#include "context/user_files_lock.h"
#include "logs/activity_log.h"
#include "logs/log_buffer.h"
#include "logs/process_log.h"
#include "mail/challenge_record.h"
#include "platform/message_box.h"
#include "platform/text_files.h"
#include "screening/held_mail.h"
#include "screening/process_mail.h"

namespace qb {
namespace {

// A message without a usable identifier cannot be screened or recorded:
// it is deleted unscreened, and not counted.
void DeleteIndecipherable(Context& ctx, Message& message) {
  if (!message.Delete()) {
    LogText(ctx, " |#! Unable to delete message. ");
    return;
  }
  LogText(ctx, " |#+ Message Entry ID is indecipherable. ");
  LogText(ctx, " |++ Invalid Message Deleted. ");
}

// One message's turn up to and including its screening.  Adds to `count`
// when the message is handed on.  False when the mailbox turned out to be
// out of reach: nothing more can be screened now.
bool TakeTurn(Context& ctx, const std::shared_ptr<Message>& message, HandedOn& handed_on, int& count) {
  Result<std::string> id = message->ID();
  if (!id && id.kind() == FailureKind::kTemporary) {
    LogText(ctx, " |## !2006: " + id.description());
    return false;
  }
  if (!id || id.value().empty()) {
    DeleteIndecipherable(ctx, *message);
    return true;
  }
  const HandedOn::Digest digest = handed_on.DigestOf(id.value());
  if (handed_on.contains(digest)) return true;
  const Result<bool> processed = IsProcessed(ctx, id.value());
  if (processed && processed.value()) return true;

  ++count;
  handed_on.insert(digest);
  if (!processed) LogText(ctx, " |## !2002: " + processed.description());
  LogText(ctx, " |\u2022\u2022\u2022\u2022");
  LogText(ctx, " |++ Incoming Message Detected. ");
  if (const Status screened = CDOProcessMail(ctx, message); !screened) {
    LogText(ctx, " |## !2006: " + screened.description());
    return screened.kind() != FailureKind::kTemporary;
  }
  return true;
}

void ShowError222(Context& ctx, std::string_view description) {
  ctx.services.message_boxes.Show(OkBox("Error 222: " + std::string(description), ""));
}

// Keeps the Inbox's view as the user left it; nothing depends on it.
void SaveInboxView(Context& ctx) {
  if (!ctx.InboxFolder) return;
  Result<std::shared_ptr<View>> view = ctx.InboxFolder->CurrentView();
  if (view && view.value()) view.value()->Save().Ignore();
}

Status ShowSetupWithoutCancel(Context& ctx) {
  SetupWindow* setup = ctx.services.windows.setup;
  if (!setup) return Fail("The setup window is not available.");
  if (Status hidden = setup->HideCancel(); !hidden) return hidden;
  return setup->ShowModal();
}

void WriteClosingBlock(Context& ctx, int run_count) {
  if (run_count == 0) return;
  LogRule(ctx);
  if (run_count == 1) {
    LogText(ctx, " |++ 1 Message processed.");
  } else {
    LogText(ctx, " |++ " + std::to_string(run_count) + " Messages processed in batch.");
  }
  LogRule(ctx);
}

// What an earlier run that was killed may have left: temporary files of
// rewrites it did not finish, and a challenge it sent but did not record.
void TidyAfterEarlierRuns(Context& ctx) {
  auto lock = LockUserFiles(ctx);
  if (!lock) return;  // the first change of the run reports it
  const LoadedSettings& s = ctx.Settings;
  for (const std::string* path : {&s.white_list_file, &s.black_list_file, &s.process_log_file,
                                  &s.activity_log_file}) {
    if (!IsUnset(*path)) files::RemoveStrayTemporaries(*path).Ignore();
  }
  SettleUnfinishedChallenge(ctx).Ignore();  // noting the next challenge tries again
}

// Writes the pending log text and the records waiting with it.  False
// when the records could not be written for want of the files lock: the
// batch then ends, as a screening whose record could not be written for
// that reason ends it.
bool WritePendingRecordsAndLog(Context& ctx) {
  WritePendingLog(ctx);
  return !std::exchange(ctx.ThisRun.records_locked_out, false);
}

// Marks, while it lives, that the log is written as the run goes.
class LoggingAsItGoes {
 public:
  explicit LoggingAsItGoes(Context& ctx) : ctx_(ctx), was_(ctx.ThisRun.log_as_it_goes) {
    ctx.ThisRun.log_as_it_goes = true;
  }
  ~LoggingAsItGoes() { ctx_.ThisRun.log_as_it_goes = was_; }
  LoggingAsItGoes(const LoggingAsItGoes&) = delete;
  LoggingAsItGoes& operator=(const LoggingAsItGoes&) = delete;

 private:
  Context& ctx_;
  bool was_;
};

// Offers, while it lives, to read the message after the one in turn ahead
// (RunNotes::read_ahead) into `next`, unless the host asked to stop.  It
// may be one the run then skips: the reading is done while waiting.  Made
// once a batch, so that a turn costs no new function.
class ReadingAhead {
 public:
  ReadingAhead(Context& ctx, const MessageCollection& messages, std::shared_ptr<Message>& next) : ctx_(ctx) {
    ctx.ThisRun.read_ahead = [this, &ctx, &messages, &next] {
      if (next || turn_ + 1 >= messages.size() || ctx.services.stop_request.Requested()) return;
      next = messages.Take(turn_ + 1);
      next->ReadAhead();
    };
  }
  ~ReadingAhead() { ctx_.ThisRun.read_ahead = nullptr; }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;

  /// Message `i` is in turn.
  void Turn(std::size_t i) { turn_ = i; }

 private:
  Context& ctx_;
  std::size_t turn_ = 0;
};

}  // namespace

void ProcessInbox(Context& ctx) {
  ctx.ThisRun = RunNotes{};
  TidyAfterEarlierRuns(ctx);
  ExpireHeldMail(ctx);
  int run_count = 0;
  HandedOn handed_on;
  StopRequest& stop = ctx.services.stop_request;
  while (!stop.Requested()) {
    Result<MessageCollection> collection = GetUnreadMessages(ctx);
    if (!collection || collection.value().empty()) break;
    bool out_of_reach = false;
    const int batch_count =
        ProcessBatch(ctx, collection.value(), handed_on, &out_of_reach).ValueOr(0);
    run_count += batch_count;
    if (batch_count == 0 || out_of_reach) break;
  }
  WriteClosingBlock(ctx, run_count);
}

Result<int> ProcessBatch(Context& ctx, const MessageCollection& messages, HandedOn& handed_on,
                         bool* out_of_reach) {
  if (IsUnset(ctx.Settings.personal_key)) {
    if (Status shown = ShowSetupWithoutCancel(ctx); !shown) return shown.failure();
    return 0;
  }
  if (messages.empty()) return 0;

  Clock& clock = ctx.services.clock;
  StopRequest& stop = ctx.services.stop_request;
  const auto started = clock.Monotonic();
  int count = 0;
  LoggingAsItGoes logging(ctx);
  // One look at each file for the messages screened before from here up to
  // and including the next one screened now: a message found in the
  // process log is only left as it is, so a record removed meanwhile by
  // another program is seen by the next run.  Messages whose records wait
  // (RecordProcessedLater) share a look with the one after them: they
  // changed nothing, and the look ends at the next write, at most
  // kRecordsWait later.
  ParsedFiles::Look look(ctx.FileIndexes);
  // The next message, when a step of this one read it ahead.
  std::shared_ptr<Message> next;
  ReadingAhead reading_ahead(ctx, messages, next);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (stop.Requested() || clock.Monotonic() - started >= kBatchDeadline) break;
    // Made for its turn and let go after it: a long run's records grow as
    // it goes, the messages it has finished with do not.
    const std::shared_ptr<Message> message = next ? std::exchange(next, nullptr) : messages.Take(i);
    reading_ahead.Turn(i);
    const int before = count;
    // No exception may reach the host: one message's mishap is shown and
    // the batch goes on with the next message.
    try {
      if (!TakeTurn(ctx, message, handed_on, count)) {
        if (out_of_reach) *out_of_reach = true;
        break;
      }
    } catch (const std::exception& e) {
      ShowError222(ctx, e.what());
    } catch (...) {
      ShowError222(ctx, "An unexpected failure occurred.");
    }
    if (count != before && ctx.ThisRun.records_waiting_count == 0) look.Again();
    // Lines of messages whose records wait (RecordProcessedLater) wait
    // with them.
    if ((ctx.ThisRun.records_waiting_count == 0 || RecordsDue(ctx)) && !WritePendingRecordsAndLog(ctx)) {
      if (out_of_reach) *out_of_reach = true;
      break;
    }
    SaveInboxView(ctx);
  }
  if (!WritePendingRecordsAndLog(ctx) && out_of_reach) *out_of_reach = true;
  EmptySettledChallengeNote(ctx);
  return count;
}

Result<MessageCollection> GetUnreadMessages(Context& ctx) {
  if (!ctx.CDOSession) return Fail("The messaging session is not logged on.");
  Result<std::shared_ptr<MessageFolder>> inbox = ctx.CDOSession->Inbox();
  if (!inbox) return inbox.failure();
  Result<std::shared_ptr<Messages>> messages = inbox.value()->GetMessages();
  if (!messages) return messages.failure();
  if (Status filtered = messages.value()->FilterUnread(); !filtered) return filtered.failure();
  return messages.value()->Walk();
}

}  // namespace qb
