// Message reads with GMime: the class table, the property table, bodies,
// the limits on hostile structure, and changing a message being sent.
#include "platform/linux/mime_message.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/mail_items.h"
#include "platform/linux/message_composer.h"
#include "tests/platform_linux/mail_fixtures.h"

namespace qb {
namespace {

using mailtest::MailFixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
// with EXPECT_TRUE and gives null. Tests that go through a table check for null before using the
// message.
std::unique_ptr<MimeMessage> Parse(const std::string& bytes, const MimeLimits& limits = {}) {
  auto parsed = MimeMessage::Parse(bytes, limits);
  EXPECT_TRUE(parsed.ok()) << parsed.description();
  return parsed.ok() ? std::move(parsed.value()) : nullptr;
}

// A message whose top-level part has this Content-Type and body.
std::string WithBody(const std::string& content_type, const std::string& body) {
  // The content type goes in verbatim, so parameters such as the boundary are part of it. The body
  // follows the blank line unchanged; for a multipart the caller writes the delimiter lines.
  return "From: a@example.org\r\nTo: me@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: " +
         content_type + "\r\n\r\n" + body;
}

// An invitation with a text and a calendar alternative. The Content-Type names no method, so the
// class can come only from the METHOD line in the given text. Each line passed in must end in CR
// LF, or END:VCALENDAR would join it.
std::string Calendar(const std::string& lines) {
  return WithBody("multipart/alternative; boundary=b",
                  "--b\r\nContent-Type: text/plain\r\n\r\nInvitation\r\n--b\r\nContent-Type: text/calendar\r\n\r\n"
                  "BEGIN:VCALENDAR\r\n" + lines + "END:VCALENDAR\r\n--b--\r\n");
}

// A delivery report without a returned message. The blank line after Reporting-MTA ends the fields
// about the whole report; each recipient block needs a blank line of its own at the end, or the
// next one would run into it.
std::string Dsn(const std::string& recipient_blocks) {
  return WithBody("multipart/report; report-type=delivery-status; boundary=r",
                  "--r\r\nContent-Type: text/plain\r\n\r\nReport\r\n--r\r\nContent-Type: message/delivery-status\r\n\r\n"
                  "Reporting-MTA: dns; mx.example.net\r\n\r\n" + recipient_blocks + "--r--\r\n");
}

// One message with the class expected for it; `what` names the row when a check fails.
struct ClassCase {
  const char* what;
  std::string message;
  const char* expected;
};

// For reports, one failed recipient outweighs delivered ones, and a delayed one outweighs a
// delivered one. A recipient without an Action, or a report without a status part, counts as
// failed. Action is matched without regard to case and with a trailing comment, as in "expanded
// (to 3 members)".
TEST(MimeMessageClassTest, FirstMatchingRowWins) {
  // For calendars the method and the component decide together: REQUEST with a VEVENT is a meeting
  // request, with a VTODO a task request. Without a method the mail stays IPM.Note. The folded row
  // splits PARTSTAT across two lines, so lines must be joined before the parameter is looked for.
  const ClassCase cases[] = {
      {"plain mail", MailFixture("encoded_subject.eml"), "IPM.Note"},
      {"returned challenge", MailFixture("dsn_returned_challenge.eml"), "REPORT.IPM.Note.NDR"},
      {"one failed among delivered", MailFixture("dsn_other_mail.eml"), "REPORT.IPM.Note.NDR"},
      {"only delayed", Dsn("Final-Recipient: rfc822; a@example.net\r\nAction: delayed\r\n\r\n"),
       "REPORT.IPM.Note.Delayed"},
      {"delivered and relayed", Dsn("Final-Recipient: rfc822; a@example.net\r\nAction: Delivered\r\n\r\n"
                                    "Final-Recipient: rfc822; b@example.net\r\nAction: relayed\r\n\r\n"),
       "REPORT.IPM.Note.DR"},
      {"expanded", Dsn("Final-Recipient: rfc822; list@example.net\r\nAction: expanded (to 3 members)\r\n\r\n"),
       "REPORT.IPM.Note.DR"},
      {"delayed and delivered", Dsn("Final-Recipient: rfc822; a@example.net\r\nAction: delayed\r\n\r\n"
                                    "Final-Recipient: rfc822; b@example.net\r\nAction: delivered\r\n\r\n"),
       "REPORT.IPM.Note.Delayed"},
      {"recipient without action", Dsn("Final-Recipient: rfc822; a@example.net\r\nStatus: 5.0.0\r\n\r\n"),
       "REPORT.IPM.Note.NDR"},
      {"report without a status part",
       WithBody("multipart/report; report-type=delivery-status; boundary=r",
                "--r\r\nContent-Type: text/plain\r\n\r\nLost\r\n--r--\r\n"),
       "REPORT.IPM.Note.NDR"},
      {"read receipt", MailFixture("read_receipt.eml"), "REPORT.IPM.Note.IPNRN"},
      {"meeting request", MailFixture("calendar_request.eml"), "IPM.Schedule.Meeting.Request"},
      {"cancellation", Calendar("METHOD:CANCEL\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n"), "IPM.Schedule.Meeting.Canceled"},
      {"accepted", Calendar("METHOD:REPLY\r\nBEGIN:VEVENT\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:b@x\r\nEND:VEVENT\r\n"),
       "IPM.Schedule.Meeting.Resp.Pos"},
      {"declined, folded",
       Calendar("METHOD:REPLY\r\nBEGIN:VEVENT\r\nATTENDEE;CN=Bob;PART\r\n STAT=DECLINED:mailto:b@x\r\nEND:VEVENT\r\n"),
       "IPM.Schedule.Meeting.Resp.Neg"},
      {"tentative", Calendar("METHOD:REPLY\r\nBEGIN:VEVENT\r\nATTENDEE;PARTSTAT=TENTATIVE:mailto:b@x\r\nEND:VEVENT\r\n"),
       "IPM.Schedule.Meeting.Resp.Tent"},
      {"task request", Calendar("METHOD:REQUEST\r\nBEGIN:VTODO\r\nSUMMARY:Report\r\nEND:VTODO\r\n"), "IPM.TaskRequest"},
      {"published event", Calendar("METHOD:PUBLISH\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n"), "IPM.Appointment"},
      {"method only in the content type",
       WithBody("text/calendar; method=REQUEST", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
       "IPM.Schedule.Meeting.Request"},
      {"calendar file without a method", Calendar("BEGIN:VEVENT\r\nEND:VEVENT\r\n"), "IPM.Note"},
      {"vCard", MailFixture("vcard.eml"), "IPM.Contact"},
      {"x-vCard", WithBody("text/x-vcard", "BEGIN:VCARD\r\nEND:VCARD\r\n"), "IPM.Contact"},
      {"S/MIME signed", MailFixture("smime_signed.eml"), "IPM.Note.SMIME.MultipartSigned"},
      {"S/MIME encrypted", WithBody("application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m", "MIAGCSqG\r\n"),
       "IPM.Note.SMIME"},
      {"PGP signed",
       WithBody("multipart/signed; protocol=\"application/pgp-signature\"; boundary=p",
                "--p\r\nContent-Type: text/plain\r\n\r\nHi\r\n--p\r\nContent-Type: application/pgp-signature\r\n\r\nsig\r\n--p--\r\n"),
       "IPM.Note"},
      {"HTML only", MailFixture("html_only.eml"), "IPM.Note"},
      {"no MIME at all", "Subject: plain\r\n\r\nJust text.\r\n", "IPM.Note"},
  };
  for (const ClassCase& c : cases) {
    auto m = Parse(c.message);
    // Needed before the dereference below, since Parse gives null on failure.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->MessageClass(), c.expected) << c.what;
  }
}

TEST(MimeMessagePropertyTest, EncodedSubjectsSendersAndRecipients) {
  auto m = Parse(MailFixture("encoded_subject.eml"));
  // Expected texts are spelled as UTF-8 bytes: C3 84 is one letter, E2 80 93 one dash. The reads
  // return decoded UTF-8, not the encoded words of the header.
  EXPECT_EQ(m->Subject(), "\xC3\x84pfel und Birnen\xE2\x80\x93 neus Projekt");
  EXPECT_EQ(m->SenderAddress().value(), "anna.berg@example.org");
  // Each recipient is shown by name, or by address where there is no name, joined with "; ". Three
  // appear here against four in Recipients(), because the Cc address is left out.
  EXPECT_EQ(m->DisplayTo().value(), "J\xC3\xB6rg M\xC3\xBCller; bob@example.net; Carla (Sales)");
  // The literal is split before the "e" because a hex escape takes in all hex digits that follow:
  // \x9Fe would be read as one escape, not as a byte and a letter.
  EXPECT_EQ(m->PlainText(), "Hallo J\xC3\xB6rg,\r\n\r\ndie \xC3\x84pfel sind da. Gr\xC3\xBC\xC3\x9F" "e,\r\nAnna\r\n");
  // A missing HTML part gives an empty string, whereas the original subject of a mail that is no
  // report is a failure with a reason.
  EXPECT_EQ(m->Html(), "");
  auto original = m->OriginalSubject();
  ASSERT_FALSE(original.ok());
  EXPECT_THAT(original.description(), HasSubstr("not a report"));

  const auto recipients = m->Recipients();
  // Fatal, because the lines below index the list up to 3.
  ASSERT_EQ(recipients.size(), 4u);
  EXPECT_EQ(recipients[0].name, "J\xC3\xB6rg M\xC3\xBCller");
  EXPECT_EQ(recipients[0].address, "me@example.com");
  EXPECT_EQ(recipients[1].name, "");
  EXPECT_EQ(recipients[3].address, "team@example.org");  // Cc after To
}

TEST(MimeMessagePropertyTest, AReturnedChallengeNamesTheFailedAddress) {
  auto m = Parse(MailFixture("dsn_returned_challenge.eml"));
  // The report keeps its own subject; the subject of the mail that came back is read separately by
  // OriginalSubject().
  EXPECT_EQ(m->Subject(), "Undelivered Mail Returned to Sender");
  EXPECT_EQ(m->OriginalSubject().value(), "-=CONFIRM: nobody@example.net");
  // The angle brackets are part of the returned value, so a caller comparing identifiers must
  // allow for them.
  EXPECT_EQ(m->OriginalMessageId().value(), "<{TOKEN}.5E1F2A3B4C5D6E7F8091A2B3C4D5E6F7@example.com>");
  // On a report this names the address that could not be reached, not the person the report was
  // sent to.
  EXPECT_EQ(m->DisplayTo().value(), "nobody@example.net");
  EXPECT_EQ(m->SenderAddress().value(), "MAILER-DAEMON@mx.example.net");
  EXPECT_THAT(m->PlainText(), StartsWith("This is the mail system at host mx.example.net."));
}

TEST(MimeMessagePropertyTest, AReportForOtherMailListsOnlyTheFailedRecipients) {
  auto m = Parse(MailFixture("dsn_other_mail.eml"));
  EXPECT_EQ(m->OriginalSubject().value(), "Quarterly figures \xE2\x80\x93 draft");
  // Final-Recipient, else Original-Recipient; delivered ones are left out.
  EXPECT_EQ(m->DisplayTo().value(), "gone@example.org; old@example.org");
  EXPECT_EQ(m->SenderAddress().value(), "Mailer-Daemon@smtp.example.org");
}

TEST(MimeMessagePropertyTest, ReportsWithoutWhatTheReadsNeedFail) {
  // Dsn() adds no returned message, so both reads of the original fail, each with its own wording.
  // DisplayTo() still works, as it needs just the recipient blocks.
  auto no_returned = Parse(Dsn("Final-Recipient: rfc822; a@example.net\r\nAction: failed\r\n\r\n"));
  auto original = no_returned->OriginalSubject();
  ASSERT_FALSE(original.ok());
  EXPECT_THAT(original.description(), HasSubstr("no returned message"));
  EXPECT_EQ(no_returned->DisplayTo().value(), "a@example.net");

  EXPECT_THAT(no_returned->OriginalMessageId().description(), HasSubstr("returns no message"));

  // With a delivered recipient alone there is nobody to name, and that is a failure rather than an
  // empty string.
  auto no_failed = Parse(Dsn("Final-Recipient: rfc822; a@example.net\r\nAction: delivered\r\n\r\n"));
  auto display_to = no_failed->DisplayTo();
  ASSERT_FALSE(display_to.ok());
  EXPECT_THAT(display_to.description(), HasSubstr("no failed recipient"));
}

TEST(MimeMessagePropertyTest, TheReturnedMessageIdIsFoundInAnyReturnedMessage) {
  // A bounce sent as ordinary mail with the challenge attached, and one
  // returning the headers without a Message-ID.
  auto attached =
      Parse(WithBody("multipart/mixed; boundary=m",
                     "--m\r\nContent-Type: text/plain\r\n\r\nFailed.\r\n"
                     "--m\r\nContent-Type: message/rfc822\r\n\r\nMessage-ID: <ABC.1@example.com>\r\n"
                     "Subject: -=CONFIRM: x@example.org\r\n\r\nbody\r\n--m--\r\n"));
  // Found although the mail is multipart/mixed and not a delivery report: an attached
  // message/rfc822 part is enough.
  EXPECT_EQ(attached->OriginalMessageId().value(), "<ABC.1@example.com>");
  auto without = Parse(WithBody("multipart/report; report-type=delivery-status; boundary=r",
                                "--r\r\nContent-Type: text/rfc822-headers\r\n\r\nSubject: x\r\n--r--\r\n"));
  // The reason differs from "returns no message" above: here the returned headers exist but lack
  // the field.
  EXPECT_THAT(without->OriginalMessageId().description(), HasSubstr("no Message-ID"));
}

// An empty group such as "undisclosed:;" or an unreadable "<<<" yields no address, so the next
// header is tried. A group with members gives its first member, and a From holding just a name
// gives that name. The empty Return-Path "<>" is a failure, not an empty address.
TEST(MimeMessagePropertyTest, SenderFallsBackToSenderThenReturnPath) {
  struct Case {
    std::string headers;
    std::string expected;  // empty: a failure
  } cases[] = {
      {"From: \"Jo\" <jo@example.org>\r\nSender: list@example.org\r\n", "jo@example.org"},
      {"From: undisclosed:;\r\nSender: Owner <owner@example.org>\r\n", "owner@example.org"},
      {"Return-Path: <bounce@example.org>\r\n", "bounce@example.org"},
      {"From: Team: ann@example.org, bob@example.org;\r\n", "ann@example.org"},
      {"From: Joe Bloggs\r\n", "Joe Bloggs"},
      {"From: joe\r\n", "joe"},
      {"Return-Path: <>\r\n", ""},
      {"From: <<<\r\nReturn-Path: <bounce@example.org>\r\n", "bounce@example.org"},
      {"Subject: no sender\r\n", ""},
  };
  for (const Case& c : cases) {
    // The headers end in CR LF already, so the CR LF added here makes the blank line before the
    // body.
    auto m = Parse(c.headers + "\r\nbody\r\n");
    auto sender = m->SenderAddress();
    if (c.expected.empty()) {
      EXPECT_FALSE(sender.ok()) << c.headers;
    } else {
      ASSERT_TRUE(sender.ok()) << c.headers;
      EXPECT_EQ(sender.value(), c.expected) << c.headers;
    }
  }
}

TEST(MimeMessageBodyTest, TheFirstNonAttachmentTextPartsDecoded) {
  // The two bodies are looked up independently: one message can give a plain text and an HTML
  // text, each from its own part.
  auto alt = Parse(MailFixture("alternative.eml"));
  EXPECT_EQ(alt->PlainText(), "Here are the photos \xF0\x9F\x93\xB7\r\n");
  EXPECT_EQ(alt->Html(), "<p>Here are the photos</p>");

  auto html = Parse(MailFixture("html_only.eml"));
  // HTML is not converted to text; a mail without a plain part has an empty PlainText().
  EXPECT_EQ(html->PlainText(), "");
  EXPECT_EQ(html->Subject(), "Spring sale \xE2\x80\x93 20\xE2\x82\xAC off");
  EXPECT_EQ(html->Html(),
            "<html><body><p>Save 20\xE2\x82\xAC today \xE2\x80\x93 only at our shop.</p></body></html>\r\n");

  // An attached text file is no body; a forward shown inline is looked into.
  auto attached_only = Parse(WithBody(
      "multipart/mixed; boundary=m",
      "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nfile\r\n"
      "--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nforwarded text\r\n--m--\r\n"));
  EXPECT_EQ(attached_only->PlainText(), "forwarded text");  // the CR LF belongs to the boundary
}

TEST(MimeMessageBodyTest, BadCharsetsAndBytesStillGiveValidUtf8) {
  // The charset is unknown and E9 followed by a blank is not valid UTF-8, so neither the label nor
  // the bytes can be taken as they stand.
  auto m = Parse(WithBody("text/plain; charset=no-such-charset", "caf\xE9 \xFF\xFE ok\r\n") +
                 "");
  const std::string text = m->PlainText();
  EXPECT_THAT(text, HasSubstr("ok"));
  // Passing the length makes GLib check the whole string, and a NUL byte inside it would count as
  // invalid too.
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));

