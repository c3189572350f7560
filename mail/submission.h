// What every message this program sends shares: the submission settings
// handed to the SMTP sender, the status texts, and the body form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "platform/mail_sender.h"

namespace qb {

/// Seconds to wait for the server: a challenge waits longer than the
/// final confirmation and the error report.
inline constexpr int kChallengeTimeoutSeconds = 8;
inline constexpr int kReportTimeoutSeconds = 5;

/// The status texts of a send, as the activity log shows them.
inline constexpr std::string_view kStatusSent = "SENT";
inline constexpr std::string_view kStatusNoResponse = "The destination mail server does not respond.";

/// The submission settings: the server SVR, port 25 unless SVR names one,
/// the time-out given, and "MDN <first own address>" as reply and sender
/// address.  Only the first
/// own address goes between the angle brackets: a list of them would make
/// a malformed header that replies could not follow.
SmtpConfiguration SubmissionSettings(const Context& ctx, int timeout_seconds);

/// Sends in a row that could not reach or hear the mail server, after
/// which a screening run attempts no more sends.
inline constexpr int kUnansweredSendsLimit = 2;

/// What the log says of a send not attempted for that reason.
inline constexpr std::string_view kNotAttempted = "not attempted: the mail server did not answer twice in this run. ";

/// Whether this screening run gave up on the mail server: its last
/// kUnansweredSendsLimit sends (ctx.ThisRun) could not reach or hear it.
bool ServerGivenUp(const Context& ctx);

/// Counts a send's outcome toward ServerGivenUp: a failure of kind
/// kTemporary (no connection, no greeting, no answer in time, a 4xx
/// answer) adds one; success or a refusal, the server having answered,
/// starts the count again.  Every send is counted in ctx.ThisRun.sends.
void NoteServerAnswer(Context& ctx, const Status& sent);

/// The body lines joined by CR LF, with no line end after the last.
std::string JoinBodyLines(const std::vector<std::string>& lines);

}  // namespace qb
