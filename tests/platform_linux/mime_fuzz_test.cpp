// Random and mutated messages through every read (the fuzz targets'
// checks: no crash, valid UTF-8 out, results and the parsed tree within the
// limits).  Deterministic seeds, so a failure repeats.
#include <gtest/gtest.h>

#include <random>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

std::string Mutate(std::string bytes, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 4);
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = random() % bytes.size();
    switch (kind(random)) {
      case 0:  // flip a byte
        bytes[at] = static_cast<char>(random());
        break;
      case 1:  // cut the message short
        bytes.resize(at);
        break;
      case 2:  // repeat a slice (boundaries, headers)
        bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 200));
        break;
      case 3:  // drop a slice
        bytes.erase(at, 1 + random() % 64);
        break;
      default:  // a line break where none belongs
        bytes.insert(at, (random() % 2) ? "\r\n" : "\n\n--");
        break;
    }
  }
  return bytes;
}

TEST(MimeFuzzTest, RandomBytes) {
  std::mt19937 random(20230314);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(random() % 4096, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (i % 3 == 0) bytes = "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n" + bytes;
    fuzz::MimeReading(bytes);
    fuzz::VCardReader(bytes);
  }
}

TEST(MimeFuzzTest, MutatedRealMail) {
  const char* fixtures[] = {"encoded_subject.eml", "dsn_returned_challenge.eml", "dsn_other_mail.eml",
                            "read_receipt.eml",    "calendar_request.eml",       "html_only.eml",
                            "alternative.eml",     "smime_signed.eml",           "vcard.eml",
                            "truncated.eml"};
  std::mt19937 random(42);
  for (const char* name : fixtures) {
    const std::string original = mailtest::MailFixture(name);
    for (int i = 0; i < 150; ++i) {
      const std::string bytes = Mutate(original, random);
      SCOPED_TRACE(std::string(name) + " mutation " + std::to_string(i));
      fuzz::MimeReading(bytes);  // with the default and with tight limits
    }
  }
}

}  // namespace
}  // namespace qb
