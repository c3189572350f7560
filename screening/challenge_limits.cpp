/*
 * Tests two independent limits in turn, the wait for one address and then the total over 24 hours,
 * and words the first that forbids a challenge. A limit of zero or less is off, and its record is
 * not read. A failed read comes back as a failure, never as the empty string that permits sending.
 */
#include "screening/challenge_limits.h"

#include <chrono>

#include "mail/challenge_record.h"
#include "screening/header_fields.h"

namespace qb::screening {

Result<std::string> ChallengeLimitReason(Context& ctx, std::string_view address) {
  const ChallengeSettings& limits = ctx.Challenges;
  const LocalTime now = ctx.services.clock.Now();
  if (limits.days_between_challenges > 0) {
    Result<std::optional<LocalTime>> last = LastChallengeTo(ctx, address);
    if (!last.ok()) return last.failure();
    const LocalTime since = now - std::chrono::days{limits.days_between_challenges};
    // The comparison is strict: with a limit of 7 days, a challenge exactly 7 days old no longer
    // blocks. An address with no recorded challenge passes.
    if (last.value() && *last.value() > since) {
      return LoggableText(address) + " was challenged on " + FormatRecordTime(*last.value()) + ", less than " +
             std::to_string(limits.days_between_challenges) +
             (limits.days_between_challenges == 1 ? " day ago" : " days ago");
    }
  }
  if (limits.challenges_per_day > 0) {
    Result<std::size_t> sent = ChallengesSince(ctx, now - std::chrono::hours{24});
    if (!sent.ok()) return sent.failure();
    // The limit is known to be positive here, so the cast to an unsigned type cannot wrap. With a
    // limit of 20, the twentieth challenge still goes out and the next is refused.
    if (sent.value() >= static_cast<std::size_t>(limits.challenges_per_day)) {
      return std::to_string(sent.value()) + " challenges went out in the last 24 hours, the most allowed";
    }
  }
  return std::string();
}

}  // namespace qb::screening
