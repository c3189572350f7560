// When challenges went out, as the send log records them: what the limits
// on challenges read (one per address in a period, so many a day).
//
// The send log (kSendLogName, in the user files folder) has one line per
// challenge, in the order sent, each ending in CR LF:
//
//   address TAB yyyy-mm-ddThh:mm:ss TAB [message identifier]
//
// The address comes first and stands alone until the first TAB, so the
// file still reads as one challenged address per line; the time is the
// local time the server took the challenge.  Lines of earlier versions
// hold the address alone: they count for the address, with no time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "context/context.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace qb {

/// The time form of the send log: "2003-03-14T14:05:33".
std::string FormatRecordTime(LocalTime time);
/// Reads that form back; nothing for anything else.
std::optional<LocalTime> ParseRecordTime(std::string_view text);

/// When `address` (letter case ignored) was last challenged; nothing when
/// it never was, or only on lines that carry no time.  Nothing without a
/// user files folder or a send log; a send log that cannot be read is a
/// failure.
Result<std::optional<LocalTime>> LastChallengeTo(Context& ctx, std::string_view address);

/// How many recorded challenges were sent at `since` or later.
Result<std::size_t> ChallengesSince(Context& ctx, LocalTime since);

}  // namespace qb
