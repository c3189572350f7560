// Draws the desktop host's main window into a PNG file: the picture of the
// README (scripts/screenshots runs it under Xvfb).  Not a test.
//
//   desktop_preview OUT.png
//
// A temporary home holds a small Maildir; the real add-in module is
// registered and the account set up as a user does it, the desktop host
// starts on it, and the toolbar's run button screens the Inbox once, so
// the status line shows a run's summary.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cli.h"
#include "app/desktop_host.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"

namespace qb {
namespace {

struct Sample {
  const char* sub_and_name;
  const char* from;
  const char* subject;
  const char* date;
};

// Sent by white-listed people (or read already), and one from a
// black-listed domain, which the run deletes.
constexpr Sample kInbox[] = {
    {"cur/1710403200.M1P1.mx:2,S", "Anna Berg <anna.berg@example.net>", "Minutes of Monday's meeting",
     "Thu, 14 Mar 2024 09:12:40 +0100"},
    {"cur/1710489600.M2P1.mx:2,S", "Bob Jones <bob.jones@example.com>", "Re: Quarterly figures",
     "Fri, 15 Mar 2024 10:03:11 +0100"},
    {"new/1710576000.M3P1.mx", "Carla Souza <carla@example.org>", "Photos from the trip",
     "Sat, 16 Mar 2024 18:44:02 +0100"},
    {"new/1710662400.M4P1.mx", "\"Lottery Office\" <winner@lottery.example>", "You have won!!!",
     "Sun, 17 Mar 2024 03:00:00 +0000"},
    {"new/1710748800.M5P1.mx", "Dan Miller <dan@example.net>", "Lunch on Thursday?",
     "Mon, 18 Mar 2024 11:30:15 +0100"},
    {"new/1710835200.M6P1.mx", "\"Shop Newsletter\" <newsletter@shop.example>", "Spring sale – 20% off",
     "Tue, 19 Mar 2024 07:00:00 +0000"},
};

bool Write(const std::string& path, const std::string& text) {
  if (files::ReplaceAtomically(path, text).ok()) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

int Run(const std::vector<std::string>& args) { return RunCommandLine(args, CommandIo{}); }

int Preview(const QString& out) {
  fakes::TempDir home;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
  ::setenv("HOME", home.path().c_str(), 1);
  const std::string maildir = home / "Maildir";
  for (const std::string& folder : {maildir, maildir + "/cur", maildir + "/new", maildir + "/tmp"}) {
    if (!files::CreateFolder(folder).ok()) return 1;
  }
  for (const Sample& message : kInbox) {
    if (!Write(maildir + "/" + message.sub_and_name,
               std::string("From: ") + message.from +
                   "\r\nTo: Mary Major <mary.major@example.com>\r\nSubject: " + message.subject +
                   "\r\nDate: " + message.date +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n")) {
      return 1;
    }
  }
  if (Run({"register", "--module", QB_MODULE}) != 0) return 1;
  if (Run({"setup", "--address", "mary.major@example.com", "--display-name", "Mary Major", "--server",
           "smtp.example.com"}) != 0) {
    return 1;
  }
  for (const char* address : {"carla@example.org", "dan@example.net", "newsletter@shop.example"}) {
    if (Run({"list", "white", "add", address}) != 0) return 1;
  }
  if (Run({"list", "black", "add", "*.lottery.example"}) != 0) return 1;

  auto desktop = DesktopHost::Open(stderr);
  if (!desktop.ok()) {
    std::fprintf(stderr, "%s\n", desktop.description().c_str());
    return 1;
  }
  DesktopHost& host = *desktop.value();
  host.window().resize(860, 420);
  if (auto started = host.Start(); !started.ok()) {
    std::fprintf(stderr, "%s\n", started.description().c_str());
    return 1;
  }
  int status = 1;
  QTimer::singleShot(300, [&] {
    if (auto* run = host.window().findChild<QToolButton*>(QStringLiteral("RUN Quellbox Now"))) run->click();
  });
  // Drawn once the window system has shown it.
  QTimer::singleShot(900, [&] {
    status = host.window().grab().save(out) ? 0 : 1;
    QApplication::quit();
  });
  QApplication::exec();
  host.Shutdown();
  return status;
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_preview OUT.png\n");
    return 2;
  }
  // The host moves into its working folder: the path is taken before.
  return qb::Preview(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
}
