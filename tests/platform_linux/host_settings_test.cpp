/*
 * Checks how the text of an INI file becomes a HostSettings value, how single keys are written
 * back into such a file, and how an account's secret is got by running a command. Most tests go
 * through ReadText of the fixture, which writes the given text to one path in a temporary home
 * folder and reads it back with ReadHostSettings. What was read is then handed on to
 * StoreConfigOf, ImapStoreConfigOf or AccountSubmission, to show what the later stages receive.
 * The failure tables look for the file's path and the section/key in the description, and several
 * tests also check that a secret is absent from it. Commands run through SystemProcessLauncher, so
 * programs such as printf and sh have to be on the machine.
 */
#include "platform/linux/host_settings.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/linux/system.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/temp_dir.h"
#include "tests/support/smtp_sink.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Gives a test its own home folder and a fake environment whose HOME points at it, so "~" and
// relative paths resolve there and not in the home of whoever runs the tests.
class HostSettingsTest : public ::testing::Test {
 protected:
  HostSettingsTest() { environment.variables["HOME"] = home.path(); }

  // Replaces the whole file, so nothing from an earlier call in the same test carries over. A
  // failed write is recorded with EXPECT, because ASSERT cannot be used in a function that returns
  // a value, and the read goes ahead regardless.
  Result<HostSettings> ReadText(const std::string& ini) {
    EXPECT_TRUE(files::ReplaceAtomically(path, ini));
    return ReadHostSettings(path, environment);
  }

  fakes::TempDir home;
  fakes::FakeEnvironment environment;
  // Has to be declared after home: members are initialised in the order of their declaration, and
  // this one is built from home. Nothing exists at the path until a test puts something there.
  std::string path = home / "host.ini";
};

// A missing file is no failure; it reads as a file that sets nothing. Here even the folder it
// would be in is missing.
TEST_F(HostSettingsTest, WithoutAFileEverySettingHasItsDefault) {
  const auto read = ReadHostSettings(home / "missing/host.ini", environment);
  ASSERT_TRUE(read.ok()) << read.description();
  const HostSettings& s = read.value();
  EXPECT_EQ(s.maildir, home / "Maildir");
  EXPECT_EQ(s.contacts, home / ".contacts");
  EXPECT_EQ(s.sent_folder, ".Sent");
  EXPECT_EQ(s.trash_folder, ".Trash");
  EXPECT_EQ(s.store_name, "Personal Folders");
  EXPECT_THAT(s.fetch_command, IsEmpty());
  EXPECT_EQ(s.fetch_timeout, std::chrono::seconds(300));
  EXPECT_EQ(s.fetch_interval, std::chrono::seconds(300));
  EXPECT_EQ(s.smtp.server, "");
  // The port that goes with STARTTLS, the default security on the next line;
  // TheSecurityChoosesTheUsualPort covers the others.
  EXPECT_EQ(s.smtp.port, 587);
  EXPECT_EQ(s.smtp.security, SmtpSecurity::kStartTls);
  EXPECT_EQ(s.smtp.user, "");
  EXPECT_THAT(s.smtp.password_command, IsEmpty());
  EXPECT_TRUE(s.challenges.skip_automatic_mail);
  EXPECT_EQ(s.challenges.days_between, 7);
  EXPECT_EQ(s.challenges.per_day, 200);
  EXPECT_EQ(s.challenges.authserv_id, "");
  EXPECT_FALSE(s.held.hold);
  EXPECT_EQ(s.held.days, 14);
  // The default name of the held folder is asked of the store configuration, because it depends on
  // the kind of store: ".Quellbox.Held" for a Maildir, "Quellbox/Held" for an IMAP account.
  EXPECT_EQ(StoreConfigOf(s).held_folder, ".Quellbox.Held");
  // Reading must leave the disk as it was and not create the folder it looked in.
  EXPECT_FALSE(files::Exists(home / "missing"));
}

