// KeyedHash on GLib's GHmac (the GLib that GMime brings).
#pragma once

#include "platform/keyed_hash.h"

namespace qb {

class GlibKeyedHash final : public KeyedHash {
 public:
  std::string HmacSha256(std::string_view key, std::string_view message) const override;
};

}  // namespace qb
