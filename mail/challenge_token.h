// The challenge token: what a challenge carries in place of the personal
// key.  It is the keyed hash (HMAC-SHA-256) of the challenged address in
// lower case under the personal key, as 32 upper-case hexadecimal digits.
//
// A reply proves itself by quoting the token of its own sender, and a
// bounce by returning the token of the address it names; neither can be
// made without the key, and one challenge tells its reader nothing about
// the tokens of other addresses or about the key itself.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"

namespace qb {

/// Hexadecimal digits in a token (the first half of the keyed hash).
inline constexpr std::size_t kChallengeTokenDigits = 32;

/// The token of `address` (letter case does not count) under the personal
/// key ctx.Settings.personal_key; empty when no key is set.
std::string ChallengeToken(const Context& ctx, std::string_view address);

/// Whether `text` holds the token of `address` (letter case counting, as
/// for the personal key); never when no key is set.
bool HoldsChallengeToken(const Context& ctx, std::string_view text, std::string_view address);

}  // namespace qb