// The values in this file all differ from the defaults, so a key that is ignored shows up as its
// default in the checks below.
TEST_F(HostSettingsTest, ReadsEveryKeyOfAFileAUserWrote) {
  // A ca_file that does not exist is refused, so the file has to be there before the settings are
  // read. Its content need not be a certificate for the reading to succeed.
  ASSERT_TRUE(files::CreateFolders(home / "certs").ok());
  ASSERT_TRUE(files::ReplaceAtomically(home / "certs/ca.pem", "a CA").ok());
  const auto read = ReadText(
      "[mailbox]\n"
      "maildir = ~/Mail/personal\n"
      "sent_folder = .Sent Messages\n"
      "trash_folder = .Deleted\n"
      "store_name = Jane's Mail\n"
      "\n"
      "[contacts]\n"
      "vdir = /srv/contacts/jane\n"
      "\n"
      "[fetch]\n"
      "command = mbsync inbox\n"
      "timeout_seconds = 45\n"
      "interval_seconds = 600\n"
      "\n"
      "[smtp]\n"
      "server = smtp.example.com\n"
      "port = 2525\n"
      "security = tls\n"
      "user = jane@example.com\n"
      "password_command = pass show mail/smtp\n"
      "ca_file = ~/certs/ca.pem\n"
      "\n"
      "[challenges]\n"
      "skip_automatic_mail = no\n"
      "days_between = 30\n"
      "per_day = 0\n"
      "authserv_id = mx.example.com\n"
      "\n"
      "[held]\n"
      "hold = yes\n"
      "days = 0\n"
      "folder = .Waiting\n");
  ASSERT_TRUE(read.ok()) << read.description();
  const HostSettings& s = read.value();
  // "~/" is replaced by HOME, while the absolute contacts path further down stays as it was
  // written.
  EXPECT_EQ(s.maildir, home / "Mail/personal");
  EXPECT_EQ(s.sent_folder, ".Sent Messages");
  EXPECT_EQ(s.trash_folder, ".Deleted");
  EXPECT_EQ(s.store_name, "Jane's Mail");
  EXPECT_EQ(s.contacts, "/srv/contacts/jane");
  EXPECT_THAT(s.fetch_command, ElementsAre("mbsync", "inbox"));
  EXPECT_EQ(s.fetch_timeout, std::chrono::seconds(45));
  EXPECT_EQ(s.fetch_interval, std::chrono::seconds(600));
  EXPECT_EQ(s.smtp.server, "smtp.example.com");
  // A port that is written down wins over the one the security would choose, which is 465 for tls.
  EXPECT_EQ(s.smtp.port, 2525);
  EXPECT_EQ(s.smtp.security, SmtpSecurity::kTls);
  EXPECT_EQ(s.smtp.user, "jane@example.com");
  EXPECT_THAT(s.smtp.password_command, ElementsAre("pass", "show", "mail/smtp"));
  EXPECT_EQ(s.smtp.ca_file, home / "certs/ca.pem");
  EXPECT_FALSE(s.challenges.skip_automatic_mail);
  EXPECT_EQ(s.challenges.days_between, 30);
  // Zero is a valid value here and for held/days below, whereas fetch/timeout_seconds refuses it.
  EXPECT_EQ(s.challenges.per_day, 0);
  EXPECT_EQ(s.challenges.authserv_id, "mx.example.com");
  EXPECT_TRUE(s.held.hold);
  EXPECT_EQ(s.held.days, 0);

  // Follows the same values one stage further, into what the Maildir store is opened with. The
  // store_name of the file arrives there as top_folder_name.
  const MaildirStoreConfig store = StoreConfigOf(s);
  EXPECT_EQ(store.held_folder, ".Waiting");
  EXPECT_EQ(store.maildir, home / "Mail/personal");
  EXPECT_EQ(store.sent_folder, ".Sent Messages");
  EXPECT_EQ(store.trash_folder, ".Deleted");
  EXPECT_EQ(store.contacts, "/srv/contacts/jane");
  EXPECT_EQ(store.top_folder_name, "Jane's Mail");
}

