// Header-first reading: which messages it takes, and that every read of
// every message answers as the whole parse does (tricky headers, bodies it
// takes and bodies it leaves to GMime, LF and CR LF, the default and tight
// limits, the mail fixtures).
#include "platform/linux/header_first.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/mime_shape.h"
#include "tests/fuzz/mime_answers.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

// Puts a CR before each LF without looking at what precedes it, so text that already has CR LF
// would get a second CR. The rows are therefore written with LF alone.
std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Stops after the last field, without the blank line, so that a row can append more fields. Each
// user must add the "\n" that ends the headers.
const std::string kHead =
    "Return-Path: <friend@example.org>\n"
    "Received: from mail.example.net (mail.example.net [198.51.100.7])\n"
    "\tby mx.example.com with ESMTPS id 0000000007\n"
    "From: Sender Seven <friend@example.org>\n"
    "To: Jane Doe <me@example.com>, \"Doe, John\" <john@example.com>\n"
    "Cc: team: a@example.com, b@example.com;\n"
    "Subject: Notes 7\n"
    "Date: Thu, 16 Mar 2023 09:00:00 +0000\n"
    "Message-ID: <7.bench@example.net>\n"
    "MIME-Version: 1.0\n";

// Each header line passed in must bring its own "\n"; the one added after them ends the part's
// headers, so an empty string gives a part that starts with its blank line. The "\n" after the
// text belongs to the boundary, so a text ending in "\n" keeps that line end.
std::string Alternative(const std::string& first_part_headers, const std::string& text) {
  return kHead + "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\n" + first_part_headers + "\n" +
         text + "\n--b\nContent-Type: text/html; charset=utf-8\n\n<p>html</p>\n--b--\n";
}

struct Row {
  const char* name;
  std::string bytes;
  // When this is false the other two flags are not checked, as there is no reading to ask.
  bool read;      // the header-first reading takes it
  // Independent of the next flag: quoted-printable text has no plain text here but a known class,
  // and the message with a calendar part has plain text but no known class.
  bool plain;     // and gives its plain text
  bool ordinary;  // and knows its class
};

