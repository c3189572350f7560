// The per-message screening's state and the outcomes every step decides
// with: log a text, record, leave, delete with a code, report and leave.
//
// A step either lets the screening go on with the next step or ends it
// with a Decision.  An ended screening carries a Status: success, or a
// failure that no step handled (a process-log record that could not be
// written, a read no step expects to fail), which the screening run logs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/messaging.h"
#include "platform/result.h"
#include "platform/safe_items.h"
#include "platform/text_files.h"

namespace qb::screening {

/// The code a failed deletion logs, naming the step that deleted.
struct DeletionCode {
  std::string_view text;
};

// Identifier or class unreadable; forbidden characters in the sender.
inline constexpr DeletionCode kCode5a{"5a"};
// A bounced challenge, reported by class.
inline constexpr DeletionCode kCode9{"9"};
// A sender without "@": no address entry; its proxies unreadable; no address left.
inline constexpr DeletionCode kCode64a{"64a"};
inline constexpr DeletionCode kCode64b{"64b"};
inline constexpr DeletionCode kCode64c{"64c"};
// No body at all.
inline constexpr DeletionCode kCode64e{"64e"};
// Forged own mail: the own-address setting is a list / a single address.
inline constexpr DeletionCode kCode65a{"65a"};
inline constexpr DeletionCode kCode65b{"65b"};
// A report recognised by sender or subject: bounced challenge without an
// address; bounced challenge; other report with an address; without one.
inline constexpr DeletionCode kCode66{"66"};
inline constexpr DeletionCode kCode67a{"67a"};
inline constexpr DeletionCode kCode67b{"67b"};
inline constexpr DeletionCode kCode67c{"67c"};
// Black-listed domain; black-listed sender.
inline constexpr DeletionCode kCode68a{"68a"};
inline constexpr DeletionCode kCode68b{"68b"};
// A confirmed reply to a challenge.
inline constexpr DeletionCode kCode70a{"70a"};
// A challenged sender: the subject carried the challenge tag / did not.
inline constexpr DeletionCode kCode72a{"72a"};
inline constexpr DeletionCode kCode73a{"73a"};

/// The deletion text logged when a deletion succeeds, unless a step names
/// another.
inline constexpr std::string_view kMessageDeleted = " |++ Message Deleted. ";

/// What one message's screening knows, from its first step to its end.
/// ctx.SenderAddress and ctx.MessageSubject belong to it as well.
struct Screening {
  Screening(Context& context, std::shared_ptr<Message> screened)
      : ctx(context),
        message(std::move(screened)),
        changes_at_start(files::ChangesBegun()),
        sends_at_start(context.ThisRun.sends) {}

  Context& ctx;
  std::shared_ptr<Message> message;
  /// The identifier recorded in the process log.
  std::string id;
  /// The message class in upper case.
  std::string message_class;
  /// The safe wrapper around the message, from step 5 on.
  std::unique_ptr<SafeMailItem> safe;
  /// The body searched by the later steps: plain text, else HTML source.
  std::string body;
  /// The code of the challenge's deletion: 72a once a subject with the
  /// challenge tag was found to be no reply.
  DeletionCode challenge_code = kCode73a;
  /// The sender's address as step 5 read it, and the Message-ID (empty
  /// when it has none): what the record of mail put aside knows it by.
  std::string read_sender;
  std::string message_id;
  /// files::ChangesBegun() and ctx.ThisRun.sends as the screening began.
  std::uint64_t changes_at_start;
  int sends_at_start;
};

/// Whether the body holds the personal key (letter case counting); never
/// when no key is set.
bool CarriesPersonalKey(const Screening& s);

/// Go on with the next step, or the screening of the message has ended.
class [[nodiscard]] Decision {
 public:
  static Decision GoOn() { return Decision(false, {}); }
  static Decision Ended(Status status) { return Decision(true, std::move(status)); }

  bool ended() const { return ended_; }
  /// Valid once ended: success, or the failure no step handled.
  const Status& status() const { return status_; }

 private:
  Decision(bool ended, Status status) : ended_(ended), status_(std::move(status)) {}
  bool ended_;
  Status status_;
};

/// Appends an activity-log line with `text` (marker included).
void Log(Screening& s, std::string_view text);

/// Records the message in the process log, so that later runs skip it.
Status Record(Screening& s);

/// Records the message and ends its screening; it stays in the Inbox.
/// In a run that logs as it goes (ctx.ThisRun), the record of a message
/// whose screening has changed no file and sent no mail waits for the
/// next write of the log (RecordProcessedLater); otherwise the record and
/// the pending log text are written at once.
Decision Leave(Screening& s);

/// In a run that logs as it goes (ctx.ThisRun): writes the pending log
/// text, and when it cannot be written, logs that the message is left in
/// the Inbox and gives true: the caller then ends without sending or
/// moving anything, and without recording the message.
bool LogUnwritable(Screening& s);
/// The same, sharing its hold of the files lock with changes of the user
/// files (WritePendingLogBetween): `before` is made first, `after` only
/// when the text was written.  Outside such a run both are made.
bool LogUnwritable(Screening& s, const std::function<void()>& before, const std::function<void()>& after);

/// Deletes the message.  A failed deletion logs " |## !" + code +
/// " Unable to delete message. " + the failure and records the message;
/// a deletion that succeeds logs `deleted_text`.  Ends the screening.
/// In a run that logs as it goes (ctx.ThisRun), the pending log text is
/// written before the deletion and again after its line; when it cannot be
/// written, the message is not deleted but left in the Inbox, unrecorded,
/// with a line saying why: no message goes to the Trash without the lines
/// that sent it there.
/// A deletion that failed because the mailbox cannot be reached now (a
/// temporary failure) is not recorded: the screening ends with that
/// failure, and a later run takes the message again.
/// A deletion that succeeds is noted in the record of mail put aside
/// (aside_record.h); a note that cannot be written is logged.
Decision Delete(Screening& s, DeletionCode code, std::string_view deleted_text = kMessageDeleted);

/// The deletion text of a message held.
inline constexpr std::string_view kMessageHeld = " |++ Message Held. ";

/// Mail of an unknown sender: held (moved to the held-mail folder) when
/// ctx.Held.hold is on, as Delete does it, with " |## !" + code +
/// " Unable to hold message. " for a failure and kMessageHeld for
/// success; otherwise deleted.
Decision DeleteOrHold(Screening& s, DeletionCode code);

/// Sends the error report (`heading` + the failure, an empty line, "Log: "
/// and the activity log so far) and leaves the message.  A temporary
/// failure ends the screening undecided instead (Undecided).
Decision ReportAndLeave(Screening& s, std::string_view heading, const Failure& failure);

/// Whether a failed read says the mailbox cannot be reached now, rather
/// than that the message cannot be read: a temporary failure.
bool MailboxOutOfReach(const Failure& failure);

/// Ends the screening with `failure` and nothing decided: the message is
/// neither deleted nor recorded, so a later run screens it again.  For a
/// read that failed because the mailbox is out of reach.
Decision Undecided(const Failure& failure);

}  // namespace qb::screening
