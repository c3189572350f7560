/*
 * Checks the sendmail-style way of handing in a message: options are parsed, the message is read
 * from a stream, and missing header fields are added. Each step is tested alone,
 * ParseSendmailOptions with tables of argument lists, ReadSubmittedMessage through a real pipe,
 * and the header functions on plain strings. Between them the tests pin down that a message's text
 * stays as submitted, apart from ending at a lone dot and gaining fields in front.
 */
#include "app/sendmail_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace qb {
namespace {

using ::testing::HasSubstr;

TEST(SendmailOptionsTest, ReadsWhatMailProgramsPass) {
  struct Case {
    std::vector<std::string> args;
    // Whether -t (take the recipients from the message) and -i (a lone dot is text) are expected
    // to be on, also when they are joined as in -ti or spelled -oi.
    bool t, i;
    std::string from;
    std::vector<std::string> recipients;
    // The default lets rows without -F leave this out.
    std::string full_name = {};
  };
  const Case cases[] = {
      {{"-t"}, true, false, "", {}},
      {{"-i", "bob@example.org"}, false, true, "", {"bob@example.org"}},
      {{"-oi", "-t"}, true, true, "", {}},
      {{"-ti"}, true, true, "", {}},
      {{"-it", "a@example.org", "b@example.org"}, true, true, "", {"a@example.org", "b@example.org"}},
      {{"-f", "me@example.com", "-t"}, true, false, "me@example.com", {}},
      {{"-fme@example.com"}, false, false, "me@example.com", {}},
      {{"-r", "<me@example.com>"}, false, false, "<me@example.com>", {}},
      {{"-oem", "-odi", "-bm", "-odb", "x@example.org"}, false, false, "", {"x@example.org"}},
      {{"--", "-t"}, false, false, "", {"-t"}},
      {{"-v", "-F", "Jane Doe", "bob@example.org"}, false, false, "", {"bob@example.org"}, "Jane Doe"},
      {{"-FJane", "-tvi"}, true, true, "", {}, "Jane"},
  };
  for (const Case& c : cases) {
    auto options = ParseSendmailOptions(c.args);
    ASSERT_TRUE(options.ok()) << c.args.front() << ": " << options.description();
    EXPECT_EQ(options.value().extract_recipients, c.t) << c.args.front();
    EXPECT_EQ(options.value().ignore_dots, c.i) << c.args.front();
    EXPECT_EQ(options.value().envelope_from, c.from) << c.args.front();
    EXPECT_EQ(options.value().recipients, c.recipients) << c.args.front();
    EXPECT_EQ(options.value().full_name, c.full_name) << c.args.front();
  }
  EXPECT_TRUE(ParseSendmailOptions({"--help"}).value().help);
}

TEST(SendmailOptionsTest, RefusesModesAndOptionsItDoesNotHave) {
  // In -tx one unknown letter spoils the whole group; -f, -r and -F fail when they come last, with
  // no argument left to be their value.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-bs"}, {"-bp"}, {"-tx"}, {"-oQ/var/spool"}, {"-f"}, {"-t", "-r"}, {"-F"}}) {
    auto options = ParseSendmailOptions(args);
    EXPECT_FALSE(options.ok()) << args.back();
  }
  EXPECT_THAT(ParseSendmailOptions({"-f"}).description(), HasSubstr("needs an address"));
  EXPECT_THAT(ParseSendmailOptions({"-F"}).description(), HasSubstr("needs a name"));
  EXPECT_THAT(ParseSendmailOptions({"-t", "-oQ/var/spool"}).description(),
              HasSubstr("unknown option -oQ/var/spool"));
}

