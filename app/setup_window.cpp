/*
 * Runs the setup window as one command: it opens the desktop, builds a context on Qt's message
 * boxes and windows, and turns the outcome into an exit status.
 */
#include "app/setup_window.h"

#include "app/desktop.h"
#include "app/module_location.h"
#include "app/system_services.h"
#include "ui/help_guide.h"
#include "ui/qt_message_boxes.h"
#include "ui/qt_windows.h"

namespace qb {

int ShowSetupWindow(const CommandIo& io) {
  auto application =
      OpenDesktop(io.err,
                  "the setup window needs the desktop; in a terminal give the setup as options "
                  "(see 'quellbox setup --help')");
  if (!application) return kExitFailure;
  QtMessageBoxes message_boxes;
  QtWindows windows;
  // Declared after the message boxes and windows, so it is destroyed before them.
  UserFilesContext files(io.err, message_boxes, windows.Interfaces());
  // A second step, since the context is itself built from the windows' interfaces.
  windows.Attach(files.ctx(), FindUserGuide(ProgramFolder()));
  if (Status shown = files.ctx().services.windows.setup->ShowModal(); !shown.ok()) {
    return Failed(io, "the setup window could not be shown: " + shown.description());
  }
  return kExitOk;
}

}  // namespace qb
