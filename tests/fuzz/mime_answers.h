// Every read a message offers, as one text: what the header-first and the
// whole reading of the same bytes must both give.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/mime_message.h"

namespace qb::fuzz {

/// Limits small enough that short inputs meet every one of them.
MimeLimits TightLimits();

/// One line per read ("subject: ...", "plain text: ..."), failures with
/// their kind and description.
std::string AllReads(const MimeMessage& message);

/// The reads of `bytes` parsed both ways, or the failure of each; empty
/// when they agree, else both side by side.
std::string ReadingsDiffer(std::string_view bytes, const MimeLimits& limits);

}  // namespace qb::fuzz
