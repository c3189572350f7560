/*
 * Calls the windows used without a desktop through the same AddinWindows interface a caller sees,
 * with their output captured in memory. Showing one returns at once and prints a single line that
 * names the terminal command to use instead.
 */
#include "platform/linux/headless_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace qb {
namespace {

using ::testing::HasSubstr;

TEST(HeadlessWindowsTest, TheyExplainOnOneLineAndNeverWait) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  HeadlessWindows windows(err);
  AddinWindows as_seen = windows.Windows();
  EXPECT_TRUE(as_seen.setup->Load().ok());
  EXPECT_TRUE(as_seen.setup->HideCancel().ok());
  // Succeeds although nothing can be shown; the call is counted, while the two windows below
  // return a failure.
  EXPECT_TRUE(as_seen.setup->ShowModal().ok());
  EXPECT_EQ(windows.setup.shown(), 1);
  const Status white = as_seen.white_list->ShowModal();
  const Status log = as_seen.log->ShowModal();
  EXPECT_FALSE(as_seen.import->Visible());
  // open_memstream sets text and size on a flush or close, so the stream is closed before they are
  // read. The buffer is then the caller's to free.
  std::fclose(err);
  const std::string printed(text, size);
  free(text);

  EXPECT_FALSE(white.ok());
  EXPECT_FALSE(log.ok());
  EXPECT_THAT(white.description(), HasSubstr("quellbox list white"));
  EXPECT_THAT(log.description(), HasSubstr("quellbox log"));
  EXPECT_EQ(
      printed,
      "quellbox: Quellbox is not set up yet: run 'quellbox setup' with your address, display name and SMTP "
      "server (see 'quellbox setup --help')\n"
      "quellbox: the white list manager needs the desktop; in a terminal use 'quellbox list white'\n"
      "quellbox: the activity log viewer needs the desktop; in a terminal use 'quellbox log'\n");
}

}  // namespace
}  // namespace qb
