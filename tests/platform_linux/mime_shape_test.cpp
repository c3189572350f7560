// The limits held before GMime builds a tree: hostile shapes are cut or
// trimmed in their raw bytes, real mail passes untouched, and what is
// left still says who sent it and what it is about.
#include "platform/linux/mime_shape.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/fuzz/mime_answers.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using ::testing::HasSubstr;

// Ends inside the header block, with no blank line, so a shape can add more fields or close the
// block itself. Its Subject and From address are the ones a Shape expects by default.
const std::string kHead =
    "From: Eve <eve@example.net>\r\nTo: me@example.com\r\nSubject: hostile\r\nMIME-Version: 1.0\r\n";

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Lines of `bytes` that begin with `prefix`.
std::size_t LinesStartingWith(std::string_view bytes, std::string_view prefix) {
  // Looks at offset 0 and just after each newline, so a match inside a line is not counted: in
  // "--b\nx--b\n" the prefix "--b" counts once. A last line without a newline is still counted
  // before the loop ends.
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, prefix.size()) == prefix) ++count;
    const auto newline = bytes.find('\n', at);
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  return count;
}

std::string NestedMultiparts(int levels) {
  std::string text = kHead;
  for (int i = 0; i < levels; ++i) {
    // Each level opens its boundary and at once declares the next multipart inside it, and none is
    // closed. Every level leaves one line beginning "Content-Type: multipart", so counting those
    // lines measures the depth.
    text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  }
  return text + "Content-Type: text/plain\r\n\r\ninnermost\r\n";
}

struct Shape {
  std::string name;
  // A function rather than the text itself, so the huge messages are built one at a time as the
  // test reaches them.
  std::function<std::string()> make;
  /// A part of what Shortened() says; empty: nothing left out.
  std::string shortened;
  /// At most this many lines beginning with `counted` in what is parsed.
  std::string counted;
  std::size_t at_most = 0;
  /// The subject still read (the message's own headers survive).
  std::string subject = "hostile";
  std::string sender = "eve@example.net";
};

