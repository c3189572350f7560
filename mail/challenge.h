// The challenge: the message that tells an unknown sender that the mail
// was not delivered and asks for one reply without changing the subject.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "mail/challenge_record.h"
#include "platform/mail_sender.h"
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
  /// refused).
  Status failure;
};

/// The subject as a challenge quotes it: on one line (each line break or
/// control character a blank) and at most 200 characters, followed by
/// "..." when it was longer.
std::string QuotedSubject(std::string_view subject);

/// Sends the challenge to ctx.SenderAddress, quoting ctx.MessageSubject,
/// from the first own address, with "-=CONFIRM: " + the sender as subject,
/// the sender's challenge token (never the personal key) in the body and
/// at the start of the Message-ID, and marked as an automatic reply.  The
/// caller logs the status.
///
/// The caller brackets it with the record of challenges
/// (challenge_record.h), so that a crash cannot make a second challenge:
/// NoteChallengeBegun before the challenge can reach the server (in
/// `before_data`, which runs while the server answers the envelope; see
/// MailSender::Send: when it fails, nothing is sent), and after it
/// RecordChallengeSent when the server took the challenge, else
/// ForgetChallengeBegun.  Each of those may share a hold of the files lock
/// with the caller's own writes; this is never called under the lock.
ChallengeOutcome SendChallenge(Context& ctx, const BeforeData& before_data = {});

}  // namespace qb
