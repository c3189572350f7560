// Draws one of the add-in's windows that show no list or log into a PNG
// file: the pictures of the README (scripts/screenshots runs it under
// Xvfb).  The windows that show lists and logs are drawn from a real run
// by desktop_preview.  Not a test.
//
//   window_preview setup|import OUT.png
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "tests/fakes/fake_world.h"
#include "ui/help_guide.h"
#include "ui/import_dialog.h"
#include "ui/qt_windows.h"
#include "ui/setup_dialog.h"

namespace qb {
namespace {

int Preview(const std::string& which, const QString& out) {
  fakes::FakeWorld w;
  w.SetUpAccount("mary.major@example.com; mm@example.org");
  w.ConnectSession();
  QtWindows qt;
  Context ctx(Services{w.settings_store, w.clock, w.environment, w.message_boxes, w.mail_sender, w.processes,
                       w.guids, w.messaging, w.safe_items, qt.Interfaces(), w.keyed_hash});
  ctx.Settings = w.ctx.Settings;
  ctx.OutlookApp = w.ctx.OutlookApp;
  qt.Attach(ctx, FindUserGuide(QCoreApplication::applicationDirPath().toStdString()));

  QWidget* window = nullptr;
  if (which == "setup") {
    window = &qt.setup();
  } else if (which == "import") {
    window = &qt.import();
  } else {
    std::fprintf(stderr, "unknown window '%s'\n", which.c_str());
    return 2;
  }
  window->show();
  int status = 1;
  // Drawn once the window system has shown it.
  QTimer::singleShot(500, [&] {
    status = window->grab().save(out) ? 0 : 1;
    QApplication::quit();
  });
  QApplication::exec();
  return status;
}

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_preview setup|import OUT.png\n");
    return 2;
  }
  return qb::Preview(argv[1], QString::fromLocal8Bit(argv[2]));
}
