/*
 * Holds the composer's two ways of writing a mail against each other: the direct one and the one
 * through GMime. Rows() supplies mails on either side of the limits of the direct way; the first
 * test composes each with a shared stamp and compares message bytes, envelope and the way chosen.
 * The second test checks the body's line ends against strings written out by hand, so a mistake
 * common to both ways would show there.
 */
#include "platform/linux/message_composer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace qb {
namespace {

// 14 March 2003, 14:05:33 UTC, and 1 January 2003, 00:00:00 UTC (the tests
// run with TZ=UTC).  GMime's 8-bit body (quoted-printable), encoded words
// and folded fields are not written directly: those rows go through GMime.
constexpr std::time_t kDate = 1047650733;
// A one-digit day and a time of all zeros, whose padding must match GMime's; the 14th at 14:05:33
// would not show a difference there.
constexpr std::time_t kNewYear = 1041379200;

// The members from `to` on have defaults, so a row can stop after `direct`. Values are matched by
// position: a row that sets `date` must also spell out the three members before it.
struct Row {
  const char* what;
  std::string from;      // the mail's From; the configured sender when blank
  std::string reply_to;  // the configured reply address
  std::string subject;
  std::string body;
  // The expected answer of ComposesDirectly; the bytes must be equal whichever it is.
  bool direct;  // written without GMime
  // Mixed letter case, so that one way changing the case of an address and the other keeping it
  // would differ.
  std::string to = "Sender@Example.NET";
  bool auto_replied = false;
  std::string message_id_prefix = "";
  std::time_t date = kDate;
};

// Limits are covered in pairs, one row on each side. "Subject: " takes 9 characters, so 69 more
// make a line of 78, still direct, and 70 make 79, which is left to GMime. Body lines turn the
// same way between 998 and 999 bytes.
std::vector<Row> Rows() {
  const std::string reply = "Jane Doe <jane@example.com>";
  // Has no line break at its end, so the rows using it also cover the ending of the last line.
  const std::string body = "Dear sender:\r\n\r\nplain text";
  std::vector<Row> rows = {
      {"a challenge", "", reply, "Hello", body, true},
      {"a challenge's long Message-ID", "", reply, "Hello", body, true, "Sender@Example.NET", true,
       "0C22E5C0AF49765A202F2400495DE0C9"},
      {"a recipient past the fold", "", reply, "Hello", body, false,
       "a.recipient.with.a.rather.long.name.that.goes.past.the.fold@subdomain.example.net"},
      {"a confirmation", "jane@example.com", reply, "-=CONFIRM: Sender@Example.NET", body, true, "Sender@Example.NET",
       true, "ABC123"},
      {"a new-year date", "", reply, "Hello", body, true, "x@example.net", false, "", kNewYear},
      {"a name with a comma", "", "Doe, Jane <jane@example.com>", "Hello", body, true},
      {"a name with a dot", "", "Jane Q. Doe <jane@example.com>", "Hello", body, true},
      {"a name in parentheses", "", "Jane (work) <jane@example.com>", "Hello", body, true},
      {"a name with quotes", "", "Jane \"JD\" Doe <jane@example.com>", "Hello", body, false},
      {"a name with a backslash", "", "Jane\\Doe <jane@example.com>", "Hello", body, false},
      {"a non-ASCII name", "", "Jürgen Müller <j@example.com>", "Hello", body, false},
      {"a name like an encoded word", "", "=?utf-8?q?Jane?= <jane@example.com>", "Hello", body, false},
      {"no name", "", "jane@example.com", "Hello", body, true},
      {"no reply address", "Jane <jane@example.com>", "", "Hello", body, true},
      {"several senders", "Jane <jane@example.com; jd@example.org>", reply, "Hello", body, true},
      {"a sender list past the fold", "Jane <jane.with.a.long.name@example.com; jd.also.long@example.org>", reply,
       "Hello", body, false},
      {"a non-ASCII subject", "", reply, "Grüße aus Köln", body, false},
      {"a subject at the fold", "", reply, std::string(69, 'x'), body, true},
      {"a subject one past the fold", "", reply, std::string(70, 'x'), body, false},
      {"a long subject of words", "", reply,
       "Re: a rather long subject that goes on and on past the line length of a header field",
       body, false},
      {"an encoded word in the subject", "", reply, "Hi =?utf-8?q?there?=", body, false},
      {"a line break in the subject", "", reply, "Hello\r\nBcc: x@example.net", body, true},
      {"a folded line in the subject", "", reply, "Hello\r\n there", body, true},
      {"a tab in the subject", "", reply, "Hello\tthere", body, false},
      {"two blanks in the subject", "", reply, "Hello  there", body, false},
      {"blanks around the subject", "", reply, " Hello ", body, false},
      {"an empty subject", "", reply, "", body, false},
      {"quotes and commas in the subject", "", reply, "\"Re\": a, b; <c> (d)", body, true},
      {"an empty body", "", reply, "Hello", "", true},
      {"a body ending in a line break", "", reply, "Hello", "one\r\ntwo\r\n", true},
      {"bare CR and LF in the body", "", reply, "Hello", "one\rtwo\nthree\r\n\r\nfour", true},
      {"LF line ends only", "", reply, "Hello", "one\ntwo\n\nthree", true},
      {"CR CR LF and a CR at the end", "", reply, "Hello", "one\r\r\ntwo\r", true},
      {"dots and From at line starts", "", reply, "Hello", ".\r\n..two\r\nFrom me\r\n-- \r\n", true},
      {"a 998-byte line", "", reply, "Hello", std::string(998, 'a') + "\r\nend", true},
      {"a 999-byte line", "", reply, "Hello", std::string(999, 'a') + "\r\nend", false},
      {"an 8-bit body", "", reply, "Hello", "Grüße\r\n", false},
      {"invalid UTF-8 in the body", "", reply, "Hello", "a\xff\xfe b\r\n", false},
      {"NUL and controls in the body", "", reply, "Hello", std::string("a\0b\x01\x7f", 5), false},
      {"trailing blanks and =", "", reply, "Hello", "a = b  \r\n=3D\r\n\t\r\n", true},
  };
  return rows;
}

// Every row gives the very bytes GMime composes, and takes the direct way
// exactly where the table says so.
TEST(ComposeOutgoingMailTest, DirectCompositionEqualsGMimeByteForByte) {
  for (const Row& row : Rows()) {
    SmtpConfiguration configuration;
    configuration.send_email_address = "Jane Doe <jane@example.com>";
    configuration.send_user_reply_email_address = row.reply_to;
    OutgoingMail mail;
    mail.from = row.from;
    mail.to = row.to;
    mail.subject = row.subject;
    mail.text_body = row.body;
    mail.auto_replied = row.auto_replied;
    mail.message_id_prefix = row.message_id_prefix;
    // Both compositions get this one stamp; with a date or identifier of their own, their bytes
    // could not be equal.
    const MessageStamp stamp{row.date, "0123456789ABCDEF0123456789ABCDEF"};

    const auto expected = ComposeOutgoingMailWithGMime(configuration, mail, stamp);
    const auto composed = ComposeOutgoingMail(configuration, mail, stamp);
    // A failure here ends the whole test, later rows included, because value() is read just below.
    ASSERT_TRUE(expected) << row.what << ": " << expected.description();
    ASSERT_TRUE(composed) << row.what << ": " << composed.description();
    EXPECT_EQ(composed.value().data, expected.value().data) << row.what;
    // The envelope is held apart from the message data, so equal bytes alone would not prove it
    // equal. The row whose From lists two addresses depends on this check.
    EXPECT_EQ(composed.value().envelope_from, expected.value().envelope_from) << row.what;
    EXPECT_EQ(composed.value().envelope_to, expected.value().envelope_to) << row.what;
    // Catches a mail that changes ways unnoticed: the bytes can still be right when a row falls
    // back to GMime.
    EXPECT_EQ(ComposesDirectly(configuration, mail, stamp), row.direct) << row.what;
  }
}

// Whatever its line ends, the body goes out with CR LF alone, its last
// line ended.
TEST(ComposeOutgoingMailTest, EveryLineEndOfTheBodyBecomesCrLf) {
  // A CR LF pair counts as one line end, a lone CR or LF as one each. So "\n\r\n\r" holds three,
  // and "one\r\r\ntwo" has an empty line in the middle. An empty body has no line to end and stays
  // empty.
  const struct {
    std::string body;
    std::string sent;
  } rows[] = {
      {"one\r\ntwo", "one\r\ntwo\r\n"},
      {"one\ntwo\n\nthree\n", "one\r\ntwo\r\n\r\nthree\r\n"},
      {"one\rtwo\r", "one\r\ntwo\r\n"},
      {"one\r\r\ntwo", "one\r\n\r\ntwo\r\n"},
      {"\n\r\n\r", "\r\n\r\n\r\n"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SmtpConfiguration configuration;
    configuration.send_email_address = "Jane Doe <jane@example.com>";
    OutgoingMail mail;
    mail.to = "sender@example.net";
    mail.subject = "Hello";
    mail.text_body = row.body;
    const auto composed = ComposeOutgoingMail(configuration, mail, MessageStamp{kDate, "0123"});
    ASSERT_TRUE(composed) << row.body;
    const std::string& data = composed.value().data;
    // The first empty line ends the header, so empty lines within the body do not disturb the
    // search.
    const auto body = data.find("\r\n\r\n");
    // Without this stop, npos + 4 would wrap round to 3 and the comparison would start inside the
    // header.
    ASSERT_NE(body, std::string::npos);
    // Skips the four bytes of the separator. With an empty body this is the very end of the data,
    // where substr gives an empty string.
    EXPECT_EQ(data.substr(body + 4), row.sent) << row.body;
  }
}

}  // namespace
}  // namespace qb
