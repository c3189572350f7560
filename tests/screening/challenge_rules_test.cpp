// The header reads that decide whether a challenge may go out: the split
// of a header block into fields, the signs of automatic and list mail, and
// the Authentication-Results reader with the authentication test, on
// header fields as real servers write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screening/authentication_results.h"
#include "screening/automatic_mail.h"
#include "screening/header_fields.h"

namespace qb::screening {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> Names(const std::vector<RawHeaderField>& fields) {
  std::vector<std::string> names;
  for (const RawHeaderField& f : fields) names.emplace_back(f.name);
  return names;
}

TEST(HeaderFieldsTest, FieldsAreSplitInOrderWithTheirFoldingUnfoldedOnRequest) {
  // The line without a colon is dropped together with the continuation after it, which must not be
  // attached to Received. "Bad Name" is dropped for the blank inside the name, while the blank
  // before Subject's colon is merely trimmed, and its bare line feed ends the line as well as CRLF
  // does. "Empty" stays a field with an empty value. The blank line ends the block, so Body-Line
  // is not read although it looks like a field.
  const std::string block =
      "Return-Path: <anna@example.org>\r\n"
      "Received: from mail.example.org (mail.example.org [192.0.2.7])\r\n"
      "\tby mx.example.com (Postfix) with ESMTPS id 4Qx\r\n"
      "\tfor <me@example.com>; Tue, 14 Mar 2023 09:12:44 +0100 (CET)\r\n"
      "no colon on this line\r\n"
      " a continuation of nothing\r\n"
      "Bad Name: the blank makes it no field\r\n"
      "Subject : obsolete blank before the colon\n"
      "Empty:\r\n"
      "\r\n"
      "Body-Line: not a header\r\n";
  const auto fields = SplitHeaderFields(block);
  EXPECT_THAT(Names(fields), ::testing::ElementsAre("Return-Path", "Received", "Subject", "Empty"));
  // Unfolding takes out the line break but keeps the tab that followed it, so the words on both
  // sides stay apart. The blank after the colon is not part of the value.
  EXPECT_EQ(UnfoldedValue(fields[1]),
            "from mail.example.org (mail.example.org [192.0.2.7])\tby mx.example.com (Postfix) with ESMTPS id "
            "4Qx\tfor <me@example.com>; Tue, 14 Mar 2023 09:12:44 +0100 (CET)");
  EXPECT_EQ(UnfoldedValue(fields[2]), "obsolete blank before the colon");
  EXPECT_EQ(UnfoldedValue(fields[3]), "");
}

TEST(HeaderFieldsTest, LimitsBoundWhatIsLookedAt) {
  std::string block;
  // Each of the first ten lines is 113 bytes: 11 for a name such as "X-Field-0" with its colon and
  // blank, 100 for the value and 2 for the line break.
  for (int i = 0; i < 50; ++i) block += "X-Field-" + std::to_string(i) + ": " + std::string(100, 'v') + "\r\n";
  HeaderLimits limits;
  limits.max_fields = 10;
  limits.max_value_bytes = 20;
  const auto fields = SplitHeaderFields(block, limits);
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(UnfoldedValue(fields[0], limits), std::string(19, 'v'));  // the blank after the colon counts
  // Raised above the 50 fields present, so that the block limit alone decides the next count.
  limits.max_fields = 1000;
  // Two whole lines take 226 bytes, which leaves 24 for the third: its name, colon and blank and
  // 13 bytes of its value.
  limits.max_block_bytes = 250;
  EXPECT_EQ(SplitHeaderFields(block, limits).size(), 3u);  // the third is cut short, still a field
}

TEST(HeaderFieldsTest, LoggableTextHoldsNoLineBreakAndIsCut) {
  // The carriage return and the line feed are replaced one by one, hence two question marks for
  // one line break.
  EXPECT_EQ(LoggableText("a\r\nb\tc"), "a??b?c");
  // The dots come on top of the limit, so a text cut at 10 is 13 characters long.
  EXPECT_EQ(LoggableText(std::string(300, 'x'), 10), std::string(10, 'x') + "...");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, written here as its
  // three UTF-8 bytes.
  EXPECT_EQ(LoggableText("\xff"), "\xEF\xBF\xBD");
}

// One header block and a part of the reason it has to give for leaving the mail unanswered.
struct AutomaticCase {
  const char* name;
  std::string headers;
  std::string reason_holds;  // empty: answered
};

TEST(AutomaticMailTest, RobotsAndListsAreKnownByTheirHeaders) {
  // Gives no reason by itself, as the first case shows. In the cases that append one field to it,
  // a reason can therefore come from that field alone.
  const std::string person =
      "Return-Path: <anna@example.org>\r\nFrom: Anna <anna@example.org>\r\nSubject: Hello\r\n";
  // "mailer-daemon" has to be the whole local part, in any letter case, so "mailer-daemon.fan" is
  // a person. For Auto-Submitted, a comment or parameters after the keyword do not matter and
  // anything but "no" counts as automatic, even an unknown word such as "yes-please". Precedence,
  // by contrast, counts for bulk, list and junk but not for first-class. List fields are known by
  // their names, so "Listed-By" is none. The reason repeats the value as the mail wrote it:
  // "PRECEDENCE: List" gives "Precedence: List".
  const AutomaticCase cases[] = {
      {"a person's mail", person, ""},
      {"empty envelope sender", "Return-Path: <>\r\nFrom: Anna <anna@example.org>\r\n", "envelope sender is empty"},
      {"empty envelope sender with blanks", "Return-Path: < >\r\n", "envelope sender is empty"},
      {"empty Return-Path", "Return-Path:\r\n", "envelope sender is empty"},
      {"mailer daemon", "Return-Path: <MAILER-DAEMON@mx.example.org>\r\n", "mailer daemon"},
      {"mailer daemon without domain", "Return-Path: <mailer-daemon>\r\n", "mailer daemon"},
      {"only the topmost Return-Path counts", "Return-Path: <anna@example.org>\r\nReturn-Path: <>\r\n", ""},
      {"a mailer-daemon look-alike", "Return-Path: <mailer-daemon.fan@example.org>\r\n", ""},
      {"auto-replied", person + "Auto-Submitted: auto-replied\r\n", "Auto-Submitted: auto-replied"},
      {"auto-generated with a comment", person + "Auto-Submitted: auto-generated (vacation)\r\n", "automatic"},
      {"auto-notified with parameters", person + "Auto-Submitted: auto-notified; owner-email=\"x@example.org\"\r\n",
       "automatic"},
      {"an unknown Auto-Submitted value", person + "Auto-Submitted: yes-please\r\n", "automatic"},
      {"Auto-Submitted: no", person + "Auto-Submitted: No (a person wrote this)\r\n", ""},
      {"Precedence bulk", person + "Precedence: bulk\r\n", "Precedence: bulk"},
      {"Precedence list", person + "PRECEDENCE: List\r\n", "Precedence: List"},
      {"Precedence junk", person + "Precedence: junk\r\n", "bulk or list mail"},
      {"Precedence first-class", person + "Precedence: first-class\r\n", ""},
      {"List-Id", person + "List-Id: Friends of Rust <friends.lists.example.org>\r\n", "List-Id"},
      {"List-Unsubscribe alone", person + "List-Unsubscribe: <mailto:leave@example.org>\r\n", "List-Unsubscribe"},
      {"list-post in lower case", person + "list-post: <mailto:friends@example.org>\r\n", "list-post"},
      {"a field that only begins like a list's", person + "Listed-By: nobody\r\n", ""},
  };
  for (const AutomaticCase& c : cases) {
    const std::string reason = AutomaticMailReason(SplitHeaderFields(c.headers));
    // Every text contains the empty string, so HasSubstr would pass whatever the reason; an
    // answered case needs its own check.
    if (c.reason_holds.empty()) {
      EXPECT_THAT(reason, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(reason, HasSubstr(c.reason_holds)) << c.name;
    }
  }
}

TEST(AuthenticationResultsTest, ReadsTheFormsRealServersWrite) {
  // Gmail: comments with colons and parentheses, several results, a folded
  // field, header.i instead of header.d.
  auto gmail = ParseAuthenticationResults(
      "mx.google.com;       dkim=pass header.i=@example.org header.s=20230601 header.b=\"ab/Cd+e=\";       "
      "spf=pass (google.com: domain of anna@example.org designates 192.0.2.7 as permitted sender) "
      "smtp.mailfrom=anna@example.org;       dmarc=pass (p=NONE sp=NONE dis=NONE) header.from=example.org");
  // The reader gives nothing for text that is no such field, so each form is asserted before it is
  // dereferenced.
  ASSERT_TRUE(gmail);
  EXPECT_EQ(gmail->authserv_id, "mx.google.com");
  ASSERT_EQ(gmail->results.size(), 3u);
  EXPECT_EQ(gmail->results[0].method, "dkim");
  // A property is asked for by the two halves around its dot: header.i is "header" and "i".
  EXPECT_EQ(gmail->results[0].Property("header", "i"), "@example.org");
  // The quotes are gone, and the slash, plus and equals signs inside them belong to the value.
  EXPECT_EQ(gmail->results[0].Property("header", "b"), "ab/Cd+e=");
  EXPECT_EQ(gmail->results[1].Property("smtp", "mailfrom"), "anna@example.org");
  EXPECT_EQ(gmail->results[2].result, "pass");
  EXPECT_EQ(gmail->results[2].Property("header", "from"), "example.org");

  // OpenDKIM: a comment holding ";" must not end the result.
  auto opendkim = ParseAuthenticationResults(
      "mail.example.com; dkim=pass (2048-bit key; unprotected) header.d=example.org header.i=@example.org "
      "header.a=rsa-sha256 header.s=s1 header.b=XyZ12345;");
  ASSERT_TRUE(opendkim);
  // One result, although there are three semicolons: the one in the comment separates nothing, and
  // the one at the end starts no further result.
  ASSERT_EQ(opendkim->results.size(), 1u);
  EXPECT_EQ(opendkim->results[0].Property("header", "d"), "example.org");
  EXPECT_EQ(opendkim->results[0].Property("header", "s"), "s1");

  // Fastmail: a version number, keywords of its own ("x-bits=2048"), and
  // property names with hyphens.
  auto fastmail = ParseAuthenticationResults(
      "mx3.messagingengine.com 1; dkim=pass (2048-bit rsa key sha256) header.d=example.org "
      "header.i=@example.org header.b=Qn7a header.a=rsa-sha256 header.s=fm2 x-bits=2048; "
      "dmarc=pass policy.published-domain-policy=none policy.applied-disposition=none "
      "policy.evaluated-disposition=none (p=none,d=none,d.eval=none) policy.policy-from=p "
      "header.from=example.org; spf=pass smtp.mailfrom=bounce@example.org smtp.helo=mail.example.org");
  ASSERT_TRUE(fastmail);
  // "x-bits=2048" has no dot and so is no property. It has to be passed over without ending the
  // reading, or the dmarc and spf results after it would be lost. The "1" after the server's name
  // is a version and not part of the name.
  ASSERT_EQ(fastmail->results.size(), 3u);
  EXPECT_EQ(fastmail->results[1].Property("policy", "published-domain-policy"), "none");
  // Stands after a comment in the middle of the properties, so reading has to go on behind it.
  EXPECT_EQ(fastmail->results[1].Property("header", "from"), "example.org");
  EXPECT_EQ(fastmail->results[2].Property("smtp", "helo"), "mail.example.org");

  // Yahoo: a comment right after the result keyword, a ";" at the end.
  auto yahoo = ParseAuthenticationResults(
      "atlas-production.v2.mail.yahoo.com; dkim=pass header.i=@example.org header.s=s2; spf=pass "
      "smtp.mailfrom=example.org; dmarc=pass(p=REJECT sp=REJECT dis=NONE) header.from=example.org;");
  ASSERT_TRUE(yahoo);
  ASSERT_EQ(yahoo->results.size(), 3u);
  // In "pass(p=REJECT" no blank separates keyword and comment; the parenthesis alone has to end
  // the keyword.
  EXPECT_EQ(yahoo->results[2].method, "dmarc");
  EXPECT_EQ(yahoo->results[2].Property("header", "from"), "example.org");

  // RFC 8601's own examples: quoted authserv-id, method versions, reason,
  // a property value of local-part@domain, "none".
  auto rfc = ParseAuthenticationResults(
      "\"example.com\" ; auth=pass (cram-md5) smtp.auth=sender@example.net ; spf/1=pass "
      "reason=\"sender is authorized\" smtp.mailfrom=example.net; sender-id=fail header.from=example.com");
  ASSERT_TRUE(rfc);
  // The name is compared without its quotes, and the blank before the semicolon is not part of it.
  EXPECT_EQ(rfc->authserv_id, "example.com");
  ASSERT_EQ(rfc->results.size(), 3u);
  EXPECT_EQ(rfc->results[0].Property("smtp", "auth"), "sender@example.net");
  // The version in "spf/1" is left off, so callers can compare method names directly.
  EXPECT_EQ(rfc->results[1].method, "spf");
  // The quoted reason comes first and holds blanks; the property behind it is still found.
  EXPECT_EQ(rfc->results[1].Property("smtp", "mailfrom"), "example.net");
  auto none = ParseAuthenticationResults("example.org 1; none");
  // "none" is a readable field whose server checked nothing: a value with no results, unlike text
  // that is no field at all.
  ASSERT_TRUE(none);
  EXPECT_THAT(none->results, IsEmpty());

  // Comments and blanks between every part.
  auto spaced = ParseAuthenticationResults(
      " (c1) mx.example.com (c2 (nested)) ; (c3) dkim (c4) = (c5) pass (c6) header (c7) . (c8) d (c9) = "
      "(c10) example.org (c11)");
  ASSERT_TRUE(spaced);
  // Comments may stand around the equals signs and even around the dot within header.d, and may
  // hold other comments, without breaking the result apart.
  ASSERT_EQ(spaced->results.size(), 1u);
  EXPECT_EQ(spaced->results[0].Property("header", "d"), "example.org");
}

TEST(AuthenticationResultsTest, BrokenTextKeepsOnlyTheResultsReadWhole) {
  struct Case {
    const char* name;
    std::string value;
    // 0 means the field was recognised but no result in it could be used.
    int results;  // -1: no field at all
  };
  // Reading stops at the first fault. The result being read is dropped, and so is what follows:
  // "dkim=@@@" keeps the spf result before it but loses the dmarc=pass after it, and "spf=;"
  // leaves nothing. A comment or quote that is not closed spoils its result even when the property
  // before it was complete. Without a server name in front, as in the Microsoft 365 case, none of
  // the results is taken, since nothing tells who wrote them. The case with a NUL gives its
  // length, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"empty", "", -1},
      {"only a comment", "(nothing here)", -1},
      {"an unterminated comment after a result", "mx.example.com; spf=pass smtp.mailfrom=a.org (oops", 0},
      {"an unterminated quote", "mx.example.com; dkim=pass header.d=\"example.org", 0},
      {"garbage after a result", "mx.example.com; spf=pass smtp.mailfrom=a.org; dkim=@@@; dmarc=pass", 1},
      {"no result keyword", "mx.example.com; spf=; dmarc=pass header.from=a.org", 0},
      {"property without value", "mx.example.com; spf=pass smtp.mailfrom=", 0},
      {"comments nested too deep", "mx.example.com; spf=pass (((((((((((deep)))))))))))", 0},
      {"Microsoft 365 writes no authserv-id",
       "spf=pass (sender IP is 192.0.2.7) smtp.mailfrom=example.org; dkim=pass (signature was verified) "
       "header.d=example.org;dmarc=pass action=none header.from=example.org;compauth=pass reason=100",
       0},
      {"a NUL and high bytes", std::string("mx.example.com; spf=pass\0\xff smtp.mailfrom=a.org", 45), 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseAuthenticationResults(c.value);
    if (c.results < 0) {
      EXPECT_FALSE(parsed) << c.name;
    } else {
      ASSERT_TRUE(parsed) << c.name;
      EXPECT_EQ(parsed->results.size(), static_cast<std::size_t>(c.results)) << c.name;
    }
  }
}

TEST(AuthenticationResultsTest, RelaxedAlignmentIsSameDomainOrSubdomainOfTwoLabels) {
  // Letter case and a dot at the end make no difference.
  EXPECT_TRUE(DomainsAligned("example.org", "EXAMPLE.ORG."));
  // Either side may be the subdomain, and by more than one label, as the next line shows.
  EXPECT_TRUE(DomainsAligned("mail.example.org", "example.org"));
  EXPECT_TRUE(DomainsAligned("example.org", "news.mail.example.org"));
  // Two subdomains of one domain are not aligned, since neither lies within the other.
  EXPECT_FALSE(DomainsAligned("a.example.org", "b.example.org"));
  // A bare comparison of endings would accept this one; the longer name has to continue with a dot
  // before the shared part.
  EXPECT_FALSE(DomainsAligned("example.org", "badexample.org"));
  // A single label would otherwise align with every domain under it.
  EXPECT_FALSE(DomainsAligned("org", "example.org"));
  EXPECT_FALSE(DomainsAligned("", "example.org"));
}

// Header blocks as the user's server (mx.example.com) delivers them, and
// whether anna@example.org counts as authenticated.
TEST(AuthenticationResultsTest, OnlyTheUsersServerAtTheTopIsBelieved) {
  struct Case {
    const char* name;
    std::string headers;
    bool authenticated;
    // Expected for refused mail too: the evidence tells what was found, or that nothing of the
    // user's server was.
    std::string evidence_holds;
  };
  // Lies under the results in each block of the table, as a receiving server puts its own fields
  // on top.
  const std::string below = "Received: from mail.example.org by mx.example.com\r\nFrom: anna@example.org\r\n";
  // Passing takes both a "pass" and a domain aligned with example.org: a failed dkim for the right
  // domain and a passed one for a stranger's are refused alike. The fields believed are the
  // unbroken run at the top that names mx.example.com, in any letter case. In the forged case the
  // relay's field ends that run after spf=fail, so the dmarc=pass below it is not counted although
  // it names the right server. With another server's field on top the run is empty. The server's
  // name has to match as a whole, so a longer name that begins with it is refused.
  const Case cases[] = {
      {"dmarc pass for the From domain",
       "Authentication-Results: mx.example.com; dmarc=pass (p=reject) header.from=example.org\r\n" + below, true,
       "dmarc=pass header.from=example.org"},
      {"dmarc pass for another domain",
       "Authentication-Results: mx.example.com; dmarc=pass header.from=example.net\r\n" + below, false,
       "dmarc=pass header.from=example.net"},
      {"dkim pass, header.d a parent of the From domain",
       "Authentication-Results: mx.example.com;\r\n\tdkim=pass header.d=example.org header.s=s1\r\n" + below, true,
       "dkim=pass header.d=example.org"},
      {"dkim pass for a stranger's domain",
       "Authentication-Results: mx.example.com; dkim=pass header.d=bulkmailer.example\r\n" + below, false,
       "dkim=pass header.d=bulkmailer.example"},
      {"dkim pass, header.i only (Gmail)",
       "Authentication-Results: mx.example.com; dkim=pass header.i=@example.org header.s=2023\r\n" + below, true,
       "header.i=@example.org"},
      {"dkim fail with an aligned domain",
       "Authentication-Results: mx.example.com; dkim=fail (bad signature) header.d=example.org\r\n" + below, false,
       "dkim=fail"},
      {"spf pass for a subdomain of the From domain",
       "Authentication-Results: mx.example.com; spf=pass smtp.mailfrom=bounces@mail.example.org\r\n" + below, true,
       "spf=pass smtp.mailfrom=bounces@mail.example.org"},
      {"spf pass for a stranger",
       "Authentication-Results: mx.example.com; spf=pass smtp.mailfrom=spammer.example\r\n" + below, false,
       "spf=pass smtp.mailfrom=spammer.example"},
      {"spf softfail", "Authentication-Results: mx.example.com; spf=softfail smtp.mailfrom=example.org\r\n" + below,
       false, "spf=softfail"},
      {"results spread over a run of fields of the user's server",
       "Authentication-Results: mx.example.com; spf=none smtp.mailfrom=example.org\r\n"
       "Authentication-Results: MX.EXAMPLE.COM; dkim=pass header.d=example.org\r\n" +
           below,
       true, "dkim=pass"},
      {"a forged field below another server's ends the run",
       "Authentication-Results: mx.example.com; spf=fail smtp.mailfrom=example.org\r\n"
       "Authentication-Results: relay.example.net; spf=pass smtp.mailfrom=example.org\r\n"
       "Authentication-Results: mx.example.com; dmarc=pass header.from=example.org\r\n" +
           below,
       false, "spf=fail"},
      {"another server's field on top",
       "Authentication-Results: spamfilter.example.net; dmarc=pass header.from=example.org\r\n"
       "Authentication-Results: mx.example.com; dmarc=pass header.from=example.org\r\n" +
           below,
       false, "no Authentication-Results of mx.example.com"},
      {"no field at all", below, false, "no Authentication-Results of mx.example.com"},
      {"the user's server checked nothing", "Authentication-Results: mx.example.com; none\r\n" + below, false,
       "no Authentication-Results"},
      {"only other methods", "Authentication-Results: mx.example.com; iprev=pass policy.iprev=192.0.2.7\r\n" + below,
       false, "no dmarc, dkim or spf result"},
      {"a look-alike authserv-id",
       "Authentication-Results: mx.example.com.evil.example; dmarc=pass header.from=example.org\r\n" + below, false,
       "no Authentication-Results"},
  };
  for (const Case& c : cases) {
    // Takes the fields from the top down, then the name of the server to believe and the domain of
    // the From address.
    const SenderAuthentication auth = CheckSenderAuthentication(SplitHeaderFields(c.headers), "mx.example.com",
                                                                "example.org");
    EXPECT_EQ(auth.authenticated, c.authenticated) << c.name << ": " << auth.evidence;
    EXPECT_THAT(auth.evidence, HasSubstr(c.evidence_holds)) << c.name;
  }
  // Without a From domain there is nothing to align with, so even a dmarc=pass of the user's own
  // server does not authenticate the sender.
  EXPECT_FALSE(CheckSenderAuthentication(
                   SplitHeaderFields("Authentication-Results: mx.example.com; dmarc=pass header.from=example.org\r\n"),
                   "mx.example.com", "")
                   .authenticated);
}

}  // namespace
}  // namespace qb::screening