// An account can be given as one URL in "imap" or as separate "host", "port", "security" and
// "user" keys; both ways must end in the same endpoint fields.
TEST_F(HostSettingsTest, AnImapAccountByUrlOrByItsParts) {
  ASSERT_TRUE(files::ReplaceAtomically(home / "ca.pem", "a CA").ok());
  // The mailbox text is placed under the [mailbox] header; the other fields are what the endpoint
  // must hold after reading.
  struct Case {
    std::string mailbox;
    std::string host;
    int port;
    ImapSecurity security;
    std::string user;
  };
  const Case cases[] = {
      {"imap = imaps://jane@imap.example.com\n", "imap.example.com", 993, ImapSecurity::kTls, "jane"},
      {"imap = imap://jane%40example.com@mail.example.com:1143/\n", "mail.example.com", 1143,
       ImapSecurity::kStartTls, "jane@example.com"},
      {"imap = imaps://imap.example.com\nuser = jane\n", "imap.example.com", 993, ImapSecurity::kTls, "jane"},
      {"imap = imap://jane@127.0.0.1\nsecurity = none\n", "127.0.0.1", 143, ImapSecurity::kNone, "jane"},
      {"host = imap.example.com\nuser = jane\n", "imap.example.com", 993, ImapSecurity::kTls, "jane"},
      {"host = imap.example.com\nsecurity = starttls\nuser = jane\n", "imap.example.com", 143,
       ImapSecurity::kStartTls, "jane"},
      {"host = [::1]\nport = 10993\nuser = jane\n", "[::1]", 10993, ImapSecurity::kTls, "jane"},
  };
  for (const Case& c : cases) {
    // The cases share a password command because an IMAP account without a way to get its secret
    // is refused, and a ca_file that was created above so that it exists.
    const auto read = ReadText("[mailbox]\n" + c.mailbox + "password_command = pass show imap\nca_file = ~/ca.pem\n");
    ASSERT_TRUE(read.ok()) << c.mailbox << read.description();
    const HostSettings& s = read.value();
    EXPECT_TRUE(s.uses_imap()) << c.mailbox;
    EXPECT_EQ(s.imap.endpoint.host, c.host) << c.mailbox;
    EXPECT_EQ(s.imap.endpoint.port, c.port) << c.mailbox;
    EXPECT_EQ(s.imap.endpoint.security, c.security) << c.mailbox;
    EXPECT_EQ(s.imap.endpoint.user, c.user) << c.mailbox;
    EXPECT_EQ(s.imap.endpoint.ca_file, home / "ca.pem") << c.mailbox;
    EXPECT_THAT(s.imap.password_command, ElementsAre("pass", "show", "imap")) << c.mailbox;
  }

  // A token command alone is enough; no password_command is needed beside it. The folders are
  // named by "trash" and "sent" and need no leading dot, unlike trash_folder and sent_folder of a
  // Maildir.
  const auto folders = ReadText(
      "[mailbox]\nimap = imaps://jane@imap.example.com\noauth2_token_command = oauth2-token jane\n"
      "trash = Deleted Items\nsent = Sent Items\n");
  ASSERT_TRUE(folders.ok()) << folders.description();
  EXPECT_THAT(folders.value().imap.oauth2_token_command, ElementsAre("oauth2-token", "jane"));
  // A ca_file that is not set stays empty instead of being resolved to a path in the home folder.
  EXPECT_EQ(folders.value().imap.endpoint.ca_file, "");
  const ImapStoreConfig config = ImapStoreConfigOf(folders.value());
  EXPECT_EQ(config.trash_folder, "Deleted Items");
  EXPECT_EQ(config.sent_folder, "Sent Items");
  EXPECT_EQ(config.endpoint.user, "jane");
  EXPECT_EQ(config.contacts, home / ".contacts");
  EXPECT_EQ(config.held_folder, "Quellbox/Held");
  EXPECT_FALSE(ReadText("[mailbox]\nmaildir = ~/Maildir\n").value().uses_imap());
  // The held folder of an IMAP account is an IMAP name; a Maildir++ one is
  // refused, as an IMAP name is for a Maildir.
  const auto held = ReadText(
      "[mailbox]\nimap = imaps://jane@imap.example.com\npassword_command = p\n"
      "[held]\nfolder = Screening/Waiting\n");
  ASSERT_TRUE(held.ok()) << held.description();
  EXPECT_EQ(ImapStoreConfigOf(held.value()).held_folder, "Screening/Waiting");
  // A slash between two levels, as in "Screening/Waiting", is accepted, but a name that starts
  // with one is refused.
  EXPECT_FALSE(ReadText("[mailbox]\nimap = imaps://jane@imap.example.com\npassword_command = p\n"
                        "[held]\nfolder = /Waiting\n")
                   .ok());
}

