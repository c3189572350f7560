// Header values: which ones are decoded without GMime, and that those
// decode as GMime decodes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/mime_parts.h"

namespace qb::mime {
namespace {

// One row is read three ways: by the plain reader, by GMime and by the public entry, and all
// readings must agree.
struct Row {
  // Holds folds and line ends too. It is a std::string so that the NUL row can give its length, 14
  // bytes; a C string would stop after "before".
  std::string raw;
  bool plain;  // decoded without GMime
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {" Hello world\r\n", true},
      {" <a.b@example.org>\n", true},
      {"  two  blanks  inside \r\n", true},
      {" first\r\n second\r\n\tthird \n", true},
      {"\ttabs\tinside\t\r\n", true},
      {" a\rb\n", true},
      {" \r\n", true},
      {"", true},
      {"no fold at all", true},
      {" a = b ? c ?= d\n", true},
      {" 100% ~ {}[]|\\^`\n", true},
      // Left to GMime.
      {" =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n", false},
      {" a =?iso-8859-1?q?K=F6ln?= b\n", false},
      {" =?\n", false},
      {" K\xC3\xB6ln\n", false},
      {" K\xF6ln\n", false},
      {" bell\x07\n", false},
      {" del\x7F\n", false},
      {std::string(" before\0after\n", 14), false},
  };
  return rows;
}

TEST(DecodedValueTest, PlainValuesDecodeAsGMimeDecodesThem) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.raw);
    const auto plain = ReadPlainValue(row.raw);
    EXPECT_EQ(plain.has_value(), row.plain);
    const std::string by_gmime = DecodedValueByGMime(row.raw);
    if (plain) {
      EXPECT_EQ(*plain, by_gmime);
    }
    // Checked for the rows left to GMime too, so the choice between the two readers never shows in
    // the answer.
    EXPECT_EQ(DecodedValue(row.raw), by_gmime);
  }
}

TEST(DecodedValueTest, UnfoldsAndTrims) {
  // The line end of a fold goes and its blank stays: "\r\n " leaves a space, "\r\n\t" a tab.
  EXPECT_EQ(DecodedValue(" first\r\n second\r\n\tthird \n"), "first second\tthird");
  EXPECT_EQ(DecodedValue(" a =?utf-8?q?=C3=9F?=\n"), "a \xC3\x9F");
}

}  // namespace
}  // namespace qb::mime
