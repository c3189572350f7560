// The logic of all of the add-in's windows for one host run, and the flow
// that shows them.  Each window's logic is made once, with the set, and
// lives as long as it; the windows reach one another through it.  The Qt
// windows (ui/qt_windows.h) register themselves with the flow as Forms.
#pragma once

#include <string>

#include "context/context.h"
#include "settings/account_setup.h"
#include "ui/address_import.h"
#include "ui/help_guide.h"
#include "ui/list_manager.h"
#include "ui/log_viewer.h"
#include "ui/window_flow.h"

namespace qb {

class WindowSet {
 public:
  /// `guide` is the user guide's start page (FindUserGuide).
  WindowSet(Context& ctx, std::string guide);
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  ListManager& List(ListKind kind) { return kind == ListKind::kBlack ? black_list : white_list; }

  Context& ctx;
  WindowFlow flow;
  AccountSetup setup;
  ListManager black_list;
  ListManager white_list;
  LogViewer log;
  AddressImport import;
  HelpGuide help;
};

}  // namespace qb