// Covers contradictions between keys as well as bad single values. A refusal has to name the
// settings file and the key to change, and in some cases the value too.
TEST_F(HostSettingsTest, AnImapAccountThatCannotBeUsedIsAFailureNamingIt) {
  struct Case {
    // Holds the lines to put under [mailbox] and the part of the description that points at the
    // culprit.
    std::string mailbox;
    std::string named;
  };
  // Added to the cases that test something else, so that a missing secret is not what gets
  // reported. The one case without it checks exactly that report.
  const std::string secret = "password_command = pass show imap\n";
  // A URL with a folder behind the host, a port above 65535 and an unknown scheme are blamed on
  // "imap" itself. A URL without a user is blamed on "user", the key that could supply it. With
  // "imap" present, "host" or "maildir" is the key reported as too much. A port inside "host" is
  // refused, since it has a key of its own.
  const Case cases[] = {
      {"imap = pop3://jane@pop.example.com\n" + secret, "mailbox/imap \"pop3://jane@pop.example.com\""},
      {"imap = imaps://jane@imap.example.com/INBOX\n" + secret, "mailbox/imap"},
      {"imap = imaps://jane@imap.example.com:99999\n" + secret, "mailbox/imap"},
      {"imap = imaps://imap.example.com\n" + secret, "mailbox/user"},
      {"imap = imaps://jane@imap.example.com\n", "mailbox/password_command"},
      {"imap = imaps://jane@imap.example.com\nhost = other.example.com\n" + secret, "mailbox/host"},
      {"maildir = ~/Maildir\nimap = imaps://jane@imap.example.com\n" + secret, "mailbox/maildir"},
      {"host = imap.example.com\nsecurity = ssl\nuser = jane\n" + secret, "mailbox/security \"ssl\""},
      {"host = imap.example.com:993\nuser = jane\n" + secret, "mailbox/host"},
      {"host = imap.example.com\nport = 0\nuser = jane\n" + secret, "mailbox/port \"0\""},
      {"imap = imaps://jane@imap.example.com\nca_file = ~/no-such.pem\n" + secret, "mailbox/ca_file"},
  };
  for (const Case& c : cases) {
    const auto read = ReadText("[mailbox]\n" + c.mailbox);
    ASSERT_FALSE(read.ok()) << c.mailbox;
    EXPECT_THAT(read.description(), HasSubstr(path)) << c.mailbox;
    EXPECT_THAT(read.description(), HasSubstr(c.named)) << c.mailbox << read.description();
  }
  // A password written into the file is refused with a pointer to password_command. The value
  // itself must not appear in the description.
  const auto password = ReadText("[mailbox]\nimap = imaps://jane@imap.example.com\npassword = hunter2\n");
  ASSERT_FALSE(password.ok());
  EXPECT_THAT(password.description(), HasSubstr("mailbox/password_command"));
  EXPECT_THAT(password.description(), Not(HasSubstr("hunter2")));
}

// Runs the commands of one account three times, changing the account in between. The password
// command stays set throughout, which is what makes the later steps meaningful.
TEST(ImapSecretTest, TheTokenCommandWinsAndFailuresNameTheCommand) {
  SystemProcessLauncher launcher;
  ImapAccount account;
  // The doubled backslash leaves "\n" for printf to turn into a line end. The program prints two
  // lines, and only "pw", the first, becomes the password.
  account.password_command = {"printf", "pw\\nsecond\\n"};
  auto secret = ImapSecretOf(account, launcher);
  ASSERT_TRUE(secret.ok()) << secret.description();
  EXPECT_EQ(secret.value().password, "pw");
  EXPECT_EQ(secret.value().oauth2_token, "");
  // Both commands are now set and the token is the one that has to be filled in. The "\r\n"
  // printed after it must not become part of the token.
  account.oauth2_token_command = {"printf", "ya29.token\\r\\n"};
  secret = ImapSecretOf(account, launcher);
  ASSERT_TRUE(secret.ok());
  EXPECT_EQ(secret.value().oauth2_token, "ya29.token");
  // The failing token command does not fall back to the password command, which would still
  // succeed. "leaked" occurs in the arguments as well as in the output, so its absence from the
  // description shows that neither is quoted; only the program's name "sh" is.
  account.oauth2_token_command = {"sh", "-c", "echo leaked; exit 3"};
  secret = ImapSecretOf(account, launcher);
  ASSERT_FALSE(secret.ok());
  EXPECT_THAT(secret.description(), HasSubstr("token command sh ended with exit code 3"));
  EXPECT_THAT(secret.description(), Not(HasSubstr("leaked")));
}

