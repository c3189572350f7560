// The challenge: the message that tells an unknown sender that the mail
// was not delivered and asks for one reply without changing the subject.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "mail/challenge_record.h"
#include "platform/result.h"

namespace qb {

/// The maker's web address, quoted in every challenge.
inline constexpr std::string_view kMakerWebAddress = "https://www.quellbox.example/";

/// What sending a challenge came to.
struct ChallengeOutcome {
  /// The status text the log shows: kStatusSent when the server took the
  /// challenge, else kStatusNoResponse.
  std::string status;
  /// Success, or why the challenge did not go out: the server's failure,
  /// whose kind says whether trying again can help (kTemporary: the server
  /// could not be reached or heard, or answered 4xx; any other kind: it
  /// refused), or the record's.
  Status failure;
  /// The challenge could not be noted in the record of challenges, so it
  /// was not sent: sending it might make a second one later.
  bool not_noted = false;
};

/// The subject as a challenge quotes it: on one line (each line break or
/// control character a blank) and at most 200 characters, followed by
/// "..." when it was longer.
std::string QuotedSubject(std::string_view subject);

/// Sends the challenge for the message `message_id` to ctx.SenderAddress,
/// quoting ctx.MessageSubject, from the first own address, with
/// "-=CONFIRM: " + the sender as subject, the sender's challenge token
/// (never the personal key) in the body and at the start of the
/// Message-ID, and marked as an automatic reply.  The challenge is noted in
/// the record of challenges (challenge_record.h) before it is sent, and
/// recorded in the send log once the server took it (a failure there is
/// dropped: the note stays and still counts).  The caller logs the status.
ChallengeOutcome SendChallenge(Context& ctx, std::string_view message_id);

}  // namespace qb
