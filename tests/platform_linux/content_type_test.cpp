// Content-Type values: which ones are read without GMime, and that those
// read as GMime reads them.
#include "platform/linux/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qb::mime {
namespace {

struct Row {
  const char* value;
  bool plain;  // read without GMime
};

// Values of the plain shape and values just outside it; every one is also
// read by GMime and the two readings compared.
const Row kRows[] = {
    {"text/plain", true},
    {" text/plain; charset=utf-8\r\n", true},
    {"Text/PLAIN; CHARSET=UTF-8", true},
    {"multipart/alternative; boundary=\"b\"", true},
    {"multipart/mixed;\r\n\tboundary=\"----=_Part_1_2.3\"\r\n", true},
    {"multipart/mixed; boundary=\"with blanks in it\"", true},
    {"multipart/mixed;boundary=abc;charset=us-ascii", true},
    {"multipart/MIXED; Boundary=AbC", true},
    {"message/rfc822", true},
    {"text/plain ; charset = utf-8 ", true},
    {"application/vnd.ms-excel; name=\"a.xls\"", true},
    // Left to GMime.
    {"", false},
    {"text", false},
    {"text/", false},
    {"text /plain", false},
    {"text/plain;", false},
    {"text/plain; charset", false},
    {"text/plain; charset=", false},
    {"text/plain; charset=\"\"", false},
    {"text/plain; charset=\"utf-8", false},
    {"text/plain; charset=\"a\\\"b\"", false},
    {"text/plain (comment); charset=utf-8", false},
    {"text/plain; charset=utf-8 (comment)", false},
    {"text/plain; charset*=utf-8''abc", false},
    {"text/plain; name*0=a; name*1=b", false},
    {"text/plain; name=\"=?utf-8?q?a?=\"", false},
    {"multipart/mixed; boundary=a; boundary=b", false},
    {"multipart/mixed; boundary=a; BOUNDARY=b", false},
    {"text/plain; charset=\"\xc3\xa9\"", false},
    {"text/pl\xc3\xa1in", false},
    {"text/plain; charset=utf-8 utf-16", false},
    {"text/plain,text/html", false},
};

TEST(ContentTypeTest, PlainValuesReadAsGMimeReadsThem) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value);
    const auto plain = ReadPlainContentType(row.value);
    EXPECT_EQ(plain.has_value(), row.plain);
    const ContentType by_gmime = ReadContentTypeByGMime(row.value);
    if (plain) {
      EXPECT_EQ(*plain, by_gmime);
    }
    EXPECT_EQ(ReadContentType(row.value), by_gmime);
  }
}

TEST(ContentTypeTest, ReadsTheParametersTheLooksAskFor) {
  const ContentType read = ReadContentType("Multipart/Alternative; Boundary=\"=_b 1\"; CharSet=UTF-8");
  EXPECT_TRUE(read.Is("multipart", "alternative"));
  EXPECT_TRUE(read.Is("MULTIPART", "*"));
  EXPECT_FALSE(read.Is("multipart", "mixed"));
  EXPECT_FALSE(read.Is("text", "*"));
  ASSERT_TRUE(read.boundary);
  EXPECT_EQ(*read.boundary, "=_b 1");  // as written, letter case kept
  ASSERT_TRUE(read.charset);
  EXPECT_EQ(*read.charset, "UTF-8");

  const ContentType bare = ReadContentType("text/plain");
  EXPECT_FALSE(bare.boundary);
  EXPECT_FALSE(bare.charset);
}

// A NUL ends the value, as GMime is given it.
TEST(ContentTypeTest, ValueEndsAtANul) {
  const std::string value("multipart/mixed; boundary=a\0; boundary=b", 40);
  EXPECT_FALSE(ReadPlainContentType(value));
  const ContentType read = ReadContentType(value);
  ASSERT_TRUE(read.boundary);
  EXPECT_EQ(*read.boundary, "a");
}

// Every value made of a few pieces, near the edges of the plain shape.
TEST(ContentTypeTest, CombinedPiecesReadAlike) {
  const std::vector<std::string> types = {"text/plain", "multipart/mixed", "TEXT/Html", "a/b"};
  const std::vector<std::string> separators = {";", " ; ", ";\r\n ", ";\n\t", "", " "};
  const std::vector<std::string> parameters = {
      "charset=utf-8", "boundary=\"x y\"", "boundary = z",       "Charset=\"US-ASCII\"",
      "format=flowed", "x=\"\"",           "boundary=\"q\\\"\"", "a=b=c"};
  const std::vector<std::string> ends = {"", "\r\n", " ", ";"};
  int plain_count = 0;
  for (const auto& type : types) {
    for (const auto& separator : separators) {
      for (const auto& first : parameters) {
        for (const auto& second : parameters) {
          for (const auto& end : ends) {
            const std::string value = type + separator + first + separator + second + end;
            SCOPED_TRACE(value);
            const auto plain = ReadPlainContentType(value);
            if (!plain) continue;
            ++plain_count;
            EXPECT_EQ(*plain, ReadContentTypeByGMime(value));
          }
        }
      }
    }
  }
  EXPECT_GT(plain_count, 100);  // the table reaches the plain shape, not only its edges
}

}  // namespace
}  // namespace qb::mime
