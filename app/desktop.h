// The desktop, for the commands that show windows: the desktop host and
// the setup window.
#pragma once

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

namespace qb {

/// The program's QApplication on the user's desktop.  Null, once
/// "quellbox: " + `needs_desktop` is printed on `err` as one line, when no
/// desktop is named (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).  A
/// desktop that is named but cannot be reached ends the program with one
/// line on standard error and status 1: Qt gives no way back from that.
std::unique_ptr<QApplication> OpenDesktop(std::FILE* err, const std::string& needs_desktop);

}  // namespace qb