std::vector<Shape> Shapes() {
  return {
      {"empty parts (the boundary line alone, as in a bomb)",
       [] {
         // 2,000,000 lines of 4 bytes make 8,000,000 bytes, which with the header stays under the
         // 8,388,608 allowed, so the part limit has to do the cutting. The message itself is the
         // first part, hence at most 999 boundary lines for 1000 parts.
         return kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + Repeat("--b\n", 2'000'000);
       },
       "more than 1000 parts", "--b", 999},
      {"empty parts with an empty header block each",
       [] {
         return kHead + "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + Repeat("--b\r\n\r\n", 500'000);
       },
       "more than 1000 parts", "--b", 999},
      {"multiparts nested 300,000 deep", [] { return NestedMultiparts(300'000); }, "nested deeper than 32",
       "Content-Type: multipart", 33},
      {"attached messages nested 200,000 deep",
       [] { return kHead + Repeat("Content-Type: message/rfc822\r\n\r\n", 200'000) + "inside\r\n"; },
       "nested deeper than 32", "Content-Type: message/rfc822", 33},
      {"a digest's parts are messages, nested too",
       [] {
         // A digest's part without a Content-Type is a message, so each round adds two levels: the
         // digest and the message in it. The digests left stand at depths 0, 2, 4 up to 32, which
         // is 17 lines where plain multiparts may leave 33.
         std::string text = kHead;
         for (int i = 0; i < 100'000; ++i) {
           text += "Content-Type: multipart/digest; boundary=d" + std::to_string(i) + "\r\n\r\n--d" +
                   std::to_string(i) + "\r\n\r\n";
         }
         return text;
       },
       "nested deeper than 32", "Content-Type: multipart/digest", 17},
      {"a decoy Content-Type before the one that counts (the last)",
       [] {
         // Taking the first Content-Type would make the body plain text and count no parts in it.
         return kHead + "Content-Type: text/plain\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                Repeat("--b\r\n\r\n", 500'000);
       },
       "more than 1000 parts", "--b", 999},
      {"300,000 header fields before From and Subject",
       [] {
         // Does without kHead because From and Subject have to come after the 2000th field: they
         // survive only if trimming goes on looking for them past the limit.
         return "MIME-Version: 1.0\r\n" + Repeat("Received: from x by y\r\n", 300'000) +
                "From: eve@example.net\r\nSubject: hostile\r\nTo: me@example.com\r\n\r\nbody\r\n";
       },
       "more than 2000 header fields", "Received:", 2000},
      {"one header field of 6 MB",
       [] { return kHead + "X-Padding: " + std::string(6 << 20, 'a') + "\r\n\r\nbody\r\n"; },
       "longer than 65536 bytes", "X-Padding:", 1},
      {"a folded header field of 100,000 lines",
       [] { return kHead + "X-Folded: a\r\n" + Repeat(" continued\r\n", 100'000) + "\r\nbody\r\n"; },
       "longer than 65536 bytes", " continued", 65536 / 11},
      {"200,000 recipients",
       [] {
         std::string to = "To: ";
         for (int i = 0; i < 200'000; ++i) to += "u" + std::to_string(i) + "@example.org,\r\n ";
         return "From: eve@example.net\r\nSubject: hostile\r\n" + to + "last@example.org\r\n\r\nbody\r\n";
       },
       "longer than 65536 bytes", " u", 65536 / 18},
      {"a part with 500,000 header fields",
       [] {
         // The message's own header and the first part are small; the many fields sit in the
         // second part, so the field limit has to hold for part headers too.
         return kHead +
                "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: "
                "text/plain\r\n\r\nfirst\r\n"
                "--m\r\n" +
                Repeat("X-A: b\r\n", 500'000) + "\r\nsecond\r\n--m--\r\n";
       },
       "header fields", "X-A:", 2000},
      {"50 MB of plain text",
       [] { return kHead + "\r\n" + Repeat(std::string(76, 'x') + "\r\n", 50'000'000 / 78); },
       "more than 8388608 bytes", "", 0},
  };
}

TEST(MimeShapeTest, HostileShapesAreCutBeforeParsingAndTheirHeadersStillRead) {
  const MimeLimits limits;
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const std::string bytes = shape.make();
    const mime::ShapedMessage shaped = mime::ShapeMessage(bytes, limits);
    EXPECT_THAT(shaped.shortened, HasSubstr(shape.shortened));
    const std::string_view parsed = shaped.Bytes(bytes);
    EXPECT_LE(parsed.size(), limits.max_message_bytes);
    // An empty prefix would match every line.
    if (!shape.counted.empty()) {
      EXPECT_LE(LinesStartingWith(parsed, shape.counted), shape.at_most);
    }

    // Parse gets the original bytes, not the shaped ones, so what it says was left out has to
    // agree with the direct call above.
    auto message = MimeMessage::Parse(bytes, limits);
    ASSERT_TRUE(message.ok()) << message.description();
    EXPECT_EQ(message.value()->Shortened(), shaped.shortened);
    EXPECT_EQ(message.value()->Subject(), shape.subject);
    EXPECT_EQ(message.value()->SenderAddress().ValueOr(""), shape.sender);
    EXPECT_LE(static_cast<int>(message.value()->Recipients().size()), limits.max_recipients);
    EXPECT_EQ(fuzz::ReadingsDiffer(bytes, limits), "");
  }
}

TEST(MimeShapeTest, RealMailPassesUntouched) {
  for (const char* name : {"encoded_subject.eml", "dsn_returned_challenge.eml", "dsn_other_mail.eml",
                           "read_receipt.eml", "calendar_request.eml", "html_only.eml", "alternative.eml",
                           "smime_signed.eml", "vcard.eml", "truncated.eml"}) {
    const std::string bytes = mailtest::MailFixture(name);
    const mime::ShapedMessage shaped = mime::ShapeMessage(bytes, MimeLimits{});
    EXPECT_EQ(shaped.shortened, "") << name;
    EXPECT_FALSE(shaped.rewritten.has_value()) << name;
    // Checked besides the two fields, so that a cut neither of them reported would still show.
    EXPECT_EQ(shaped.Bytes(bytes), bytes) << name;
  }
}

TEST(MimeShapeTest, TheLimitsAreThoseGiven) {
  MimeLimits limits;
  limits.max_parts = 5;
  std::string body;
  for (int i = 0; i < 10; ++i)
    body += "--m\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
  const std::string text = kHead + "Content-Type: multipart/mixed; boundary=m\r\n\r\n" + body + "--m--\r\n";
  const mime::ShapedMessage shaped = mime::ShapeMessage(text, limits);
  EXPECT_EQ(shaped.shortened, "more than 5 parts");
  // The message's own part and four more: cut before the fifth boundary.
  EXPECT_EQ(LinesStartingWith(shaped.Bytes(text), "--m"), 4u);
  // The cut falls right before the boundary line of "part 4", so the line break ending the part
  // before it is kept.
  EXPECT_THAT(std::string(shaped.Bytes(text)), ::testing::EndsWith("part 3\r\n"));

  limits = MimeLimits{};
  limits.max_header_fields = 3;
  // X-1, From and X-2 use up the three fields. After them X-3 and X-4 are dropped, "Subject: s" is
  // kept as the first of its name, and "Subject: second" is dropped as a repeat.
  const std::string many =
      "X-1: a\r\nFrom: eve@example.net\r\nX-2: b\r\nX-3: c\r\nSubject: s\r\nX-4: d\r\n"
      "Subject: second\r\n\r\nbody\r\n";
  const mime::ShapedMessage trimmed = mime::ShapeMessage(many, limits);
  ASSERT_TRUE(trimmed.rewritten.has_value());
  // Three fields taken, then only the first of each field the screening reads.
  EXPECT_EQ(*trimmed.rewritten, "X-1: a\r\nFrom: eve@example.net\r\nX-2: b\r\nSubject: s\r\n\r\nbody\r\n");
}

TEST(MimeShapeTest, BoundariesDeclaredAnywhereCount) {
  // A multipart/alternative inside a mixed one: lines of both boundaries
  // are parts; the closing lines are not.
  const std::string text = kHead +
                           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                           "--outer\r\nContent-Type: multipart/alternative; boundary=inner\r\n\r\n"
                           "--inner\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                           "--inner\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--inner--\r\n"
                           "--outer\r\nContent-Type: text/plain; name=a.txt\r\n\r\nfile\r\n--outer--\r\n";
  MimeLimits limits;
  limits.max_parts = 5;  // the message, outer 1, inner 1, inner 2, outer 2
  // Counting the two closing lines as well would make seven parts and report a cut here.
  EXPECT_EQ(mime::ShapeMessage(text, limits).shortened, "");
  limits.max_parts = 4;
  EXPECT_EQ(mime::ShapeMessage(text, limits).shortened, "more than 4 parts");
  // RFC 2231 and quoted boundaries are read as GMime reads them.
  const std::string encoded =
      kHead + "Content-Type: multipart/mixed;\r\n boundary*0=\"ab\";\r\n boundary*1=\"cd\"\r\n\r\n" +
      Repeat("--abcd\r\n\r\n", 10);
  // The two pieces join to "abcd", so the ten "--abcd" lines are boundaries; with "ab" alone none
  // would be, and nothing would be cut.
  limits.max_parts = 5;
  EXPECT_EQ(mime::ShapeMessage(encoded, limits).shortened, "more than 5 parts");
}

}  // namespace
}  // namespace qb
