#include "app/desktop.h"

#include <QtGlobal>
#include <cstdlib>

#include "platform/linux/system.h"

namespace qb {
namespace {

/// Whether a desktop is named for windows to appear on.
bool HasDesktop(Environment& environment) {
  return !environment.Get("DISPLAY").empty() || !environment.Get("WAYLAND_DISPLAY").empty() ||
         !environment.Get("QT_QPA_PLATFORM").empty();
}

/// While Qt opens the display: its complaints stay unprinted, and the
/// fatal one (no display could be opened) ends the program with one line
/// instead of an abort.
void OpeningDisplay(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fputs(
      "quellbox: cannot open a window: the desktop could not be reached (see DISPLAY or WAYLAND_DISPLAY)\n",
      stderr);
  std::_Exit(1);
}

}  // namespace

std::unique_ptr<QApplication> OpenDesktop(std::FILE* err, const std::string& needs_desktop) {
  SystemEnvironment environment;
  if (!HasDesktop(environment)) {
    std::fprintf(err, "quellbox: %s\n", needs_desktop.c_str());
    return nullptr;
  }
  // QApplication keeps argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "quellbox";
  static char* argv[] = {name, nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(OpeningDisplay);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return application;
}

}  // namespace qb