/// A pipe holding `text` (small enough for the pipe's buffer), its writing
/// end closed unless `keep_open`; the reading end as a FILE*.
class Pipe {
 public:
  // The whole text is written before anyone reads, which is why it must fit in the pipe's buffer.
  // With keep_open the reader never meets end of file.
  Pipe(const std::string& text, bool keep_open) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    in_ = ::fdopen(ends[0], "r");
    write_end_ = ends[1];
    EXPECT_EQ(::write(write_end_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (!keep_open) CloseWriter();
  }
  ~Pipe() {
    CloseWriter();
    std::fclose(in_);
  }
  std::FILE* in() { return in_; }

 private:
  void CloseWriter() {
    // The descriptor is set to -1 once closed, so the destructor can call this again without
    // closing it twice.
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
  }
  std::FILE* in_ = nullptr;
  int write_end_ = -1;
};

TEST(SubmittedMessageTest, ALoneDotEndsTheMessageEvenWhileThePipeStaysOpen) {
  // The caller keeps the writing end open: reading must not wait for its end.
  Pipe pipe("Subject: hi\r\n\r\nline one\r\n..not the end\r\n.\r\nafter the end\r\n", true);
  auto read = ReadSubmittedMessage(pipe.in(), false, 1 << 20);
  ASSERT_TRUE(read.ok()) << read.description();
  // The dot line and all that follows it are dropped, but the line starting with two dots comes
  // back unchanged: no dot is stripped.
  EXPECT_EQ(read.value(), "Subject: hi\r\n\r\nline one\r\n..not the end\r\n");
}

TEST(SubmittedMessageTest, WithDashIADotIsText) {
  // The first dot has text after it and the last has no newline, so with -i both must survive, and
  // without it reading stops at the first.
  const std::string text = "Subject: hi\n\nA\n.\nB\n.";
  for (bool ignore_dots : {false, true}) {
    SCOPED_TRACE(ignore_dots ? "with -i" : "without -i");
    Pipe pipe(text, false);
    auto read = ReadSubmittedMessage(pipe.in(), ignore_dots, 1 << 20);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), ignore_dots ? text : "Subject: hi\n\nA\n") << ignore_dots;
  }
  // A dot ended by end of file instead of a newline still counts as the lone dot.
  Pipe last_line("Subject: hi\n\nA\n.", false);
  EXPECT_EQ(ReadSubmittedMessage(last_line.in(), false, 1 << 20).value(), "Subject: hi\n\nA\n");
}

TEST(SubmittedMessageTest, KeepsEveryByteAndRefusesAMessageOverTheLimit) {
  const std::string text("Subject: x\n\nnul \0 and \xff bytes\n", 32);
  Pipe pipe(text, false);
  EXPECT_EQ(ReadSubmittedMessage(pipe.in(), true, 1 << 20).value(), text);

  Pipe big(std::string(4096, 'x'), false);
  // 4096 bytes against a limit of 1000: the read fails as a whole instead of returning a shortened
  // message.
  auto read = ReadSubmittedMessage(big.in(), true, 1000);
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.description(), HasSubstr("larger than"));
}

TEST(HeaderFieldTest, LooksInTheHeaderBlockOnlyIgnoringCase) {
  // Date occurs only inside the Subject value and after the blank line, and Message-ID only on a
  // folded line, whose leading space makes it part of X-Long. None of these is a field of the
  // header.
  const std::string message =
      "from: me@example.com\r\n"
      "Subject: the Date: is in the subject\r\n"
      "X-Long: a\r\n"
      " Message-ID: folded\r\n"
      "\r\n"
      "Date: in the body\r\n";
  EXPECT_TRUE(HasHeaderField(message, "From"));
  EXPECT_TRUE(HasHeaderField(message, "X-LONG"));
  EXPECT_FALSE(HasHeaderField(message, "Date"));
  EXPECT_FALSE(HasHeaderField(message, "Message-ID"));
  // The name must run right up to the colon; sharing its first letters is not enough.
  EXPECT_FALSE(HasHeaderField("Fromage: x\n\n", "From"));
}

TEST(HeaderFieldTest, AddsWhatIsMissingInFront) {
  EXPECT_EQ(
      AddMissingFields("Subject: hi\r\n\r\nbody\r\n", "me@example.com", "DATE", "<ID@example.com>"),
      "From: me@example.com\r\nDate: DATE\r\nMessage-ID: <ID@example.com>\r\nSubject: hi\r\n\r\nbody\r\n");
  // Message-Id differs in case from the name that would be added, yet counts as present, so
  // nothing is added twice.
  const std::string whole = "From: a@example.com\r\nDate: x\r\nMessage-Id: <y>\r\n\r\nbody\r\n";
  EXPECT_EQ(AddMissingFields(whole, "me@example.com", "DATE", "<ID>"), whole);
}

}  // namespace
}  // namespace qb
