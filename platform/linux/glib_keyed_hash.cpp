#include "platform/linux/glib_keyed_hash.h"

#include <glib.h>

#include <memory>

namespace qb {
namespace {

struct HmacUnref {
  void operator()(GHmac* hmac) const { g_hmac_unref(hmac); }
};

}  // namespace

std::string GlibKeyedHash::HmacSha256(std::string_view key, std::string_view message) const {
  // g_hmac_new copies the key; an empty key is valid for HMAC.
  static const guchar kNoKey = 0;
  const auto* key_bytes = key.empty() ? &kNoKey : reinterpret_cast<const guchar*>(key.data());
  std::unique_ptr<GHmac, HmacUnref> hmac(g_hmac_new(G_CHECKSUM_SHA256, key_bytes, key.size()));
  g_hmac_update(hmac.get(), reinterpret_cast<const guchar*>(message.data()),
                static_cast<gssize>(message.size()));
  std::string hex = g_hmac_get_string(hmac.get());  // lower case; owned by the GHmac
  for (char& c : hex) c = g_ascii_toupper(c);
  return hex;
}

}  // namespace qb
