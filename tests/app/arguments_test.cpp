/*
 * Checks how ParseArguments sorts a command line into options, values and operands, and how
 * UsageError and Failed word a problem. Two table-driven tests pass argument lists through the
 * parser with the same kOptions: one expects a parsed result, the other a failure whose
 * description names the offending option. The last test collects the error stream in memory and
 * compares the whole text.
 */
#include "app/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace qb {
namespace {

using ::testing::HasSubstr;

// The flag says whether the option takes a value: --address may consume the next argument, while
// --summary=yes is refused.
constexpr std::array<OptionSpec, 2> kOptions{{{"--address", true}, {"--summary", false}}};

TEST(ArgumentsTest, SortsOptionsValuesAndOperands) {
  struct Case {
    std::vector<std::string> args;
    // nullopt means the option was absent, which is kept apart from an empty value: --address=
    // must give "".
    std::optional<std::string> address;
    bool summary;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"--address", "me@example.com", "white"}, "me@example.com", false, {"white"}},
      {{"--address=me@example.com"}, "me@example.com", false, {}},
      {{"--address=", "--summary"}, "", true, {}},
      {{"add", "--summary", "x@example.com"}, std::nullopt, true, {"add", "x@example.com"}},
      {{"--", "--summary", "-"}, std::nullopt, false, {"--summary", "-"}},
      {{"--address", "--summary"}, "--summary", false, {}},  // a value may look like an option
  };
  for (const Case& c : cases) {
    auto parsed = ParseArguments(c.args, kOptions);
    ASSERT_TRUE(parsed.ok()) << parsed.description();
    EXPECT_EQ(parsed.value().Value("--address"), c.address) << c.args.front();
    EXPECT_EQ(parsed.value().Has("--summary"), c.summary) << c.args.front();
    EXPECT_EQ(parsed.value().operands, c.operands) << c.args.front();
  }
}

TEST(ArgumentsTest, EveryCommandTakesHelpAndDashH) {
  EXPECT_TRUE(ParseArguments({"--help"}, {}).value().Has("--help"));
  EXPECT_TRUE(ParseArguments({"-h"}, kOptions).value().Has("--help"));
}

TEST(ArgumentsTest, RefusesWhatItCannotUseAndSaysWhat) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--adress", "x"}, "unknown option --adress"},
      {{"-x"}, "unknown option -x"},
      {{"--address"}, "--address needs a value"},
      {{"--summary=yes"}, "--summary takes no value"},
      {{"--summary", "--summary"}, "--summary is given twice"},
      {{"--address=a", "--address", "b"}, "--address is given twice"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseArguments(c.args, kOptions);
    ASSERT_FALSE(parsed.ok()) << c.args.front();
    EXPECT_THAT(parsed.description(), HasSubstr(c.says));
  }
}

TEST(ArgumentsTest, ProblemsAreOneLineWithTheWayToHelp) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  CommandIo io{stdin, stdout, err};
  EXPECT_EQ(UsageError(io, "list", "name the list: white or black"), kExitUsage);
  EXPECT_EQ(Failed(io, "there is no mailbox at /home/x/Maildir"), kExitFailure);
  // Closing the stream flushes it and brings text and size up to date, so both are read only
  // afterwards; the buffer is then ours to free.
  std::fclose(err);
  EXPECT_EQ(std::string(text, size),
            "quellbox list: name the list: white or black (see 'quellbox list --help')\n"
            "quellbox: there is no mailbox at /home/x/Maildir\n");
  free(text);
}

}  // namespace
}  // namespace qb
