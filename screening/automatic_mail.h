// Mail that no one should answer automatically (RFC 3834 and the practice
// of mailing lists): a challenge sent to it is backscatter or a mail loop.
#pragma once

#include <string>
#include <vector>

#include "screening/header_fields.h"

namespace qb::screening {

/// Why the message with these header fields must not be answered, as a
/// text for the log ("the envelope sender is empty (Return-Path: <>)");
/// empty when nothing says so.  Looked at, in this order:
/// - the topmost Return-Path (the envelope sender the delivery recorded):
///   empty ("<>", or no address at all), or a mailer daemon (local part
///   "mailer-daemon", letter case ignored);
/// - Auto-Submitted with any value but "no" (comments and parameters
///   after the keyword do not count);
/// - Precedence "bulk", "list" or "junk";
/// - any List-* field (List-Id, List-Unsubscribe, List-Post, ...).
std::string AutomaticMailReason(const std::vector<RawHeaderField>& fields);

}  // namespace qb::screening
