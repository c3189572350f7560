#include "lists/address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/text.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Case {
  std::string text;
  std::string expected;
};

TEST(GetAddrTest, Cases) {
  const Case cases[] = {
      // Wrappings around one address.
      {"Bob Smith <bob@example.com>", "bob@example.com"},
      {"From: bob@example.com", "bob@example.com"},
      {"(bob@example.com)", "bob@example.com"},
      {"'bob@example.com'", "bob@example.com"},
      {"[bob@example.com]", "bob@example.com"},  // "[" is no delimiter, but junk
      {"From:\r\nbob@example.com", "bob@example.com"},
      {"To:\tbob@example.com", "bob@example.com"},
      {"bob@example.com\r\n", "bob@example.com"},
      {"mail bob@example.com today", "bob@example.com"},
      {"c:\\users\\bob@example.com", "bob@example.com"},
      {"http://bob@example.com", "bob@example.com"},
      // A ";" or "," right after the address is kept; other end delimiters are not.
      {"bob@example.com; carol@example.org", "bob@example.com;"},
      {"bob@example.com, carol@example.org", "bob@example.com,"},
      {"bob@example.com)", "bob@example.com"},
      // The first "@" decides.
      {"carol@example.org and bob@example.com", "carol@example.org"},
      // Letter case is kept.
      {"Bob <Bob@Example.COM>", "Bob@Example.COM"},
      // Too short, no dot after the "@", "@" at the end, no "@" at all.
      {"a@b.c", ""},
      {"ab@c.d", "ab@c.d"},
      {"x@y.z >", ""},
      {"bob@localhost", ""},
      {"write to bob@", ""},
      {"@", ""},
      {"no address here", ""},
      {"", ""},
      // A dot only before the "@" does not count.
      {"bob.smith@localhost", ""},
      // Trailing junk goes one character at a time.
      {"<ab@c.d)>", "ab@c.d"},
      // Junk goes only while the candidate is longer than five characters,
      // so five may remain (found by fuzzing).
      {std::string("\0\0@E.\x87", 6), std::string("\0@E.\x87", 5)},
      // An "@" first keeps the text from there.
      {"@example.com", "@example.com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetAddr(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(GetAddrTest, AnyByteSequenceIsSafe) {
  std::string text;
  for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
  EXPECT_EQ(GetAddr(text), "");  // no "." after the "@"
  EXPECT_EQ(GetAddr(std::string("\0@\0.\0", 5)), "");
  EXPECT_EQ(GetAddr("\xff\xfe@\xc3\xa9.\x80"), "\xff\xfe@\xc3\xa9.\x80");
}

TEST(GetConfirmAddrTest, Cases) {
  const Case cases[] = {
      {"Re: -=CONFIRM: bob@example.com\r\nThanks", "bob@example.com"},
      {"> -=CONFIRM: bob@example.com\r\n> quoted", "bob@example.com"},
      // A bounce kept with LF line ends quotes the challenge's headers.
      {"Subject: -=CONFIRM: bob@example.com\nDate: Wed, 15 Mar 2023", "bob@example.com"},
      {"Subject: Re: -=CONFIRM: bob@example.com", "bob@example.com"},
      {"-=CONFIRM: bob@example.com thanks", "bob@example.com"},
      {"-=CONFIRM:bob@example.com", "bob@example.com"},
      // Addresses before the tag are passed over.
      {"carol@example.org wrote: -=CONFIRM: bob@example.com\r\n", "bob@example.com"},
      // No tag (case matters), or no address after it.
      {"Write to bob@example.com", ""},
      {"-=confirm: bob@example.com", ""},
      {"-=CONFIRM: nobody", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetConfirmAddr(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(GetDomainTest, Cases) {
  const Case cases[] = {
      {"bob@example.com", "example.com"},
      {"Bob@Example.COM", "Example.COM"},
      {"a@b@c.org", "b@c.org"},
      {"bob@", ""},
      {"bob", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDomain(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(FirstAddrTest, Cases) {
  const Case cases[] = {
      {"me@example.com; me@example.org", "me@example.com"},
      {"me@example.com", "me@example.com"},
      {" me@example.com ;x", " me@example.com "},
      {";me@example.com", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstAddr(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(SplitAddrListTest, Cases) {
  EXPECT_THAT(SplitAddrList(";Me@Example.com; Other@Example.ORG ;"),
              ElementsAre("me@example.com", "other@example.org"));
  EXPECT_THAT(SplitAddrList("a@x.org;;b@x.org"), ElementsAre("a@x.org", "", "b@x.org"));
  EXPECT_THAT(SplitAddrList("me@example.com;"), IsEmpty());
  EXPECT_THAT(SplitAddrList(";;;me@example.com;;"), IsEmpty());
  EXPECT_THAT(SplitAddrList("me@example.com"), IsEmpty());
  EXPECT_THAT(SplitAddrList(""), IsEmpty());
}

TEST(IsPlainAddressTest, OneAddrSpecAndNothingThatMakesAnotherEntry) {
  for (const char* plain : {"bob@example.com", "Bob.Smith+tag@mail.example.co.uk", "x@y",
                            "MAILER-DAEMON@mx.example.net", "j\xC3\xB6rg@example.de"}) {
    EXPECT_TRUE(IsPlainAddress(plain)) << plain;
  }
  for (const char* not_plain : {"",
                                "bob",
                                "@example.com",
                                "bob@",
                                "bob@@example.com",
                                "a@b@c",
                                "*.gmail.com",
                                "*@gmail.com",
                                "bob@example.com;",
                                "a@x.com; b@y.com",
                                "a@x.com,b@y.com",
                                "bob@example.com/x",
                                "Bob <bob@example.com>",
                                "<bob@example.com>",
                                "bob @example.com",
                                "bob@example.com\r\n*.example.org",
                                "bob@exa\tmple.com",
                                "\"bob\"@example.com",
                                "bob@[192.0.2.1]",
                                "bob(c)@example.com",
                                "b\\ob@example.com",
                                "bob:x@example.com"}) {
    EXPECT_FALSE(IsPlainAddress(not_plain)) << not_plain;
  }
}

TEST(LowerCaseTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(LowerCase("Bob@Example.COM"), "bob@example.com");
  EXPECT_EQ(LowerCase("J\xc3\x96RG@x.org"), "j\xc3\x96rg@x.org");
}

}  // namespace
}  // namespace qb
