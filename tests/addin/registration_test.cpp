/*
 * Checks the add-in's registration, an INI-style file in the user's configuration folder. The
 * folder is found through the environment, the registration is formatted as text, written there,
 * and parsed back or removed. The ProgId serves both as file name and as section heading, so
 * formatting refuses values that would not fit either. Parsing is more lenient than writing,
 * because users may edit the file by hand.
 */
#include "addin/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text_files.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

// Gives the permission bits only, without the file type. The -1 for a failed stat() equals no
// mode, so a missing file fails the comparison.
int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(RegistrationTest, LivesInTheUsersConfigurationFolder) {
  fakes::FakeEnvironment env;
  env.variables["HOME"] = "/home/mary";
  EXPECT_EQ(RegistrationPath(env, "Quellbox.Connect"), "/home/mary/.config/quellbox/addins/Quellbox.Connect.ini");
  env.variables["XDG_CONFIG_HOME"] = "/srv/config";
  EXPECT_EQ(RegistrationPath(env, "Quellbox.Connect"), "/srv/config/quellbox/addins/Quellbox.Connect.ini");
  // A relative path would depend on the working directory, so the lookup falls back to .config
  // below HOME.
  env.variables["XDG_CONFIG_HOME"] = "relative/config";  // not absolute: ignored
  EXPECT_EQ(RegistrationFolder(env), "/home/mary/.config/quellbox/addins");
}

TEST(RegistrationTest, RegisterWritesTheFilePrivatelyAndUnregisterRemovesIt) {
  fakes::TempDir home;
  fakes::FakeEnvironment env;
  env.variables["HOME"] = home.path();

  ASSERT_TRUE(WriteRegistration(env, QuellboxRegistration("/opt/quellbox/libquellbox_addin.so")).ok());
  const std::string path = home / ".config/quellbox/addins/Quellbox.Connect.ini";
  EXPECT_EQ(files::ReadAll(path).value(),
            "[Quellbox.Connect]\r\n"
            "FriendlyName=Quellbox\r\n"
            "Description=Quellbox E-Mail Service\r\n"
            "LoadBehavior=3\r\n"
            "Module=/opt/quellbox/libquellbox_addin.so\r\n");
  EXPECT_EQ(ModeOf(path), 0600);
  // The folders on the way are closed to other users as well, not just the file.
  for (const char* folder : {".config", ".config/quellbox", ".config/quellbox/addins"}) {
    EXPECT_EQ(ModeOf(home / folder), 0700) << folder;
  }

  // Registering again replaces the file.
  ASSERT_TRUE(WriteRegistration(env, QuellboxRegistration("/usr/lib/quellbox/libquellbox_addin.so")).ok());
  auto read = ParseRegistration(files::ReadAll(path).value());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().module_path, "/usr/lib/quellbox/libquellbox_addin.so");

  ASSERT_TRUE(RemoveRegistration(env, "Quellbox.Connect").ok());
  EXPECT_FALSE(files::Exists(path));
  // Removing a registration that is already gone succeeds, so unregistering can be repeated.
  EXPECT_TRUE(RemoveRegistration(env, "Quellbox.Connect").ok());
}

TEST(RegistrationTest, AFolderThatCannotBeMadeIsAFailure) {
  fakes::TempDir home;
  fakes::FakeEnvironment env;
  env.variables["HOME"] = home.path();
  // A plain file named .config stands where the first folder would have to be.
  ASSERT_TRUE(files::Append(home / ".config", "a file", files::IfMissing::kCreate).ok());
  EXPECT_FALSE(WriteRegistration(env, QuellboxRegistration("/m.so")).ok());
}

TEST(RegistrationTest, RefusesWhatWouldBreakTheFile) {
  AddinRegistration r = QuellboxRegistration("/m.so");
  // Empty names, leading dots and slashes would spoil the file name or lead out of the folder; "]"
  // and a line break would end the section heading early.
  for (const char* prog_id : {"", "../x", ".hidden", "a/b", "A]B", "A\nB"}) {
    r.prog_id = prog_id;
    EXPECT_FALSE(FormatRegistration(r).ok()) << prog_id;
  }
  // Written as it stands, this path would end the Module line and add a second LoadBehavior line
  // with the value 0.
  r = QuellboxRegistration("/m.so\r\nLoadBehavior=0");
  EXPECT_FALSE(FormatRegistration(r).ok());
}

TEST(RegistrationTest, ReadsWhatItWritesAndWhatAUserMightHaveEdited) {
  auto text = FormatRegistration(QuellboxRegistration("/m.so"));
  ASSERT_TRUE(text.ok());
  auto r = ParseRegistration(text.value());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().prog_id, "Quellbox.Connect");
  EXPECT_EQ(r.value().friendly_name, "Quellbox");
  EXPECT_EQ(r.value().description, "Quellbox E-Mail Service");
  EXPECT_EQ(r.value().load_behavior, 3);

  // Comments, bare LF line ends, blanks around "=" and unknown keys are all accepted. The absent
  // Module key leaves the path empty instead of failing the parse.
  auto edited = ParseRegistration("; the user's note\n[Other.Connect]\nLoadBehavior = 0\nUnknown=1\n");
  ASSERT_TRUE(edited.ok());
  EXPECT_EQ(edited.value().prog_id, "Other.Connect");
  EXPECT_EQ(edited.value().load_behavior, 0);
  EXPECT_EQ(edited.value().module_path, "");

  // What is refused: a text without a section, a key before any section, a LoadBehavior that is no
  // number, and a line without "=".
  EXPECT_FALSE(ParseRegistration("").ok());
  EXPECT_FALSE(ParseRegistration("LoadBehavior=3\n").ok());
  EXPECT_FALSE(ParseRegistration("[A]\nLoadBehavior=three\n").ok());
  EXPECT_FALSE(ParseRegistration("[A]\njust words\n").ok());
}

}  // namespace
}  // namespace qb
