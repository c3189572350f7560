// The white and black lists: plain text files (settings WLP and BLP) that
// the user may edit by hand; an edit counts at the next lookup.  Lookups
// go through an index of each list kept in ctx.FileIndexes while the file
// is unchanged (platform/parsed_files.h), so they cost the same whatever
// the list's length.
//
// A list created here starts with three header lines: the creation date,
// "WHITE LIST CREATED." or "BLACK LIST CREATED.", and the rule line.  Then
// one entry per line: an address, or a domain rule "*." + domain.
//
// An entry counts as present where the sought text occurs in a line with
// no address character (letter, digit, . _ % + -) directly before or
// after it, ignoring case: "bob@example.com" is not found in a list that
// holds "ob@example.com", while a hand-written "Bob <bob@example.com>"
// line still counts.
#pragma once

#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

enum class ListKind { kBlack = 1, kWhite = 2 };

/// Whether the white list holds ctx.SenderAddress or the domain rule for
/// its domain.  Logs " |++ Checking White List for " + the sender; creates
/// a missing list (header only, logged) and answers false.  A sender
/// without "@" shows "Error in CheckWhiteList: " and answers false.  A
/// list that cannot be read or created is a failure for the caller.
Result<bool> CheckWhiteList(Context& ctx);

/// The same for the black list ("Error in CheckTwitList: "); a list that
/// cannot be read counts as not listing the sender.
bool CheckTwitList(Context& ctx);

/// Whether `entry` (an address or a domain rule) is present in the list.
/// Creates the lists folder when missing; a missing list answers false
/// (the list is not created).  Read failures reach the caller.
Result<bool> IsListed(Context& ctx, std::string_view entry, ListKind kind);

/// IsListed("*." + GetDomain(address), kind).
Result<bool> IsDomainListed(Context& ctx, std::string_view address, ListKind kind);

/// Appends ctx.SenderAddress to the white list (created without header
/// when missing), and logs " |++ Added ... to AUTHLIST." or
/// " |## ERROR Accessing White List file." + the failure.  No duplicate
/// test.  An address holding a line break is a failure, never written.
Status AddSenderToWhiteList(Context& ctx);

/// Adds ctx.SenderAddress to the black list unless it is present exactly
/// as written (letter case counts here; the address-character rule above
/// holds); a missing list is created with its header first.  An address
/// holding a line break is a failure, never written.  Success when written or already present; a failure
/// is also logged as " |## ERROR Accessing Blacklist file." + description.
Status AddSenderToBlackList(Context& ctx);

}  // namespace qb
