// Draws the README's pictures of the desktop host's main window, the
// activity log viewer and the white list manager into PNG files, all from
// one real run (scripts/screenshots runs it under Xvfb).  Not a test.
//
//   desktop_preview OUT_FOLDER
//
// A temporary home holds a small Maildir; the real add-in module is
// registered and the account set up as a user does it (challenges go to a
// real SMTP server, tests/support/smtp_sink), the desktop host starts on
// it, and the toolbar's run button screens the Inbox once: the status line
// shows the run's summary, and the log viewer and the white list manager
// show what that run wrote.
//
// Writes main-window.png, log.png and white-list.png.
#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/cli.h"
#include "app/desktop_host.h"
#include "platform/text_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/support/smtp_sink.h"
#include "ui/list_dialog.h"
#include "ui/log_dialog.h"

namespace qb {
namespace {

struct Sample {
  const char* sub_and_name;
  const char* from;
  const char* subject;
  const char* date;
};

// Sent by white-listed people (or read already), one from a black-listed
// domain, which the run deletes, and one from a stranger, who is
// challenged.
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
    {"new/1710921600.M7P1.mx", "Erin Walsh <erin@example.org>", "Question about your talk",
     "Wed, 20 Mar 2024 16:21:09 +0100"},
};

bool Write(const std::string& path, const std::string& text) {
  if (files::ReplaceAtomically(path, text).ok()) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

int Run(const std::vector<std::string>& args) { return RunCommandLine(args, CommandIo{}); }

/// Selects the first line that holds `text` and scrolls it to the top, so
/// that the lines after it show.
void SelectLineHolding(QWidget& window, const QString& text) {
  auto* list = window.findChild<QListWidget*>(QStringLiteral("lstEntries"));
  if (!list) return;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text().contains(text)) {
      list->setCurrentRow(row);
      list->scrollToItem(list->item(row), QAbstractItemView::PositionAtTop);
      return;
    }
  }
}

/// Shows `window`, and draws it into `path` once the window system has
/// shown it; then calls `next`.
void DrawLater(QWidget& window, const QString& path, int& status, std::function<void()> next) {
  window.show();
  QTimer::singleShot(500, [&window, path, &status, next = std::move(next)] {
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      status = 1;
    }
    window.hide();
    next();
  });
}

int Preview(const QString& out) {
  testsupport::SmtpSink challenges;
  if (!challenges.error().empty()) {
    std::fprintf(stderr, "no SMTP server for the challenges: %s\n", challenges.error().c_str());
    return 1;
  }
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
           challenges.server()}) != 0) {
    return 1;
  }
  for (const char* address : {"anna.berg@example.net", "bob.jones@example.com", "*.family-example.org",
                              "carla@example.org", "dan@example.net", "newsletter@shop.example"}) {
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
  int status = 0;
  QTimer::singleShot(300, [&] {
    if (auto* run = host.window().findChild<QToolButton*>(QStringLiteral("RUN Quellbox Now"))) run->click();
  });
  // The windows as the toolbar opens them, on what the run wrote.
  AddinWindows& windows = host.host().ctx().services.windows;
  QTimer::singleShot(900, [&] {
    if (!host.window().grab().save(out + "/main-window.png")) status = 1;
    windows.log->SetGeometryTwips(6855, 10695, 500, 500).Ignore();
    windows.log->Loadlist().Ignore();
    SelectLineHolding(host.windows().log(), QStringLiteral("erin@example.org"));
    DrawLater(host.windows().log(), out + "/log.png", status, [&] {
      windows.white_list->SetSizeTwips(6855, 10125).Ignore();
      windows.white_list->Loadlist().Ignore();
      SelectLineHolding(host.windows().list(ListKind::kWhite), QStringLiteral("carla@example.org"));
      DrawLater(host.windows().list(ListKind::kWhite), out + "/white-list.png", status,
                [] { QApplication::quit(); });
    });
  });
  QApplication::exec();
  host.Shutdown();
  if (challenges.Received().empty()) {
    std::fprintf(stderr, "the run sent no challenge\n");
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_preview OUT_FOLDER\n");
    return 2;
  }
  // The host moves into its working folder: the path is taken before.
  return qb::Preview(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
}
