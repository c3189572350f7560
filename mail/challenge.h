// The challenge: the message that tells an unknown sender that the mail
// was not delivered and asks for one reply without changing the subject.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"

namespace qb {

/// The maker's web address, quoted in every challenge.
inline constexpr std::string_view kMakerWebAddress = "https://www.quellbox.example/";

/// The send log: one challenged address per line, with the time it went
/// out (challenge_history.h), in the user files folder (USF).  Only ever
/// appended to.
inline constexpr std::string_view kSendLogName = "Sentlog.txt";

/// The subject as a challenge quotes it: on one line (each line break or
/// control character a blank) and at most 200 characters, followed by
/// "..." when it was longer.
std::string QuotedSubject(std::string_view subject);

/// Sends the challenge to ctx.SenderAddress, quoting ctx.MessageSubject,
/// from the first own address, with "-=CONFIRM: " + the sender as subject,
/// the sender's challenge token (never the personal key) in the body and
/// at the start of the Message-ID, and marked as an automatic reply.
/// Gives kStatusSent when the server took the message (and then appends
/// the address and the time to the send log; a failure there is dropped), otherwise
/// kStatusNoResponse.  The caller logs the status.
std::string SendChallenge(Context& ctx);

}  // namespace qb
