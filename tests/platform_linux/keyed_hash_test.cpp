// The keyed hash on GLib against the test vectors of RFC 4231.
#include <gtest/gtest.h>

#include "platform/linux/glib_keyed_hash.h"

namespace qb {
namespace {

TEST(GlibKeyedHashTest, GivesTheHmacSha256OfRfc4231) {
  struct Vector {
    std::string key;
    std::string data;
    std::string mac;
  };
  const std::vector<Vector> vectors = {
      {std::string(20, '\x0b'), "Hi There",
       "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
      {"Jefe", "what do ya want for nothing?",
       "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
      // A key longer than the hash's block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
  };
  const GlibKeyedHash hash;
  for (const Vector& v : vectors) EXPECT_EQ(hash.HmacSha256(v.key, v.data), v.mac) << v.data;
}

TEST(GlibKeyedHashTest, AnEmptyKeyOrMessageIsHashedToo) {
  const GlibKeyedHash hash;
  EXPECT_EQ(hash.HmacSha256("", "").size(), 64u);
  EXPECT_NE(hash.HmacSha256("", "a"), hash.HmacSha256("", ""));
  EXPECT_NE(hash.HmacSha256("k", "a"), hash.HmacSha256("K", "a"));
}

}  // namespace
}  // namespace qb
