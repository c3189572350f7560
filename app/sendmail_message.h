// What `quellbox sendmail` takes from its caller, as sendmail takes it:
// the options, the message on standard input, and the header fields a
// submitted message must carry.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb {

/// sendmail's exit statuses (sysexits.h).
inline constexpr int kExSendOk = 0;
inline constexpr int kExSendUsage = 64;
inline constexpr int kExSendDataErr = 65;
inline constexpr int kExSendNoUser = 67;
inline constexpr int kExSendUnavailable = 69;
inline constexpr int kExSendTempFail = 75;
inline constexpr int kExSendConfig = 78;

struct SendmailOptions {
  bool help = false;
  /// -t: the recipients of the To, Cc and Bcc headers are added.
  bool extract_recipients = false;
  /// -i, -oi: a line holding a single "." does not end the message.
  bool ignore_dots = false;
  /// -f ADDRESS (or -r ADDRESS): the envelope sender.
  std::string envelope_from;
  /// -F NAME: the sender's full name, for the From added to a message
  /// that has none.
  std::string full_name;
  /// The operands.
  std::vector<std::string> recipients;
};

/// Reads sendmail's options: -t, -i and -v (also together, "-ti"), -f and
/// -r with the address and -F with the full name joined or as the next
/// argument, and the options mail programs pass that change nothing here
/// (-v, -oi, -bm, -oem and the other -oe error modes, -odi, -odb); "--"
/// ends the options; --help.  A failure names an option that is unknown
/// or lacks its value.
Result<SendmailOptions> ParseSendmailOptions(const std::vector<std::string>& args);

/// The largest message taken from standard input.
inline constexpr std::size_t kMaxSubmittedMessage = 32u << 20;

/// Reads the message from `in`: up to its end, or, unless `ignore_dots`,
/// up to a line holding a single "." (with either line end).  A failure
/// when it cannot be read or is longer than `limit`.
Result<std::string> ReadSubmittedMessage(std::FILE* in, bool ignore_dots, std::size_t limit);

/// Whether the header block of `message` holds the field `name` (letter
/// case ignored).
bool HasHeaderField(std::string_view message, std::string_view name);

/// `message` with the fields a submitted message must have and lacks put
/// in front: From (`from`), Date (`date`) and Message-ID (`message_id`),
/// each ending in CR LF.
std::string AddMissingFields(std::string message, const std::string& from, const std::string& date,
                             const std::string& message_id);

}  // namespace qb
