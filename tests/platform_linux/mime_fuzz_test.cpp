// Random and mutated messages through every read: no crash, valid UTF-8
// out, and results within the limits.  Deterministic seeds, so a failure
// repeats.
#include <glib.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/linux/mail_items.h"
#include "platform/linux/mime_message.h"
#include "platform/linux/vcard.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

bool Valid(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Every read of a parsed message; checks what each hands out.
void ReadEverything(const std::string& bytes, const MimeLimits& limits) {
  auto parsed = MimeMessage::Parse(bytes, limits);
  if (!parsed.ok()) {
    EXPECT_FALSE(parsed.description().empty());
    return;
  }
  const MimeMessage& m = *parsed.value();
  const std::string subject = m.Subject();
  EXPECT_TRUE(Valid(subject));
  EXPECT_LE(subject.size(), limits.max_header_text_bytes);
  EXPECT_EQ(m.MessageClass().rfind("IPM.", 0) == 0 || m.MessageClass().rfind("REPORT.IPM.", 0) == 0, true);
  for (const Result<std::string>& r : {m.OriginalSubject(), m.DisplayTo(), m.SenderAddress()}) {
    if (r.ok()) {
      EXPECT_TRUE(Valid(r.value()));
      EXPECT_LE(r.value().size(), limits.max_header_text_bytes);
    } else {
      EXPECT_FALSE(r.description().empty());
    }
  }
  for (const std::string& body : {m.PlainText(), m.Html()}) {
    EXPECT_TRUE(Valid(body));
    EXPECT_LE(body.size(), limits.max_message_bytes * 4);  // decoding grows text at most fourfold
  }
  EXPECT_LE(static_cast<int>(m.Recipients().size()), limits.max_recipients);
  EXPECT_TRUE(Valid(m.ToLine()));

  // A message being sent is taken whole or refused, never cut.
  auto outgoing = OutgoingMailItem::FromRfc5322(bytes, limits);
  ASSERT_EQ(outgoing.ok(), m.Shortened().empty()) << outgoing.description();
  if (!outgoing.ok()) return;
  outgoing.value()->SetBody("watermark \xE2\x80\x93 key\r\n").Ignore();
  EXPECT_FALSE(outgoing.value()->Rfc5322().empty());
}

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
  MimeLimits limits;
  limits.max_message_bytes = 64 << 10;
  for (int i = 0; i < 300; ++i) {
    std::string bytes(random() % 4096, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (i % 3 == 0) bytes = "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n" + bytes;
    ReadEverything(bytes, limits);
    ParseVCards(bytes);
  }
}

TEST(MimeFuzzTest, MutatedRealMail) {
  const char* fixtures[] = {"encoded_subject.eml", "dsn_returned_challenge.eml", "dsn_other_mail.eml",
                            "read_receipt.eml",    "calendar_request.eml",       "html_only.eml",
                            "alternative.eml",     "smime_signed.eml",           "vcard.eml",
                            "truncated.eml"};
  std::mt19937 random(42);
  MimeLimits tight;
  tight.max_depth = 4;
  tight.max_parts = 8;
  tight.max_header_text_bytes = 64;
  tight.max_report_bytes = 256;
  tight.max_recipients = 2;
  for (const char* name : fixtures) {
    const std::string original = mailtest::MailFixture(name);
    for (int i = 0; i < 150; ++i) {
      const std::string bytes = Mutate(original, random);
      SCOPED_TRACE(std::string(name) + " mutation " + std::to_string(i));
      ReadEverything(bytes, MimeLimits{});
      ReadEverything(bytes, tight);
    }
  }
}

}  // namespace
}  // namespace qb
