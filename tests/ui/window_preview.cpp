// Draws one of the add-in's windows, filled with sample data, into a PNG
// file: the pictures of the README (scripts/screenshots runs it under
// Xvfb).  Not a test.
//
//   window_preview white-list|black-list|log|setup|import OUT.png
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/dates.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"
#include "ui/help_guide.h"
#include "ui/import_dialog.h"
#include "ui/list_dialog.h"
#include "ui/log_dialog.h"
#include "ui/qt_windows.h"
#include "ui/setup_dialog.h"

namespace qb {
namespace {

void Write(const std::string& path, const std::string& text) {
  if (!files::ReplaceAtomically(path, text)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

void SelectRow(QWidget& window, int row) {
  if (auto* list = window.findChild<QListWidget*>(QStringLiteral("lstEntries"));
      list && row < list->count()) {
    list->setCurrentRow(row);
  }
}

int Preview(const std::string& which, const QString& out) {
  fakes::FakeWorld w;
  w.SetUpAccount("mary.major@example.com; mm@example.org");
  w.ConnectSession();
  QtWindows qt;
  Context ctx(Services{w.settings_store, w.clock, w.environment, w.message_boxes, w.mail_sender, w.processes,
                       w.guids, w.messaging, w.safe_items, qt.Interfaces()});
  ctx.Settings = w.ctx.Settings;
  ctx.OutlookApp = w.ctx.OutlookApp;
  qt.Attach(ctx, FindUserGuide(QCoreApplication::applicationDirPath().toStdString()));

  Write(ctx.Settings.white_list_file,
        "03/01/2003\r\nWHITE LIST CREATED.\r\n============================\r\nanna.berg@example.net\r\n"
        "*.family-example.org\r\nbob.jones@example.com\r\ncarla@example.org\r\nnewsletter@shop.example\r\n"
        "dan@example.net\r\n");
  Write(ctx.Settings.black_list_file,
        "03/01/2003\r\nBLACK LIST CREATED.\r\n============================\r\n*.cheap-pills.example\r\n"
        "winner@lottery.example\r\n");
  const std::string line = "==|" + FormatGeneralDate(w.clock.Now());
  Write(ctx.Settings.activity_log_file,
        FormatShortDate(w.clock.Today()) + "\r\n============================\r\n" + line +
            " |== NEW LOG CREATED. \r\n"
            "============================\r\n" +
            line + " |== Quellbox 1.7 started.\r\n" + line +
            " |++ Checking White List for anna.berg@example.net\r\n" + line +
            " |#+ Kept: anna.berg@example.net is on the White List.\r\n" + line +
            " |++ Checking White List for offers@cheap-pills.example\r\n" + line +
            " |#! Deleted: *.cheap-pills.example is on the Black List.\r\n" + line +
            " |++ Checking White List for erin@example.org\r\n" + line +
            " |#+ Challenge sent to erin@example.org\r\n============================\r\n");

  QWidget* window = nullptr;
  if (which == "white-list" || which == "black-list") {
    const ListKind kind = which == "white-list" ? ListKind::kWhite : ListKind::kBlack;
    ListWindow* list = kind == ListKind::kWhite ? ctx.services.windows.white_list : ctx.services.windows.black_list;
    list->SetSizeTwips(6855, 10125).Ignore();
    list->Loadlist().Ignore();
    window = &qt.list(kind);
    SelectRow(*window, 5);
  } else if (which == "log") {
    ctx.services.windows.log->SetGeometryTwips(6855, 10695, 500, 500).Ignore();
    ctx.services.windows.log->Loadlist().Ignore();
    window = &qt.log();
    SelectRow(*window, 9);
  } else if (which == "setup") {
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
    std::fprintf(stderr, "usage: window_preview white-list|black-list|log|setup|import OUT.png\n");
    return 2;
  }
  return qb::Preview(argv[1], QString::fromLocal8Bit(argv[2]));
}
