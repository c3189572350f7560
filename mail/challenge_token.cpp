/*
 * Derives a token from the address and the personal key on demand, storing none, so checking a
 * text means computing the token again and searching for it.
 */
#include "mail/challenge_token.h"

#include "context/loaded_settings.h"
#include "platform/text.h"

namespace qb {

std::string ChallengeToken(const Context& ctx, std::string_view address) {
  const std::string& key = ctx.Settings.personal_key;
  if (IsUnset(key)) return {};
  return ctx.services.keyed_hash.HmacSha256(key, LowerCase(address)).substr(0, kChallengeTokenDigits);
}

bool HoldsChallengeToken(const Context& ctx, std::string_view text, std::string_view address) {
  const std::string token = ChallengeToken(ctx, address);
  // An empty token would be found in any text, hence the test first.
  return !token.empty() && text.find(token) != std::string_view::npos;
}

}  // namespace qb