// A relative path starts from HOME and not from the working directory, "~" alone is the home
// folder itself, and an absolute path is kept.
TEST_F(HostSettingsTest, PathsAreTakenFromTheHomeFolder) {
  EXPECT_EQ(ReadText("[mailbox]\nmaildir = Mail\n").value().maildir, home / "Mail");
  EXPECT_EQ(ReadText("[mailbox]\nmaildir = ~\n").value().maildir, home.path());
  EXPECT_EQ(ReadText("[mailbox]\nmaildir = /var/mail/jane\n").value().maildir, "/var/mail/jane");
}

// Without a port key, none gives 25, starttls gives 587 and tls gives 465. No server has to be set
// for that.
TEST_F(HostSettingsTest, TheSecurityChoosesTheUsualPort) {
  EXPECT_EQ(ReadText("[smtp]\nsecurity = none\n").value().smtp.port, 25);
  EXPECT_EQ(ReadText("[smtp]\nsecurity = starttls\n").value().smtp.port, 587);
  EXPECT_EQ(ReadText("[smtp]\nsecurity = tls\n").value().smtp.port, 465);
  EXPECT_EQ(ReadText("[smtp]\nsecurity = tls\n").value().smtp.security, SmtpSecurity::kTls);
}

// There are two ways to write a command, and the comma decides between them; no shell is involved
// in either.
TEST_F(HostSettingsTest, ACommandIsItsWordsOrOneArgumentPerListItem) {
  struct Case {
    std::string value;
    std::vector<std::string> argv;
  };
  // Without a comma the value is split at runs of spaces, and quote characters mean nothing: "sh
  // -c 'rm -rf ~'" gives five words, with the quotes and the "~" left in them. With a comma each
  // item is one argument and keeps its inner spaces, so "mbsync, -c, /home/jane/my config" gives
  // three. Double quotes around an item are dropped. An empty value is an empty command, the same
  // as the default.
  const Case cases[] = {
      {"fetchmail", {"fetchmail"}},
      {"  getmail   --rcfile  getmailrc  ", {"getmail", "--rcfile", "getmailrc"}},
      {"\"/opt/my fetcher\", --quiet", {"/opt/my fetcher", "--quiet"}},
      {"mbsync, -c, /home/jane/my config", {"mbsync", "-c", "/home/jane/my config"}},
      {"sh -c 'rm -rf ~'", {"sh", "-c", "'rm", "-rf", "~'"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto read = ReadText("[fetch]\ncommand = " + c.value + "\n");
    ASSERT_TRUE(read.ok()) << c.value;
    EXPECT_THAT(read.value().fetch_command, ElementsAreArray(c.argv)) << c.value;
  }
}

// One unusable value fails the whole read; it is not replaced by the default with the rest of the
// file kept.
TEST_F(HostSettingsTest, AValueThatCannotBeUsedIsAFailureNamingIt) {
  struct Case {
    std::string ini;
    std::string named;
  };
  // A Maildir folder name needs a leading dot with something behind it and no slash, which "Sent",
  // "." and ".a/b" each break in one way. "Quellbox/Held" is refused because no IMAP account is
  // set here. Numbers are refused when they are out of range as well as when they are no numbers:
  // port takes neither 0 nor 70000. The ca_file is reported with "~" already expanded, so the
  // expected text is built from home.
  const Case cases[] = {
      {"[mailbox]\nsent_folder = Sent\n", "mailbox/sent_folder \"Sent\""},
      {"[mailbox]\ntrash_folder = .a/b\n", "mailbox/trash_folder \".a/b\""},
      {"[mailbox]\ntrash_folder = .\n", "mailbox/trash_folder \".\""},
      {"[mailbox]\nstore_name =\n", "mailbox/store_name"},
      {"[fetch]\ntimeout_seconds = 0\n", "fetch/timeout_seconds \"0\""},
      {"[fetch]\ntimeout_seconds = soon\n", "fetch/timeout_seconds \"soon\""},
      {"[fetch]\ninterval_seconds = 5\n", "fetch/interval_seconds \"5\""},
      {"[smtp]\nport = 70000\n", "smtp/port \"70000\""},
      {"[smtp]\nport = 0\n", "smtp/port \"0\""},
      {"[smtp]\nsecurity = ssl\n", "smtp/security \"ssl\""},
      {"[smtp]\nserver = smtp.example.com/x\n", "smtp/server \"smtp.example.com/x\""},
      {"[smtp]\nserver = user@smtp.example.com\n", "smtp/server"},
      {"[smtp]\nserver = smtp.example.com\nca_file = ~/no-such-ca.pem\n",
       "smtp/ca_file \"" + home / "no-such-ca.pem"},
      {"[challenges]\nskip_automatic_mail = maybe\n", "challenges/skip_automatic_mail \"maybe\""},
      {"[challenges]\ndays_between = -1\n", "challenges/days_between \"-1\""},
      {"[challenges]\nper_day = lots\n", "challenges/per_day \"lots\""},
      {"[challenges]\nauthserv_id = mx.example.com/spf=pass\n", "challenges/authserv_id"},
      {"[challenges]\nauthserv_id = \"mx example\"\n", "challenges/authserv_id \"mx example\""},
      {"[held]\nhold = sometimes\n", "held/hold \"sometimes\""},
      {"[held]\ndays = 3651\n", "held/days \"3651\""},
      {"[held]\nfolder = Quellbox/Held\n", "held/folder \"Quellbox/Held\""},
  };
  for (const auto& c : cases) {
    const auto read = ReadText(c.ini);
    ASSERT_FALSE(read.ok()) << c.ini;
    // The path is looked for as well, so that whoever sees the message knows which file to edit.
    EXPECT_THAT(read.description(), HasSubstr(path)) << c.ini;
    EXPECT_THAT(read.description(), HasSubstr(c.named)) << c.ini;
  }
}

// The check is made while the file is read, before any mail is sent. It takes a user, security
// none and a server elsewhere, all together, to trigger it.
TEST_F(HostSettingsTest, ALoginInPlainTextToAServerOffThisMachineIsRefused) {
  const std::string login = "user = jane\npassword_command = pass show smtp\nsecurity = none\n";
  for (const char* server : {"smtp.example.com", "192.0.2.7:587", "localhost.example.com"}) {
    const auto read = ReadText("[smtp]\nserver = " + std::string(server) + "\n" + login);
    ASSERT_FALSE(read.ok()) << server;
    EXPECT_EQ(read.kind(), FailureKind::kRefusedBySettings) << server;
    EXPECT_THAT(read.description(), HasSubstr("password would cross the network unprotected")) << server;
    EXPECT_THAT(read.description(), HasSubstr(path)) << server;
  }
  // On this machine, or encrypted, or without a login, it is fine.
  for (const std::string& ini : std::vector<std::string>{
           "[smtp]\nserver = 127.0.0.1:2525\n" + login, "[smtp]\nserver = localhost\n" + login,
           "[smtp]\nserver = [::1]:25\n" + login, "[smtp]\nserver = smtp.example.com\nsecurity = none\n",
           "[smtp]\nserver = smtp.example.com\nsecurity = starttls\nuser = jane\n"}) {
    // The last text names a user without a password_command. Reading accepts that, and the lack is
    // reported by AccountSubmission when the login is needed.
    EXPECT_TRUE(ReadText(ini).ok()) << ini << ReadText(ini).description();
  }
}

// A plain open of a FIFO for reading waits until someone opens it for writing, so the kind of file
// has to be found out without such a wait. If it were not, this test would hang instead of
// failing.
TEST_F(HostSettingsTest, AFifoWhereTheFileBelongsIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Called directly and not through ReadText, which would first write a file to the path.
  const auto read = ReadHostSettings(path, environment);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.description(), "Host settings file " + path + " is not a regular file");
}

// The refusal names the key to use instead and leaves the password out of its text.
TEST_F(HostSettingsTest, APasswordInTheFileIsRefused) {
  const auto read = ReadText("[smtp]\nserver = smtp.example.com\nuser = jane\npassword = hunter2\n");
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.description(), HasSubstr("password_command"));
  EXPECT_THAT(read.description(), Not(HasSubstr("hunter2")));
}

