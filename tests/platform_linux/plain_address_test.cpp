// Sender fields of the plain shape: which are read without GMime, and that
// a message whose fields are read so answers every read as GMime's whole
// parse of it does.
#include "platform/linux/plain_address.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/mime_answers.h"

namespace qb::mime {
namespace {

struct Row {
  const char* value;
  const char* name;  // the plain reading's; null: left to GMime
  const char* address;
};

const Row kRows[] = {
    {"friend@example.org", "", "friend@example.org"},
    {" Sender 0 <friend0@example.org>\r\n", "Sender 0", "friend0@example.org"},
    {"\"Doe, John\" <john.doe@mail.example.com>", "Doe, John", "john.doe@mail.example.com"},
    {"<bare@example.org>", "", "bare@example.org"},
    {"Ann\r\n <ann+tag@sub-domain.example>", "Ann", "ann+tag@sub-domain.example"},
    {"O'Brien <o'brien@example.ie>", "O'Brien", "o'brien@example.ie"},
    {"MAILER-DAEMON@example.net", "", "MAILER-DAEMON@example.net"},
    // Left to GMime.
    {"", nullptr, nullptr},
    {"Joe Bloggs", nullptr, nullptr},
    {"a@example.org, b@example.org", nullptr, nullptr},
    {"team: a@example.org;", nullptr, nullptr},
    {"friend@example.org (Friend)", nullptr, nullptr},
    {"=?utf-8?q?J=C3=B6rg?= <joerg@example.de>", nullptr, nullptr},
    {"John Q. Public <jqp@example.org>", nullptr, nullptr},
    {"Two  Blanks <two@example.org>", nullptr, nullptr},
    {"\"\" <empty@example.org>", nullptr, nullptr},
    {"\"a\\\"b\" <q@example.org>", nullptr, nullptr},
    {"\"Doe\" John <john@example.org>", nullptr, nullptr},
    {"\"quoted local\"@example.org", nullptr, nullptr},
    {"a..b@example.org", nullptr, nullptr},
    {".a@example.org", nullptr, nullptr},
    {"a@[192.0.2.1]", nullptr, nullptr},
    {"a@xn--bcher-kva.example", nullptr, nullptr},
    {"a@example.XN--p1ai", nullptr, nullptr},
    {"J\xc3\xb6rg <joerg@example.de>", nullptr, nullptr},
    {"<a@example.org> trailing", nullptr, nullptr},
    {"<a@example.org", nullptr, nullptr},
    {"a@", nullptr, nullptr},
    {"@example.org", nullptr, nullptr},
    {"a@example..org", nullptr, nullptr},
};

TEST(PlainAddressTest, ReadsTheMailboxOfThePlainShapeOnly) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value);
    const auto read = ReadPlainMailbox(row.value);
    ASSERT_EQ(read.has_value(), row.name != nullptr);
    if (read) {
      EXPECT_EQ(read->name, row.name);
      EXPECT_EQ(read->address, row.address);
    }
  }
}

// Each value as the From, Sender, To and Cc of a message: the header-first
// reading, which reads plain values itself, and GMime's whole parse give
// the same sender, author and recipients.
TEST(PlainAddressTest, EveryValueReadsAsTheWholeParseReadsIt) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.value);
    std::string value = row.value;
    if (!value.ends_with("\n")) value += "\r\n";
    const std::string message = "From:" + value + "Sender:" + value + "To:" + value + "Cc:" + value +
                                "Subject: hello\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
    EXPECT_EQ(fuzz::ReadingsDiffer(message, MimeLimits{}), "");
  }
}

// A value GMime's parser refuses as a whole, which the whole parse reads
// in part, sends every address read of the message to the tree: here the
// first From gives the sender, not the second.
TEST(PlainAddressTest, AValueReadInPartByTheWholeParseIsReadFromTheTree) {
  const std::string message =
      "From: =?UTF-8?Q?Anna_Bergst\tfor <me@example.com>; Tue, (bob@example.net,\r\n"
      "From: Anna <anna@example.org>\r\n"
      "To: =?UTF-8?Q?Anna_Bergst\tfor <me@example.com>; Tue, (bob@example.net,\r\n"
      "Subject: hello\r\nContent-Type: text/plain\r\n\r\nHi\r\n";
  EXPECT_EQ(fuzz::ReadingsDiffer(message, MimeLimits{}), "");
}

}  // namespace
}  // namespace qb::mime
