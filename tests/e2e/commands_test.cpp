// The quellbox program's commands as a user meets them: help, the one-line
// errors, registering, setting up, and the lists and logs in a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/text_files.h"
#include "tests/e2e/quellbox_user.h"
#include "tests/platform_linux/mail_fixtures.h"
#include "tests/support/smtp_sink.h"

namespace qb::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

/// One line on standard error, "quellbox..." and its end.
const auto kOneLine = MatchesRegex("quellbox[^\n]*\n");

// The commands run with no registration and no setup, so help must be answered before either is
// looked for. A plain "run" in this state ends with status 1 instead.
TEST(CommandsTest, EveryCommandHasItsHelp) {
  QuellboxUser user;
  // The braced list holds C strings. Naming the loop variable's type as std::string is what lets
  // "Usage: quellbox " + command join text below.
  for (const std::string command :
       {"run", "watch", "sendmail", "setup", "register", "unregister", "list", "log"}) {
    const Ran help = user.Run({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_THAT(help.out, StartsWith("Usage: quellbox " + command)) << command;
    // Help is what the user asked for, so it goes to standard output with status 0 and standard
    // error stays empty. The usage errors further down do the reverse.
    EXPECT_EQ(help.err, "") << command;
  }
  const Ran usage = user.Run({"--help"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_THAT(usage.out, StartsWith("Usage: quellbox\n       quellbox COMMAND"));
  // Asking for help changes nothing on the machine.
  EXPECT_FALSE(files::Exists(user.Home(".config")));
  EXPECT_FALSE(files::Exists(user.Home("Quellbox_Files")));
}

// Two failures of the same start are kept apart by their wording: with no display named the host
// "needs the desktop", and with one named but not answering it "could not be reached". Both end
// with status 1. The whole output has to match kOneLine, so a second line from a library would
// fail the test.
TEST(CommandsTest, WithoutADesktopTheDesktopHostSaysSoInOneLine) {
  QuellboxUser user;
  const Ran none = user.Run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, kOneLine);
  EXPECT_THAT(none.err, HasSubstr("needs the desktop"));
  // A display that is named but cannot be reached: no crash either.
  user.SetVariable("DISPLAY", ":4711");
  const Ran unreachable = user.Run({});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_THAT(unreachable.err, kOneLine);
  EXPECT_THAT(unreachable.err, HasSubstr("could not be reached"));
}

// Status 2 means the command line itself is wrong, and status 1 that a well-formed command could
// not be done. This user has neither registered nor set up, so a 2 here also shows that arguments
// are checked first: "run" alone would give 1, but "run now" gives 2.
TEST(CommandsTest, BadFlagsAreOneLineAndStatusTwo) {
  QuellboxUser user;
  // The cases cover unknown words, misspelled or unaccepted options, an option without its value,
  // missing arguments and values of the wrong form. "02/30/2023" has the right form but names a
  // day that February does not have.
  const std::vector<std::vector<std::string>> cases = {
      {"frobnicate"},
      {"run", "--quiet"},
      {"run", "now"},
      {"watch", "--interval=5"},
      {"setup", "--adress", "me@example.com"},
      {"setup", "--authorize-recipients", "maybe"},
      {"register", "--module"},
      {"list"},
      {"list", "grey"},
      {"list", "white", "add"},
      {"list", "white", "add", "not-an-address"},
      {"list", "white", "sort"},
      {"log", "yesterday"},
      {"log", "02/30/2023"},
  };
  for (const auto& args : cases) {
    const Ran ran = user.Run(args);
    // The last argument labels a failure, since the loop gives no other hint of which case it was
    // in.
    EXPECT_EQ(ran.status, 2) << args.back();
    EXPECT_THAT(ran.err, kOneLine) << args.back();
    EXPECT_THAT(ran.err, HasSubstr("--help")) << args.back();
  }
}

// Registration and setup are done first, so the mailbox settings are the one thing left that can
// stop the program. Without them each case would end at the "not registered" message and prove
// nothing about host.ini.
TEST(CommandsTest, AMailboxThatCannotBeScreenedIsOneLineAndStatusOne) {
  testsupport::SmtpSink sink;
  QuellboxUser user;
  user.WriteHostSettings("");
  user.RegisterAndSetUp(sink.server());
  struct Case {
    std::string host_settings;
    std::string says;
  };
  // "Mail" was never made, while ".config" exists because host.ini lives below it, so a missing
  // folder and a folder of the wrong kind get different messages. The expected texts hold the full
  // home path, although the settings are written with "~".
  const Case cases[] = {
      {"[mailbox]\nmaildir = ~/Mail\n", "there is no mailbox at " + user.Home("Mail")},
      {"[mailbox]\nmaildir = ~/.config\n", user.Home(".config") + " is not a Maildir"},
      {"[mailbox]\nsent_folder = Sent\n", "mailbox/sent_folder \"Sent\""},
      {"[smtp]\npassword = secret\n", "password_command"},
      {"[mailbox]\nmaildir = ~/Maildir/.Trash\n",
       user.Home("Maildir/.Trash") + " is a folder inside a Maildir (it holds maildirfolder)"},
  };
  // A Maildir++ subfolder, as a delivery agent makes it.
  for (const char* sub : {".Trash", ".Trash/cur", ".Trash/new", ".Trash/tmp"}) {
    // The parent comes first in the list, so cur, new and tmp are made inside a folder that is
    // already there.
    ASSERT_TRUE(files::CreateFolder(user.Home(std::string("Maildir/") + sub)).ok());
  }
  // With cur, new and tmp in place the subfolder looks like a Maildir of its own. The empty
  // maildirfolder file is what marks it as part of another one, and the expected message names it.
  ASSERT_TRUE(files::ReplaceAtomically(user.Home("Maildir/.Trash/maildirfolder"), "").ok());
  for (const Case& c : cases) {
    // The whole file is replaced, so no setting of one case is left for the next.
    ASSERT_TRUE(files::ReplaceAtomically(user.Home(".config/quellbox/host.ini"), c.host_settings).ok());
    for (const std::string command : {"run", "watch"}) {
      SCOPED_TRACE(command);
      const Ran ran = user.Run({command});
      EXPECT_EQ(ran.status, 1) << c.says;
      EXPECT_THAT(ran.err, kOneLine) << c.says;
      EXPECT_THAT(ran.err, HasSubstr(c.says));
    }
  }
}

// The test walks through a new user's steps in order: nothing done, registered but not set up,
// registered with a missing module, and unregistered. Every stage builds on the files left by the
// one before, so the blocks cannot be reordered.
TEST(CommandsTest, TheAddinMustBeRegisteredAndSetUp) {
  QuellboxUser user;
  user.WriteHostSettings("");
  Ran ran = user.Run({"run"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quellbox: the Quellbox add-in is not registered: run 'quellbox register' first\n");

  ran = user.Run({"register"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.out, StartsWith("Registered the Quellbox add-in ("));
  const std::string registration = user.Read(".config/quellbox/addins/Quellbox.Connect.ini");
  // The registration is written with CR LF line ends, and the replacement line built further down
  // keeps to that.
  EXPECT_THAT(registration, HasSubstr("LoadBehavior=3\r\n"));
  EXPECT_THAT(registration, HasSubstr("libquellbox_addin.so"));

  // With the registration in place the complaint moves on to the next missing step, and both
  // screening commands must name it.
  for (const std::string command : {"run", "watch"}) {
    SCOPED_TRACE(command);
    ran = user.Run({command});
    EXPECT_EQ(ran.status, 1) << command;
    EXPECT_THAT(ran.err, kOneLine);
    EXPECT_THAT(ran.err, HasSubstr("Quellbox is not set up yet: run 'quellbox setup'"));
  }
  ran = user.Run({"sendmail", "bob@example.org"}, "Subject: a\n\nb\n");
  // The sendmail command reports the missing setup with a status of its own, 78, where run and
  // watch give 1.
  EXPECT_EQ(ran.status, 78);
  EXPECT_THAT(ran.err, HasSubstr("not set up"));
  // Nothing was screened, and no settings were made up.
  EXPECT_FALSE(files::Exists(user.Home("Quellbox_Files")));

  // A registration whose module went away says what to do.
  const std::string moved =
      registration.substr(0, registration.find("Module=")) + "Module=/opt/gone/libquellbox_addin.so\r\n";
  // The text before "Module=" is kept and everything from there on becomes one line with a path
  // that does not exist. The add-in therefore still counts as registered, and it is the module
  // that cannot be found.
  ASSERT_TRUE(
      files::ReplaceAtomically(user.Home(".config/quellbox/addins/Quellbox.Connect.ini"), moved).ok());
  ran = user.Run({"run"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, kOneLine);
  EXPECT_THAT(ran.err, HasSubstr("/opt/gone/libquellbox_addin.so"));
  EXPECT_THAT(ran.err, HasSubstr("quellbox register"));

  // Unregistering succeeds while the registration still names the missing module, so it must not
  // depend on loading it.
  ran = user.Run({"unregister"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_FALSE(files::Exists(user.Home(".config/quellbox/addins/Quellbox.Connect.ini")));
}

TEST(CommandsTest, SetupFromOptionsAsTheWindowsOkSavesIt) {
  QuellboxUser user;
  // The spaces around the name and its small letters are there on purpose: "  jane van doe " has
  // to be stored as "Jane Van Doe". Two addresses are given so that the user name must be taken
  // from the first.
  Ran ran = user.Run({"setup", "--address", "jane.doe@example.com; jd@example.org", "--display-name",
                      "  jane van doe ", "--server", "smtp.example.com:2525"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string settings = user.Read(".config/Quellbox/Quellbox.conf");
  EXPECT_THAT(settings, HasSubstr("ADR=\"jane.doe@example.com; jd@example.org\"\n"));  // quoted by QSettings
  EXPECT_THAT(settings, HasSubstr("MDN=Jane Van Doe\n"));  // as the window title-cases it
  EXPECT_THAT(settings, HasSubstr("MBU=jane.doe\n"));      // from the address
  EXPECT_THAT(settings, HasSubstr("SVR=smtp.example.com:2525\n"));
  // No --authorize-recipients was given, so 1 is the default. The second setup below turns it to 0
  // with "no".
  EXPECT_THAT(settings, HasSubstr("QSA=1\n"));
  EXPECT_THAT(settings, HasSubstr("WLP=" + user.Home("Quellbox_Files/Lists/whitelist.txt") + "\n"));
  EXPECT_TRUE(files::IsFolder(user.Home("Quellbox_Files/Logs")));
  // The 5 skips the length of "PKEY=", and the next 32 characters are the key. It is kept to
  // compare with the file after the second setup.
  const std::string key = settings.substr(settings.find("PKEY=") + 5, 32);
  EXPECT_THAT(key, MatchesRegex("[0-9A-F]{32}"));

  // A later setup changes what it is given and keeps the rest and the key.
  ran = user.Run({"setup", "--server", "mail.example.com", "--authorize-recipients", "no"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string changed = user.Read(".config/Quellbox/Quellbox.conf");
  EXPECT_THAT(changed, HasSubstr("SVR=mail.example.com\n"));
  EXPECT_THAT(changed, HasSubstr("QSA=0\n"));
  EXPECT_THAT(changed, HasSubstr("MDN=Jane Van Doe\n"));
  // The key is made once. A setup that changes other values must write the same 32 digits back.
  EXPECT_THAT(changed, HasSubstr("PKEY=" + key + "\n"));

  // An address without "@" saves nothing, as the window refuses it.
  ran = user.Run({"setup", "--address", "jane", "--server", "other.example.com"});
  // The command line is well formed, so this is status 1 and not 2. The message is the window's
  // title and text, without the "quellbox:" prefix of the other errors.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Invalid E-Mail Address: You must enter a valid e-mail address\n");
  // Comparing the whole file shows that the valid --server given beside the bad address was not
  // saved either.
  EXPECT_EQ(user.Read(".config/Quellbox/Quellbox.conf"), changed);

  // Without options it is the setup window, which needs the desktop.
  ran = user.Run({"setup"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, kOneLine);
  EXPECT_THAT(ran.err, HasSubstr("needs the desktop"));
}

TEST(CommandsTest, ListsAndLogsInATerminal) {
  testsupport::SmtpSink sink;
  QuellboxUser user;
  user.WriteHostSettings("");
  // The arguments are right but there are no lists before setup, hence 1 and not the 2 of a usage
  // error.
  ASSERT_EQ(user.Run({"list", "white"}).status, 1);  // not set up yet
  user.RegisterAndSetUp(sink.server());

  EXPECT_EQ(user.Run({"list", "white", "add", "*.example.org"}).out,
            "Added *.example.org to the white list.\n");
  // Adding an entry twice leaves one: the exact listing below shows "*.example.org" a single time.
  EXPECT_EQ(user.Run({"list", "white", "add", "*.example.org"}).out, "*.example.org is already listed.\n");
  EXPECT_EQ(user.Run({"list", "white", "add", "Bob@Example.net"}).status, 0);
  EXPECT_EQ(user.Run({"list", "white", "move", "Bob@Example.net"}).out,
            "Moved Bob@Example.net to the black list.\n");
  // The exact comparison proves that the move took Bob off this list as well as putting him on the
  // other.
  EXPECT_EQ(user.Run({"list", "white"}).out, "*.example.org\n");
  EXPECT_THAT(user.Run({"list", "black"}).out, HasSubstr("Bob@Example.net\n"));
  // An entry on the other list already is not moved there again.
  ASSERT_EQ(user.Run({"list", "white", "add", "bob@example.net"}).status, 0);
  Ran ran = user.Run({"list", "white", "move", "bob@example.net"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quellbox: bob@example.net is already listed on the black list\n");
  // The entry is found whatever its case, and the answer repeats the spelling the user typed.
  EXPECT_EQ(user.Run({"list", "white", "remove", "BOB@example.net"}).out,
            "Removed BOB@example.net from the white list.\n");
  ran = user.Run({"list", "white", "remove", "bob@example.net"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quellbox: bob@example.net is not on the white list\n");

  // Today's log after a run; another day's is not there.
  user.Deliver("new", "1700000001.M1P1.mx", mailtest::MailFixture("calendar_request.eml"));
  // The run is what writes today's log. The meeting request gives it a line that is known in
  // advance.
  ASSERT_EQ(user.Run({"run"}).status, 0);
  ran = user.Run({"log"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.out, HasSubstr(" |++ Message is a Meeting Request. Skipping.\n"));
  // Output for a terminal has plain LF line ends, with no CR in front of them.
  EXPECT_EQ(ran.out.find('\r'), std::string::npos);
  ran = user.Run({"log", "03/14/2003"});
  // The date is valid and merely has no log, so the status is 1. A day that does not exist, such
  // as 2003-02-30 below, gives 2.
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "quellbox: there is no activity log for 03/14/2003\n");
  // The ISO form names the same days.
  const std::string today_log = user.Run({"log"}).out;
  // The ISO date takes 10 characters and a terminating null, which fits in 16.
  char iso_today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(iso_today, sizeof iso_today, "%Y-%m-%d", std::gmtime(&now));  // the user's TZ is UTC
  ran = user.Run({"log", iso_today});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Equal output also shows that asking for the log adds nothing to it.
  EXPECT_EQ(ran.out, today_log);
  ran = user.Run({"log", "2003-03-14"});
  EXPECT_EQ(ran.status, 1);
  // The message gives the day as MM/DD/YYYY whichever form was typed.
  EXPECT_EQ(ran.err, "quellbox: there is no activity log for 03/14/2003\n");
  ran = user.Run({"log", "2003-02-30"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_THAT(ran.err, HasSubstr("is not a date in the form MM/DD/YYYY or YYYY-MM-DD"));
}

// The systemd unit runs the program that was installed with it, whatever
// prefix the installation was given.
TEST(InstallTest, TheUnitNamesTheInstalledProgram) {
  fakes::TempDir temporary;
  // Neither "opt" nor "quellbox" exists in the new folder, so the installation has to make the
  // whole path.
  const std::string prefix = temporary / "opt/quellbox";
  // The --prefix option replaces the prefix chosen when the build was configured, so the unit file
  // can be right only if its paths follow the prefix given here. The single quotes keep a path
  // with spaces in one piece for the shell.
  const std::string install =
      std::string("'") + QB_CMAKE + "' --install '" + QB_BUILD_DIR + "' --prefix '" + prefix + "' >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;

  // A missing unit becomes an empty string, so the expectations below report it as a mismatch.
  const std::string unit = files::ReadAll(prefix + "/lib/systemd/user/quellbox-watch.service").ValueOr("");
  // The line breaks in the pattern tie it to a complete line, so a longer path or extra arguments
  // would not match.
  EXPECT_THAT(unit, HasSubstr("\nExecStart=" + prefix + "/bin/quellbox watch\n"));
  EXPECT_THAT(unit, HasSubstr("\nDocumentation=file://" + prefix + "/share/quellbox/user-guide.html\n"));
  EXPECT_TRUE(files::Exists(prefix + "/share/quellbox/user-guide.html"));
  // Running the installed copy shows that it starts from its new place, which reading the unit
  // alone cannot tell.
  const std::string help = "'" + prefix + "/bin/quellbox' watch --help >/dev/null";
  EXPECT_EQ(std::system(help.c_str()), 0) << "the program the unit names does not run";
}

}  // namespace
}  // namespace qb::e2e