TEST_F(HostSettingsTest, WritingKeysKeepsEveryOtherLineOfTheFile) {
  const std::string written =
      "# Jane's host settings\n"
      "[mailbox]\n"
      "maildir = ~/Mail\n"
      "\n"
      "[challenges]\n"
      "; fewer challenges\n"
      "per_day = 50\n"
      "\n"
      "[smtp]\n"
      "server = smtp.example.com\n";
  ASSERT_TRUE(files::ReplaceAtomically(path, written));
  // The three keys take three different ways into the file. per_day exists, so its value is
  // replaced where it stands. authserv_id is new in a section that exists, so it goes behind that
  // section's last key and before the blank line. timeout_seconds has no section yet, so [fetch]
  // is added at the end after a blank line.
  ASSERT_TRUE(WriteHostSettings(path, {{host_keys::kChallengesPerDay, "20"},
                                       {host_keys::kAuthservId, "mx.example.com"},
                                       {host_keys::kFetchTimeout, "60"}}));
  // Compared as a whole text, so that a lost comment, a lost blank line or a changed order is
  // noticed too.
  EXPECT_EQ(files::ReadAll(path).value(),
            "# Jane's host settings\n"
            "[mailbox]\n"
            "maildir = ~/Mail\n"
            "\n"
            "[challenges]\n"
            "; fewer challenges\n"
            "per_day = 20\n"
            "authserv_id = mx.example.com\n"
            "\n"
            "[smtp]\n"
            "server = smtp.example.com\n"
            "\n"
            "[fetch]\n"
            "timeout_seconds = 60\n");
  // Reads the result back, to show that the keys were written under the names and sections the
  // reader looks for.
  const auto read = ReadHostSettings(path, environment);
  ASSERT_TRUE(read.ok()) << read.description();
  EXPECT_EQ(read.value().challenges.per_day, 20);
  EXPECT_EQ(read.value().challenges.authserv_id, "mx.example.com");
  EXPECT_EQ(read.value().smtp.server, "smtp.example.com");
}