  // Two kinds of damage in one header: an encoded word with an unknown charset, and C3, which
  // opens a two-byte character, followed by 28, which cannot continue one. The readable "raw"
  // after them must survive.
  auto subject = Parse("Subject: =?x-unknown?Q?caf=E9?= \xC3\x28 raw\r\n\r\n");
  const std::string s = subject->Subject();
  EXPECT_TRUE(g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) << s;
  EXPECT_THAT(s, HasSubstr("raw"));
}

TEST(MimeMessageTest, BrokenAndTruncatedMimeIsReadAsFarAsItGoes) {
  auto m = Parse(MailFixture("truncated.eml"));
  EXPECT_EQ(m->MessageClass(), "IPM.Note");
  EXPECT_EQ(m->SenderAddress().value(), "gina@example.org");
  EXPECT_THAT(m->PlainText(), StartsWith("The body stops in"));
  // Broken mail is read as far as possible, but an empty input is refused.
  EXPECT_FALSE(MimeMessage::Parse("", {}).ok());
}

// Opens `levels` multiparts inside one another and closes none. The first Content-Type completes
// the message's own headers, each later one heads the first part of the multipart before it.
// `innermost` must therefore begin with part headers. The number in each boundary tells the levels
// apart.
std::string Nested(int levels, const std::string& innermost) {
  std::string text = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n";
  for (int i = 0; i < levels; ++i) {
    text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) +
            "\r\n";
  }
  return text + innermost;
}