// Builds the rows anew on each call. Each is tried with LF and with CR LF line ends, so the
// expected flags must hold for both.
std::vector<Row> Rows() {
  const std::string text = "Hello,\n\nthe notes are below.\n";
  return {
      {"plain text", kHead + "Content-Type: text/plain; charset=utf-8\n\n" + text, true, true, true},
      {"no content type", kHead + "\n" + text, true, true, true},
      {"alternative", Alternative("Content-Type: text/plain; charset=utf-8\n", text), true, true, true},
      {"alternative, part without headers", Alternative("", text), true, true, true},
      {"utf-8 text",
       kHead + "Content-Type: text/plain; charset=UTF-8\n\nGr\xC3\xBC\xC3\x9F"
               "e\n",
       true, true, true},
      {"inline text part",
       Alternative("Content-Type: text/plain; charset=us-ascii\nContent-Disposition: inline\n"
                   "Content-Transfer-Encoding: 7bit\n",
                   text),
       true, true, true},
      {"empty text part", Alternative("Content-Type: text/plain\n", ""), true, true, true},
      {"text part of one empty line", Alternative("Content-Type: text/plain\n", "\n"), true, true, true},
      {"no body", kHead + "\n", true, true, true},
      {"preamble and epilogue",
       kHead + "Content-Type: multipart/mixed; boundary=zz\n\nThis is a multi-part message.\n--zz\n\n" +
           text + "--zz--\nepilogue\n",
       true, true, true},
      {"folded and encoded fields",
       "From: =?utf-8?q?J=C3=B6rg?=\n <jorg@example.de>\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
       "\t=?iso-8859-1?q?_aus_K=F6ln?=  \nMessage-ID:\n  <folded@example.de>  \nTo: =?utf-8?b?SsO2cmc=?= "
       "<j@example.de>\n\n" +
           text,
       true, true, true},
      {"duplicate fields",
       "From: first@example.org\nFrom: Second <second@example.org>\nSubject: one\nSubject: two\n"
       "Message-ID: <one@x>\nMessage-ID: <two@x>\nDate: Thu, 16 Mar 2023 09:00:00 +0000\n"
       "Date: Fri, 17 Mar 2023 10:00:00 +0100\nTo: a@x\nTo: b@x\n\n" +
           text,
       true, true, true},
      {"address-book sender", "From: Joe Bloggs\nSubject: hi\n\n" + text, true, true, true},
      {"sender and return path only",
       "Sender: list@example.org\nReturn-Path: <bounce@example.org>\nFrom: undisclosed:;\nSubject: x\n\n" +
           text,
       true, true, true},
      {"return path only", "Return-Path: <bounce@example.org>\nSubject: x\n\n" + text, true, true, true},
      {"unreadable and empty fields", "From:\nSubject:\nDate: not a date\nMessage-ID:   \n\n" + text, true,
       true, true},
      {"very long subject", "From: a@example.org\nSubject: " + std::string(70'000, 'x') + "\n\n" + text, true,
       true, true},
      {"quoted-printable text",
       kHead + "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
               "quoted-printable\n\nGr=C3=BC=\n"
               "=C3=9Fe\n",
       true, false, true},
      {"base64 text part",
       Alternative("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n", "SGVsbG8="), true, false,
       true},
      {"latin-1 text", kHead + "Content-Type: text/plain; charset=iso-8859-1\n\nK\xF6ln\n", true, false,
       true},
      {"8-bit text without charset", kHead + "\nK\xC3\xB6ln\n", true, false, true},
      {"invalid utf-8 text", kHead + "Content-Type: text/plain; charset=utf-8\n\nK\xF6ln\n", true, false,
       true},
      // Each at an edge of what is valid: the text is taken as it stands
      // only where GMime's reading and ours both take it whole.
      {"utf-8 noncharacter", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xEF\xBF\xBE\n", true, true,
       true},
      {"utf-8 highest code point", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xF4\x8F\xBF\xBF\n",
       true, true, true},
      {"utf-8 above the highest", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xF4\x90\x80\x80\n",
       true, false, true},
      {"utf-8 surrogate", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xED\xA0\x80\n", true, false,
       true},
      {"utf-8 overlong", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xC0\x80\n", true, false, true},
      {"utf-8 sequence cut", kHead + "Content-Type: text/plain; charset=utf-8\n\na\xE2\x82", true, false,
       true},
      {"NUL in the text", kHead + "\nbefore" + std::string(1, '\0') + "after\n", true, false, true},
      {"attached text part",
       Alternative("Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n", text), true,
       false, true},
      {"html first",
       kHead + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>x</p>\n"
               "--b\nContent-Type: text/plain\n\nplain\n--b--\n",
       true, false, true},
      {"nested alternative",
       kHead + "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; "
               "boundary=i\n\n--i\nContent-Type: text/plain\n\ninner\n--i--\n--o--\n",
       true, false, true},
      {"boundary with a blank after it",
       kHead +
           "Content-Type: multipart/alternative; boundary=b\n\n--b \nContent-Type: text/plain\n\nx\n--b--\n",
       true, false, true},
      {"unterminated first part",
       kHead + "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n",
       true, false, true},
      {"no boundary at all", kHead + "Content-Type: multipart/mixed; boundary=b\n\nnothing\n", true, false,
       true},
      {"calendar part",
       kHead +
           "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n--b\n"
           "Content-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR\n"
           "--b--\n",
       true, true, false},
      {"calendar at the top", kHead + "Content-Type: text/calendar\n\nBEGIN:VCALENDAR\nMETHOD:CANCEL\n", true,
       false, false},
      {"delivery report",
       "From: MAILER-DAEMON@x\nSubject: Undelivered\nContent-Type: multipart/report; "
       "report-type=delivery-status; boundary=r\n\n--r\nContent-Type: text/plain\n\nfailed\n--r\n"
       "Content-Type: message/delivery-status\n\nReporting-MTA: dns; x\n\nFinal-Recipient: rfc822; gone@x\n"
       "Action: failed\n\n--r--\n",
       true, false, false},
      {"two content types", kHead + "Content-Type: text/plain\nContent-Type: text/html\n\n<p>x</p>\n", true,
       false, false},
      {"vcard", kHead + "Content-Type: text/x-vcard\n\nBEGIN:VCARD\nEND:VCARD\n", true, false, false},
      {"8-bit byte in a field", "From: a@example.org\nSubject: K\xF6ln\n\n" + text, false, false, false},
      {"no blank line after the headers", "From: a@example.org\nSubject: x\n", false, false, false},
      {"a line that is no field", "From: a@example.org\nHello there\n\nbody\n", false, false, false},
      {"blank line of spaces", "From: a@example.org\n \nSubject: x\n\nbody\n", false, false, false},
      {"blank before the colon", "From: a@example.org\nSubject : x\n\nbody\n", false, false, false},
      {"folded first line", " From: a@example.org\n\nbody\n", false, false, false},
      {"mbox separator", "From a@example.org Thu Mar 16 09:00:00 2023\nFrom: a@example.org\n\nbody\n", false,
       false, false},
      {"control byte in a field",
       "From: a@example.org\nSubject: a\x01"
       "b\n\nbody\n",
       false, false, false},
      {"only a line end", "\n", false, false, false},
      {"not mail at all", "just some text", false, false, false},
  };
}

// GMime gives a boundary as many bytes before its line as that line's own
// line end has, whatever they are: with line ends that differ, the text
// loses a byte of its own or keeps its CR.
TEST(HeaderFirstTest, TheLineEndBeforeABoundaryIsAsLongAsTheBoundaryLinesOwn) {
  // Ends with the blank line of a part without headers, so whatever a case appends starts directly
  // with the part's text.
  const std::string head = kHead + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n";
  // In the first case the closing boundary line ends in CR LF, two bytes, so two bytes before it
  // are taken away: "ab\n" becomes "a". In the second the boundary line ends in LF alone, so one
  // byte goes and "ab\r\n" becomes "ab\r". The last two have matching line ends and lose just
  // those.
  const struct {
    std::string bytes;
    std::string plain;
  } cases[] = {
      {head + "ab\n--b--\r\n", "a"},
      {head + "ab\r\n--b\n\nsecond\n--b--\n", "ab\r"},
      {head + "x\n--b--\r\n", ""},
      {head + "a\rb\n--b--\r\n", "a\r"},
      {head + "ab\r\n--b--\r\n", "ab"},
      {head + "ab\n--b--\n", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(head.size()));
    const auto read = mime::HeaderFirst::Read(c.bytes);
    // Both levels are checked before the text is dereferenced: the reading may be refused, and an
    // accepted one may still have no plain text.
    ASSERT_TRUE(read && read->PlainContent());
    EXPECT_EQ(*read->PlainContent(), c.plain);
    // An empty string means that no read differed. This ties the odd expected texts above to what
    // the whole parse gives, not only to the literals here.
    EXPECT_EQ(fuzz::ReadingsDiffer(c.bytes, MimeLimits{}), "");
  }
}

TEST(HeaderFirstTest, TakesThePlainShapesAndLeavesTheRest) {
  for (const Row& row : Rows()) {
    // The braces copy both strings into a list that lives as long as the loop, so the reference
    // stays valid.
    for (const std::string& bytes : {row.bytes, Crlf(row.bytes)}) {
      SCOPED_TRACE(std::string(row.name) + (bytes == row.bytes ? " (LF)" : " (CR LF)"));
      const auto read = mime::HeaderFirst::Read(bytes);
      // Compared with ASSERT, so a mismatch ends the whole test at that row; the trace names the
      // row and its line ends.
      ASSERT_EQ(read.has_value(), row.read);
      if (!read) continue;
      EXPECT_EQ(read->PlainContent().has_value(), row.plain);
      EXPECT_EQ(read->OrdinaryClass(), row.ordinary);
    }
  }
}

// Does not look at the flags of the row: whether a message is taken or left, the answers must be
// the same. A row with wrong flags therefore fails the test before this one and may still pass
// here.
TEST(HeaderFirstTest, EveryReadAnswersAsTheWholeParse) {
  for (const Row& row : Rows()) {
    for (const std::string& bytes : {row.bytes, Crlf(row.bytes)}) {
      SCOPED_TRACE(std::string(row.name) + (bytes == row.bytes ? " (LF)" : " (CR LF)"));
      EXPECT_EQ(fuzz::ReadingsDiffer(bytes, MimeLimits{}), "");
      // Under tight limits a message may be shortened or rewritten before it is read, which takes
      // the same bytes down other paths than the default limits do.
      EXPECT_EQ(fuzz::ReadingsDiffer(bytes, fuzz::TightLimits()), "");
    }
  }
}

// Only agreement is asked of the fixtures; nothing here says which of them are read header-first,
// so a change in what is taken would not show in this test.
TEST(HeaderFirstTest, TheMailFixturesReadAsWhole) {
  for (const char* name : {"encoded_subject.eml", "dsn_returned_challenge.eml", "dsn_other_mail.eml",
                           "read_receipt.eml", "calendar_request.eml", "html_only.eml", "alternative.eml",
                           "smime_signed.eml", "vcard.eml", "truncated.eml"}) {
    SCOPED_TRACE(name);
    const std::string bytes = mailtest::MailFixture(name);
    EXPECT_EQ(fuzz::ReadingsDiffer(bytes, MimeLimits{}), "");
    EXPECT_EQ(fuzz::ReadingsDiffer(bytes, fuzz::TightLimits()), "");
  }
}

// A message the limits had to rewrite is read from its tree; one they only
// cut short is read header-first from what is left.
TEST(HeaderFirstTest, ShapedMessagesAreReadAsShaped) {
  MimeLimits limits;
  // The headers and their blank line take 32 bytes, so the cut at 200 falls inside the body and
  // leaves 168 of the 1000 x. With a limit below 32 the blank line would be lost, and the
  // header-first reading refuses a message without one.
  limits.max_message_bytes = 200;
  const std::string cut = "From: a@example.org\nSubject: s\n\n" + std::string(1000, 'x') + "\n";
  // Shows that the bytes left by the cut are still a shape the header-first reading takes, so the
  // comparison below does exercise it.
  ASSERT_TRUE(mime::HeaderFirst::Read(cut.substr(0, 200)).has_value());
  EXPECT_EQ(fuzz::ReadingsDiffer(cut, limits), "");
  auto message = MimeMessage::Parse(cut, limits);
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message.value()->Shortened(), "more than 200 bytes");

  // Starts again from the defaults; otherwise the 200-byte limit would still hold and cut this
  // message as well.
  limits = MimeLimits{};
  limits.max_header_fields = 3;
  const std::string many = kHead + "X-A: 1\nX-B: 2\n\nbody\n";
  // The fixed head has nine fields and two more are added, eleven against a limit of three.
  // Dropping fields cannot be done by cutting the end off, so new bytes are needed, and their
  // presence is what tells this case from the one above.
  EXPECT_TRUE(mime::ShapeMessage(many, limits).rewritten.has_value());
  EXPECT_EQ(fuzz::ReadingsDiffer(many, limits), "");
}

// A changed message is read from its tree, never from the bytes it was
// made of.
TEST(HeaderFirstTest, AChangedTextIsReadBack) {
  auto message = MimeMessage::Parse(kHead + "\nold text\n", MimeLimits{});
  ASSERT_TRUE(message.ok());
  // This read comes before the change on purpose: an answer kept from the original bytes would
  // come back in the read after SetPlainText and fail the test.
  EXPECT_EQ(message.value()->PlainText(), "old text\n");
  ASSERT_TRUE(message.value()->SetPlainText("new text\n").ok());
  EXPECT_EQ(message.value()->PlainText(), "new text\n");
  // Changing the text must leave the headers readable with their old values.
  EXPECT_EQ(message.value()->Subject(), "Notes 7");
}

}  // namespace
}  // namespace qb