// Neither .config nor the folder below it exists in the fresh home folder, so writing has to
// create the whole chain.
TEST_F(HostSettingsTest, WritingKeysMakesAMissingFileAndItsFoldersPrivate) {
  const std::string deep = home / ".config/quellbox/host.ini";
  ASSERT_TRUE(WriteHostSettings(deep, {{host_keys::kSkipAutomaticMail, "no"}}));
  EXPECT_EQ(files::ReadAll(deep).value(), "[challenges]\nskip_automatic_mail = no\n");
  struct stat file_stat {}, folder_stat {};
  ASSERT_EQ(::stat(deep.c_str(), &file_stat), 0);
  ASSERT_EQ(::stat((home / ".config/quellbox").c_str(), &folder_stat), 0);
  // The mask drops the bits for the type of file and keeps the permissions. Nobody but the owner
  // may read the file or enter its folder.
  EXPECT_EQ(file_stat.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);
  EXPECT_FALSE(ReadHostSettings(deep, environment).value().challenges.skip_automatic_mail);
}

// An absolute XDG_CONFIG_HOME replaces ~/.config. A relative one is ignored, as the XDG base
// directory rules demand, and the path falls back to the one under HOME.
TEST_F(HostSettingsTest, TheFileLivesInTheUsersConfigurationFolder) {
  EXPECT_EQ(HostSettingsPath(environment), home / ".config/quellbox/host.ini");
  environment.variables["XDG_CONFIG_HOME"] = "/etc/xdg-of-jane";
  EXPECT_EQ(HostSettingsPath(environment), "/etc/xdg-of-jane/quellbox/host.ini");
  environment.variables["XDG_CONFIG_HOME"] = "relative/config";
  EXPECT_EQ(HostSettingsPath(environment), home / ".config/quellbox/host.ini");
}