TEST(MimeMessageLimitTest, PartsDeeperThanTheLimitAreNotLookedAt) {
  const std::string text = "Content-Type: text/plain\r\n\r\nfound\r\n";
  MimeLimits limits;
  limits.max_depth = 8;
  // The limit is inclusive: a text inside 8 multiparts is found with max_depth 8. One level more
  // gives an empty body, not an error.
  EXPECT_EQ(Parse(Nested(8, text), limits)->PlainText(), "found\r\n");
  EXPECT_EQ(Parse(Nested(9, text), limits)->PlainText(), "");
  // Thousands of levels: GMime stops nesting, and so do the reads.
  auto deep = Parse(Nested(5000, "Content-Type: text/calendar\r\n\r\nMETHOD:REQUEST\r\n"));
  // The text/calendar part at the bottom lies beyond the default depth, so it has no say in the
  // class.
  EXPECT_EQ(deep->MessageClass(), "IPM.Note");
  EXPECT_EQ(deep->PlainText(), "");
}

TEST(MimeMessageLimitTest, OnlyTheFirstPartsAreLookedAt) {
  std::string body;
  // The text comes after 50 images. The default limit reaches it; with max_parts at 20 the search
  // ends among the images and the body reads as empty.
  for (int i = 0; i < 50; ++i) body += "--m\r\nContent-Type: image/png\r\n\r\nx\r\n";
  body += "--m\r\nContent-Type: text/plain\r\n\r\nlate text\r\n--m--\r\n";
  const std::string text = WithBody("multipart/mixed; boundary=m", body);
  MimeLimits limits;
  EXPECT_EQ(Parse(text, limits)->PlainText(), "late text");
  limits.max_parts = 20;
  EXPECT_EQ(Parse(text, limits)->PlainText(), "");
}

