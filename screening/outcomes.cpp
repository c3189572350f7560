#include "screening/outcomes.h"

#include "logs/activity_log.h"
#include "logs/log_buffer.h"
#include "logs/process_log.h"
#include "mail/error_report.h"
#include "platform/text_files.h"
#include "screening/aside_record.h"

namespace qb::screening {

bool CarriesPersonalKey(const Screening& s) {
  const std::string& key = s.ctx.Settings.personal_key;
  return !IsUnset(key) && s.body.find(key) != std::string::npos;
}

void Log(Screening& s, std::string_view text) { LogText(s.ctx, text); }

Status Record(Screening& s) { return RecordProcessed(s.ctx, s.id); }

Decision Leave(Screening& s) {
  if (!s.ctx.ThisRun.log_as_it_goes) return Decision::Ended(Record(s));
  // Nothing done for such a message is done twice when a crash makes a
  // later run screen it again: its record may wait.
  if (s.changes_at_start == files::ChangesBegun() && s.sends_at_start == s.ctx.ThisRun.sends) {
    RecordProcessedLater(s.ctx, s.id);
    return Decision::Ended(Status::Success());
  }
  return Decision::Ended(ChangeThenWritePendingLog(s.ctx, [&s] { return Record(s); }));
}

namespace {

// Unrecorded, the message waits for a run that can log why it goes.
bool LeftUnlogged(Screening& s) {
  Log(s, " |## Message left in the Inbox: the activity log cannot be written. ");
  return true;
}

}  // namespace

bool LogUnwritable(Screening& s) {
  if (!s.ctx.ThisRun.log_as_it_goes || WritePendingLog(s.ctx)) return false;
  return LeftUnlogged(s);
}

bool LogUnwritable(Screening& s, const std::function<void()>& before, const std::function<void()>& after) {
  if (!s.ctx.ThisRun.log_as_it_goes) {
    if (before) before();
    if (after) after();
    return false;
  }
  return !WritePendingLogBetween(s.ctx, before, after) && LeftUnlogged(s);
}

namespace {

// Moves the message out of the Inbox: into the Trash, or held.
Decision PutOut(Screening& s, DeletionCode code, std::string_view done_text, PutAside how) {
  // In a run, what led here is in the log file before the message goes,
  // and its line right after: a crash cannot leave a message gone without
  // its lines.
  const bool log_as_it_goes = s.ctx.ThisRun.log_as_it_goes;
  if (LogUnwritable(s)) return Decision::Ended(Status::Success());
  const bool hold = how == PutAside::kHeld;
  const Status moved = hold ? s.message->Hold() : s.message->Delete();
  if (!moved) {
    Log(s, " |## !" + std::string(code.text) +
               (hold ? " Unable to hold message. " : " Unable to delete message. ") + moved.description());
    if (MailboxOutOfReach(moved.failure())) return Undecided(moved.failure());
    return Decision::Ended(Record(s));
  }
  Log(s, done_text);
  const auto note = [&s, how] { return NotePutAside(s.ctx, how, {s.id, s.read_sender, s.message_id}); };
  const Status noted = log_as_it_goes ? ChangeThenWritePendingLog(s.ctx, note) : note();
  if (!noted) {
    Log(s, " |#! The record of mail put aside cannot be written: " + noted.description());
    if (log_as_it_goes) WritePendingLog(s.ctx);
  }
  return Decision::Ended(Status::Success());
}

}  // namespace

Decision Delete(Screening& s, DeletionCode code, std::string_view deleted_text) {
  return PutOut(s, code, deleted_text, PutAside::kDeleted);
}

Decision DeleteOrHold(Screening& s, DeletionCode code) {
  if (!s.ctx.Held.hold) return Delete(s, code);
  return PutOut(s, code, kMessageHeld, PutAside::kHeld);
}

Decision ReportAndLeave(Screening& s, std::string_view heading, const Failure& failure) {
  if (MailboxOutOfReach(failure)) return Undecided(failure);
  std::string text(heading);
  text += failure.description;
  text += files::kCrLf;
  text += files::kCrLf;
  text += "Log: ";
  text += s.ctx.LogBuffer;
  SendErrorReport(s.ctx, text);
  return Leave(s);
}

bool MailboxOutOfReach(const Failure& failure) { return failure.kind == FailureKind::kTemporary; }

Decision Undecided(const Failure& failure) { return Decision::Ended(Status(failure)); }

}  // namespace qb::screening
