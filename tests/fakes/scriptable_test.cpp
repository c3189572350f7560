// The fakes' scripted failures: one scripted for an operation the fake is
// never asked for afterwards fails the test that scripted it.
#include "tests/fakes/scriptable.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace qb::fakes {
namespace {

TEST(ScriptableTest, AFailureOfAnOperationNeverCalledFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Scriptable fake("Message[01]");
        fake.FailOn("Delte", "Access denied");
        EXPECT_FALSE(fake.Call("Delete").has_value());
      },
      "Message[01]: a failure was scripted for \"Delte\"");
}

TEST(ScriptableTest, AOneTimeFailureNeverCalledFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        Scriptable fake("Settings");
        fake.FailOnce("Read ADRR", "Access is denied.");
        EXPECT_FALSE(fake.Call("Read ADR").has_value());
      },
      "Settings: a failure was scripted for \"Read ADRR\"");
}

TEST(ScriptableTest, OnlyACallAfterTheScriptingCounts) {
  EXPECT_NONFATAL_FAILURE(
      {
        Scriptable fake("SMTP");
        EXPECT_FALSE(fake.Call("Send").has_value());
        fake.FailOn("Send", "Connection refused");
      },
      "SMTP: a failure was scripted for \"Send\"");
}

TEST(ScriptableTest, AFailureTheFakeIsAskedForOrThatIsHealedPassesSilently) {
  Scriptable fake("SMTP");
  fake.FailOn("Send", "Connection refused");
  const auto failure = fake.Call("Send", "bob@example.org");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->description, "Connection refused");
  fake.FailOnce("Quit", "Busy");
  fake.Heal("Quit");
  // Leaving the test with `fake` going away must add no failure.
}

}  // namespace
}  // namespace qb::fakes
