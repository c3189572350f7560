/*
 * Runs the settings store against real files in a temporary folder, a new one for each test that
 * touches the disk. Values go in through Write and come back through Read, sometimes from a second
 * store on the same path, and the file itself is then examined for its text and mode. Failures
 * must come back as results whose description tells what was wrong. The default path is worked out
 * from a fake environment alone.
 */
#include "platform/linux/qt_settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text_files.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

using ::testing::HasSubstr;

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a stray
// special bit also fails an exact comparison.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(QtSettingsStoreTest, AKeyNeverStoredReadsAsAbsent) {
  fakes::TempDir dir;
  QtSettingsStore store(dir / "Quellbox/Quellbox.conf");
  const auto r = store.Read("PKEY");
  ASSERT_TRUE(r.ok()) << r.description();
  EXPECT_FALSE(r.value().has_value());
  EXPECT_FALSE(files::Exists(dir / "Quellbox/Quellbox.conf"));  // reading creates nothing
}

// Opening a FIFO normally blocks until the other end is opened, and here nobody opens it. A store
// that simply opened the path would hang the test, so both Read and Write must refuse it first.
TEST(QtSettingsStoreTest, AFifoWhereTheFileBelongsIsRefusedAndWaitedForByNoOne) {
  fakes::TempDir dir;
  ASSERT_TRUE(files::CreateFolder(dir / "Quellbox"));
  const std::string path = dir / "Quellbox/Quellbox.conf";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  QtSettingsStore store(path);
  const auto read = store.Read("PKEY");
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.description(), HasSubstr("is not a regular file"));
  const Status written = store.Write("PKEY", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.description(), HasSubstr("is not a regular file"));
}

TEST(QtSettingsStoreTest, ValuesComeBackExactlyAndAcrossInstances) {
  fakes::TempDir dir;
  const std::string path = dir / "Quellbox/Quellbox.conf";
  // Separators, non-ASCII letters, a section header and a line break could all upset an INI-style
  // file. The empty value must come back as present, unlike a key never stored.
  const std::string tricky[] = {"a@example.com; b@example.org", "x, y = z", "Zoë Müller", "", "NONE",
                                "[StartupSection]", "line\nbreak"};
  {
    QtSettingsStore store(path);
    int i = 0;
    for (const auto& v : tricky) ASSERT_TRUE(store.Write("K" + std::to_string(i++), v));
  }
  // A second store has none of the first one's state, so what it reads must have come through the
  // file. Keys are numbered by position: "K0" to "K6".
  QtSettingsStore again(path);
  int i = 0;
  for (const auto& v : tricky) {
    SCOPED_TRACE(v);
    const auto r = again.Read("K" + std::to_string(i++));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(*r.value(), v);
  }
  const std::string text = files::ReadAll(path).value();
  EXPECT_THAT(text, HasSubstr("[StartupSection]"));
}

TEST(QtSettingsStoreTest, TheFileIsPrivateToTheUser) {
  fakes::TempDir dir;
  const std::string path = dir / "Quellbox/Quellbox.conf";
  QtSettingsStore store(path);
  // Neither folder nor file exists yet, so this one write has to create both with private modes.
  ASSERT_TRUE(store.Write("PKEY", "0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir / "Quellbox"), 0700u);
}

TEST(QtSettingsStoreTest, AWriteThatCannotReachTheFileIsAFailure) {
  fakes::TempDir dir;
  const std::string path = dir / "Quellbox/Quellbox.conf";
  ASSERT_TRUE(files::CreateFolder(dir / "Quellbox"));
  ASSERT_TRUE(files::CreateFolder(path));  // a folder where the file must go
  QtSettingsStore store(path);
  const Status s = store.Write("ADR", "me@example.com");
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.description(), HasSubstr(path));
}

TEST(QtSettingsStoreTest, DefaultPathFollowsXdgConfigHome) {
  fakes::FakeEnvironment env;
  env.variables["HOME"] = "/home/mary";
  EXPECT_EQ(QtSettingsStore::DefaultPath(env), "/home/mary/.config/Quellbox/Quellbox.conf");
  env.variables["XDG_CONFIG_HOME"] = "/srv/config";
  EXPECT_EQ(QtSettingsStore::DefaultPath(env), "/srv/config/Quellbox/Quellbox.conf");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification requires, and the path falls
  // back to the one under HOME.
  env.variables["XDG_CONFIG_HOME"] = "relative/ignored";
  EXPECT_EQ(QtSettingsStore::DefaultPath(env), "/home/mary/.config/Quellbox/Quellbox.conf");
}

}  // namespace
}  // namespace qb