TEST(AccountSubmissionTest, ThePasswordIsTheFirstLineThePasswordCommandPrints) {
  SystemProcessLauncher launcher;
  SmtpAccount account;
  account.server = "smtp.example.com";
  account.user = "jane";
  // Prints "s3cret pass", a carriage return and line feed, and a second line. The space inside the
  // password has to survive, while the carriage return and the second line are dropped.
  account.password_command = {"printf", "s3cret pass\\r\\nsecond line\\n"};
  const auto submission = AccountSubmission(account, launcher);
  ASSERT_TRUE(submission.ok()) << submission.description();
  EXPECT_EQ(submission.value().endpoint.host, "smtp.example.com");
  // Neither port nor security was set on the account, so these are the defaults of SmtpAccount
  // itself.
  EXPECT_EQ(submission.value().endpoint.port, 587);
  EXPECT_EQ(submission.value().security, SmtpSecurity::kStartTls);
  EXPECT_EQ(submission.value().user, "jane");
  EXPECT_EQ(submission.value().password, "s3cret pass");

  // Without a user nothing is run and nobody logs in.
  account.user = "";
  // A program that cannot be started would make the submission fail if it were run, so success
  // shows that it was not.
  account.password_command = {"/no/such/program"};
  ASSERT_TRUE(AccountSubmission(account, launcher).ok());
  EXPECT_EQ(AccountSubmission(account, launcher).value().user, "");
}

// In none of these cases may a submission with an empty or partial password come out.
TEST(AccountSubmissionTest, APasswordCommandThatFailsGivesNoSubmission) {
  SystemProcessLauncher launcher;
  SmtpAccount account;
  account.server = "smtp.example.com";
  account.user = "jane";
  struct Case {
    std::vector<std::string> command;
    std::string why;
  };
  // In order: no command at all, a command that prints something and then fails, one whose first
  // line is empty, and one that cannot be started. The second shows that output is not used, or
  // quoted in the message, when the exit code is not zero.
  const Case cases[] = {
      {{}, "password_command"},
      {{"sh", "-c", "echo leaked-secret; exit 2"}, "exit code 2"},
      {{"printf", "\\n"}, "printed no password"},
      {{"/no/such/program"}, "/no/such/program"},
  };
  for (const auto& c : cases) {
    account.password_command = c.command;
    const auto submission = AccountSubmission(account, launcher);
    ASSERT_FALSE(submission.ok()) << c.why;
    EXPECT_THAT(submission.description(), HasSubstr(c.why));
    EXPECT_THAT(submission.description(), Not(HasSubstr("leaked-secret")));
  }
  // The command that cannot be started is still set from the last case, yet the missing server is
  // what gets reported.
  account.server = "";
  EXPECT_THAT(AccountSubmission(account, launcher).description(), HasSubstr("smtp/server"));

  // A login in plain text off this machine is refused before the password
  // command could run.
  account.server = "smtp.example.com";
  account.security = SmtpSecurity::kNone;
  account.password_command = {"/no/such/program"};
  const auto refused = AccountSubmission(account, launcher);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.kind(), FailureKind::kRefusedBySettings);
  // Had the command been tried, the failure would name it, as the last case of the table above
  // does. Its absence shows that the check comes first.
  EXPECT_THAT(refused.description(), Not(HasSubstr("/no/such/program")));
}

// Goes the whole way from the text of the file to bytes on a socket: read the settings, run the
// password command, log in, deliver.
TEST_F(HostSettingsTest, ComposedMailGoesOutThroughTheAccountOfTheFile) {
  testsupport::SmtpSink::Options options;
  options.login = "jane:pw from command";
  testsupport::SmtpSink sink(options);
  ASSERT_THAT(sink.error(), IsEmpty());
  const auto read = ReadText("[smtp]\nserver = 127.0.0.1:" + std::to_string(sink.port()) +
                             "\nsecurity = none\nuser = jane\npassword_command = printf, pw from command\n");
  ASSERT_TRUE(read.ok()) << read.description();
  SystemProcessLauncher launcher;
  auto submission = AccountSubmission(read.value().smtp, launcher);
  ASSERT_TRUE(submission.ok()) << submission.description();
  // The account supplies the server and the login; the envelope and the message have to be filled
  // in before the submission can be sent.
  submission.value().helo_domain = "example.com";
  submission.value().envelope_from = "jane@example.com";
  submission.value().envelope_to = {"friend@example.net"};
  submission.value().data = "From: jane@example.com\r\nTo: friend@example.net\r\nSubject: hi\r\n\r\nHello\r\n";
  ASSERT_TRUE(SubmitBySmtp(submission.value()));
  const auto received = sink.Received();
  ASSERT_EQ(received.size(), 1u);
  // The message has to arrive byte for byte, without traces of the SMTP framing around it.
  EXPECT_EQ(received[0].data, submission.value().data);
}

}  // namespace
}  // namespace qb