TEST(MimeMessageLimitTest, LongMessagesAndHeadersAreCut) {
  MimeLimits limits;
  // The headers take 46 bytes (21 for From, 23 for Subject, 2 for the blank line), which leaves
  // about 154 of the 1000 x. The bounds of 100 and 200 below hold this without fixing the exact
  // count.
  limits.max_message_bytes = 200;
  // The subject is six letters of two bytes each, 12 in all; a limit of 10 leaves five whole
  // letters.
  limits.max_header_text_bytes = 10;
  const std::string text = "From: a@example.org\r\nSubject: \xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\r\n\r\n" +
                           std::string(1000, 'x');
  auto m = Parse(text, limits);
  EXPECT_EQ(m->Subject(), "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4");  // cut at a character boundary
  EXPECT_LE(m->PlainText().size(), 200u);
  EXPECT_GT(m->PlainText().size(), 100u);
}

// Unlike SenderAddress(), Author() does not fall back to the Sender header: the row with Sender
// alone gives an empty author. Of several From addresses the first is taken.
TEST(MimeMessagePropertyTest, TheAuthorAndTheDateAsTheListShowsThem) {
  struct Case {
    const char* headers;
    const char* name;
    const char* address;
    // Seconds since 1970 in UTC. 09:12:40 +0100 and 08:12:40 GMT are the same moment, so both rows
    // expect 1678781560; an unreadable or missing Date gives no value.
    std::optional<std::int64_t> date;
  };
  const Case cases[] = {
      {"From: =?UTF-8?Q?Anna_Bergstr=C3=B6m?= <anna@example.org>\r\nDate: Tue, 14 Mar 2023 09:12:40 "
       "+0100\r\n",
       "Anna Bergström", "anna@example.org", 1678781560},
      {"From: bob@example.org, carla@example.org\r\nDate: 14 Mar 2023 08:12:40 GMT\r\n", "",
       "bob@example.org", 1678781560},
      {"Sender: s@example.org\r\nDate: yesterday\r\n", "", "", std::nullopt},
      {"From: Undisclosed:;\r\n", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = Parse(std::string(c.headers) + "Subject: s\r\n\r\nbody\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Author().name, c.name) << c.headers;
    EXPECT_EQ(m->Author().address, c.address) << c.headers;
    EXPECT_EQ(m->Date(), c.date) << c.headers;
  }
}

// ---------------------------------------------------------------- a message being sent

TEST(ComposeUserMessageTest, WhatTheUserWroteBecomesAMessageToSend) {
  // The address list mixes a bare address, one in angle brackets, and a quoted name containing a
  // comma. That comma must not split the entry, and the quotes must return in the header, where
  // the brackets around the lone address are dropped.
  auto text = ComposeUserMessage(UserMessage{
      "Jane Dœ", "me@example.com", "bob@example.org, <carla@example.com>, \"Miller, Dan\" <dan@example.net>",
      "erin@example.net;", "Grüße", "Hallo\nBob\n"});
  ASSERT_TRUE(text.ok()) << text.description();
  EXPECT_THAT(text.value(),
              HasSubstr("\r\nTo: bob@example.org, carla@example.com, \"Miller, Dan\" <dan@example.net>\r\n"));
  // The composed text is read back by the class that sends it, so both sides are checked against
  // each other.
  auto item = OutgoingMailItem::FromRfc5322(text.value());
  ASSERT_TRUE(item.ok());
  auto content = item.value()->Content().value();
  EXPECT_EQ(content->Author().name, "Jane Dœ");
  EXPECT_EQ(content->Author().address, "me@example.com");
  EXPECT_EQ(content->Subject(), "Grüße");
  // The bare LFs the user typed have become CR LF.
  EXPECT_EQ(item.value()->Body().value(), "Hallo\r\nBob\r\n");
  // The envelope holds bare addresses from both lists in order; the semicolon ending the second
  // list adds no empty recipient.
  EXPECT_THAT(
      item.value()->EnvelopeRecipients(),
      ::testing::ElementsAre("bob@example.org", "carla@example.com", "dan@example.net", "erin@example.net"));
  EXPECT_EQ(content->Recipients()[2].name, "Miller, Dan");
}

// A line break among the recipients is refused, but one in the name or the subject does not stop
// the message: it is composed, and the text after the break must not become a header of its own.
// The user's own address must be exactly one; a list of two is refused like an empty one.
TEST(ComposeUserMessageTest, WhatCannotBeSentIsRefusedAndNothingReachesAHeader) {
  struct Case {
    UserMessage message;
    const char* refusal;  // empty: composed
  };
  const Case cases[] = {
      {{"Jane", "me@example.com", "", "", "s", "b"}, "No recipient is given"},
      {{"Jane", "", "bob@example.org", "", "s", "b"}, "Your address is not set up"},
      {{"Jane", "me@example.com; me2@example.com", "bob@example.org", "", "s", "b"},
       "Your address is not set up"},
      {{"Jane", "me@example.com", "Bob Smith", "", "s", "b"}, "\"Bob Smith\" is not a valid e-mail address"},
      {{"Jane", "me@example.com", "bob@example.org\r\nBcc: x@example.net", "", "s", "b"},
       "hold a line break"},
      {{"Jane\r\nBcc: x@example.net", "me@example.com", "bob@example.org", "", "a\r\nBcc: y@example.net",
        "b"},
       ""},
  };
  for (const Case& c : cases) {
    auto text = ComposeUserMessage(c.message);
    // A refused message has no text to examine, so the row ends here.
    if (*c.refusal != '\0') {
      ASSERT_FALSE(text.ok()) << c.refusal;
      EXPECT_THAT(text.description(), HasSubstr(c.refusal));
      continue;
    }
    ASSERT_TRUE(text.ok()) << text.description();
    // Cuts at the blank line and keeps the CR LF of the last header, so the body plays no part in
    // the search below.
    const std::string headers = text.value().substr(0, text.value().find("\r\n\r\n") + 2);
    // The leading line feed matters: "Bcc:" may remain as text within a subject or name, but must
    // not begin a line.
    EXPECT_THAT(headers, ::testing::Not(HasSubstr("\nBcc:")));
    // Checked on the reread message as well, because an added recipient would matter more than how
    // the header looks.
    EXPECT_THAT(OutgoingMailItem::FromRfc5322(text.value()).value()->EnvelopeRecipients(),
                ::testing::ElementsAre("bob@example.org"));
  }
}

TEST(OutgoingMailItemTest, TheSendHookChangesThePlainTextBody) {
  const std::string text =
      "From: Me <me@example.com>\r\nTo: Bob <bob@example.net>, me@example.com\r\nCc: carla@example.com\r\n"
      "Bcc: hidden@example.org\r\nSubject: Hello\r\n\r\nSee you.\r\n";
  auto item = OutgoingMailItem::FromRfc5322(text).value();
  EXPECT_EQ(item->Body().value(), "See you.\r\n");
  // The new text contains a dash outside ASCII, which is why the checks below expect a UTF-8
  // charset and quoted-printable.
  ASSERT_TRUE(item->SetBody("See you.\r\n\r\n+++ Watermark \xE2\x80\x93 key\r\n").ok());
  EXPECT_EQ(item->Body().value(), "See you.\r\n\r\n+++ Watermark \xE2\x80\x93 key\r\n");

  const std::string sent = item->Rfc5322();
  EXPECT_THAT(sent, HasSubstr("Content-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(sent, HasSubstr("Content-Transfer-Encoding: quoted-printable\r\n"));
  // Bcc is left out unless kKeep asks for it, so the plain call gives the form fit for recipients
  // to see.
  EXPECT_THAT(sent, ::testing::Not(HasSubstr("hidden@example.org")));
  EXPECT_THAT(item->Rfc5322(MimeMessage::Bcc::kKeep), HasSubstr("Bcc: hidden@example.org\r\n"));
  // Visits each LF in the message and requires a CR just before it, in headers and body alike.
  for (std::size_t at = sent.find('\n'); at != std::string::npos; at = sent.find('\n', at + 1)) {
    ASSERT_EQ(sent[at - 1], '\r') << "bare LF at " << at;
  }
  // What goes out reads back with the new body.
  EXPECT_EQ(OutgoingMailItem::FromRfc5322(sent).value()->Body().value(),
            "See you.\r\n\r\n+++ Watermark \xE2\x80\x93 key\r\n");
  // The hidden recipient is missing from the sent headers but must remain in the envelope, or the
  // message would not reach them. The order is To, Cc, Bcc, and the sender's own address stays
  // when listed.
  EXPECT_THAT(item->EnvelopeRecipients(), ::testing::ElementsAre("bob@example.net", "me@example.com",
                                                                 "carla@example.com", "hidden@example.org"));
}

TEST(OutgoingMailItemTest, AMessageBeingSentIsReadWholeOrRefused) {
  // Above the window of incoming mail, the user's own message is read to its end.
  const std::string big =
      "From: me@example.com\r\nTo: bob@example.net\r\n\r\n" + std::string(9 << 20, 'x') + "\r\nend\r\n";
  auto item = OutgoingMailItem::FromRfc5322(big);
  ASSERT_TRUE(item.ok()) << item.description();
  // The marker stands after 9 MiB of x, so finding it proves that the end was read.
  EXPECT_THAT(item.value()->Body().value(), ::testing::EndsWith("x\r\nend\r\n"));
  // What it cannot read whole, it does not send cut short.
  std::string parts =
      "From: me@example.com\r\nTo: bob@example.net\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Twice the limit of 10000, each part being a delimiter, a blank line and one letter. The
  // refusal comes from FromRfc5322() itself, before there is an item that could be sent.
  for (int i = 0; i < 20000; ++i) parts += "--b\r\n\r\nx\r\n";
  auto refused = OutgoingMailItem::FromRfc5322(parts);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.description(), HasSubstr("more than 10000 parts"));
}

TEST(OutgoingMailItemTest, BodiesInMultipartAndMissingBodies) {
  auto alternative = OutgoingMailItem::FromRfc5322(MailFixture("alternative.eml")).value();
  // Replaces the plain part alone. Read back below, the HTML alternative still has its old
  // wording.
  ASSERT_TRUE(alternative->SetBody("changed\r\n").ok());
  auto again = MimeMessage::Parse(alternative->Rfc5322(), {}).value();
  EXPECT_EQ(again->PlainText(), "changed\r\n");
  EXPECT_EQ(again->Html(), "<p>Here are the photos</p>");

  auto headers_only = OutgoingMailItem::FromRfc5322("From: me@example.com\r\nTo: me@example.com\r\n\r\n").value();
  // A message with nothing after its headers accepts a body, as there is no other content it could
  // conflict with.
  ASSERT_TRUE(headers_only->SetBody("only the key\r\n").ok());
  EXPECT_EQ(headers_only->Body().value(), "only the key\r\n");

  auto html_only = OutgoingMailItem::FromRfc5322(MailFixture("html_only.eml")).value();
  // With HTML alone there is no part to put plain text into, so the change is refused with a
  // reason and the caller must check the status.
  Status s = html_only->SetBody("x");
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.description(), HasSubstr("no plain-text part"));
}

}  // namespace
}  // namespace qb
