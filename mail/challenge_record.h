// The record of challenges sent: the send log "Sentlog.txt" in the user
// files folder (USF), which says to whom a challenge went, when, and for
// which message.  The screening consults it before it challenges, so that
// no message is challenged twice; a limit on challenges per address or
// per day reads it too.
//
// One line per challenge, in the order sent, each ending in CR LF:
//
//   address TAB yyyy-mm-ddThh:mm:ss TAB message identifier
//
// The address comes first and stands alone until the first TAB, so the
// file still reads as one challenged address per line; the time is the
// local time the server took the challenge; the identifier is the one the
// process log records.  Lines of earlier versions hold the address alone:
// they count for the address, with no time and no message.  The file is
// only ever appended to (whole lines, under the files lock).
//
// Sending is bracketed so that a crash cannot make a second challenge: the
// challenge's line is first appended to the note ".Sentlog.txt.sending"
// beside the log, and goes into the log once the server took the
// challenge (or is dropped, the note emptied, when it did not).  Within a
// batch of the screening the note keeps the lines already in the log, so
// that a challenge costs two appends and no cut of a file; it is emptied
// once it reaches kSendingNoteLimit and as the batch ends
// (EmptySettledChallengeNote), so that between runs it holds only what a
// crash left.  A line of the note that the log lacks is taken as a
// challenge sent (SettleUnfinishedChallenge), since whether the server
// took it can no longer be known.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace qb {

/// The send log's file name, and the name of the note of challenges being
/// sent.
inline constexpr std::string_view kSendLogName = "Sentlog.txt";
inline constexpr std::string_view kSendingNoteName = ".Sentlog.txt.sending";
/// The size past which the note's recorded lines are dropped as the next
/// challenge is recorded.
inline constexpr std::size_t kSendingNoteLimit = 64 * 1024;

/// The time form of the send log: "2003-03-14T14:05:33".
std::string FormatRecordTime(LocalTime time);
/// Reads that form back; nothing for anything else.
std::optional<LocalTime> ParseRecordTime(std::string_view text);

/// Whether a challenge for the message `message_id` was recorded.  False
/// without a user files folder or a send log.  A send log that cannot be
/// read is a failure: the caller must not challenge then.  So is a line
/// that matches by its hash and cannot be read back to confirm it (the log
/// was cut since it was read), here and in LastChallengeTo.
Result<bool> ChallengedBefore(Context& ctx, std::string_view message_id);

/// When `address` (letter case ignored) was last challenged; nothing when
/// it never was, or only on lines that carry no time.
Result<std::optional<LocalTime>> LastChallengeTo(Context& ctx, std::string_view address);

/// How many recorded challenges were sent at `since` or later.
Result<std::size_t> ChallengesSince(Context& ctx, LocalTime since);

/// Notes, before it is sent, that a challenge for the message `message_id`
/// goes to `address` now.  A failure means the challenge must not be sent:
/// nothing would keep it from being sent again.  Without a user files
/// folder there is nothing to note: success.
Status NoteChallengeBegun(Context& ctx, std::string_view address, std::string_view message_id);

/// The server took the noted challenge: its line goes to the send log;
/// the note keeps it (see above).  When the line cannot be written, the
/// note's line still counts at the next run; the failure is the result.
Status RecordChallengeSent(Context& ctx);

/// The noted challenge did not go out: the note is emptied.
void ForgetChallengeBegun(Context& ctx);

/// Takes the lines of a note left by a run that ended between sending and
/// recording as challenges sent: each goes to the send log unless the log
/// has it already; then the note is emptied.  Called as a run starts.
Status SettleUnfinishedChallenge(Context& ctx);

/// Empties the note when it holds only lines this program moved into the
/// send log and is as this program left it; another note stays for the
/// next run to settle.  Called as a batch of the screening ends.
void EmptySettledChallengeNote(Context& ctx);

}  // namespace qb
