// Keyed hashes (message authentication codes) computed by a maintained
// cryptographic library, never by code of our own.
//
// The challenge token is one: it ties a challenge to the address it went
// to under the personal key, so that whoever receives a challenge learns
// nothing of the key and cannot make the token of another address.
#pragma once

#include <string>
#include <string_view>

namespace qb {

class KeyedHash {
 public:
  virtual ~KeyedHash() = default;
  /// HMAC-SHA-256 (RFC 2104, FIPS 180-4) of `message` under `key`, as 64
  /// upper-case hexadecimal digits.  Cannot fail.
  virtual std::string HmacSha256(std::string_view key, std::string_view message) const = 0;
};

}  // namespace qb
