// The add-in's own windows, as the session and the screening see them:
// load hidden, size, fill, show modally (the call returns when the window
// is hidden again).  The desktop host implements them with real windows;
// the headless host with stand-ins that explain on standard error what a
// window would have asked.  Sizes are in twips (1/1440 inch).
#pragma once

#include "platform/result.h"

namespace qb {

/// The mail account setup window.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  /// Creates the window without showing it.
  virtual Status Load() = 0;
  /// Hides the Cancel button, so only OK closes the window.
  virtual Status HideCancel() = 0;
  virtual Status ShowModal() = 0;
};

/// A sender list manager window (black or white list).
class ListWindow {
 public:
  virtual ~ListWindow() = default;
  virtual Status Load() = 0;
  virtual Status SetSizeTwips(int height, int width) = 0;
  /// Disables Delete and Move until the user selects an entry.
  virtual Status DisableEntryButtons() = 0;
  /// Refills the list from the list file.
  virtual Status Loadlist() = 0;
  virtual Status ShowModal() = 0;
  /// Empties the box where a new entry is typed.
  virtual Status ClearAddBox() = 0;
};

/// The activity log viewer.
class LogWindow {
 public:
  virtual ~LogWindow() = default;
  virtual Status Load() = 0;
  virtual Status SetGeometryTwips(int height, int width, int top, int left) = 0;
  virtual Status Loadlist() = 0;
  virtual Status ShowModal() = 0;
};

/// The address import window.
class ImportWindow {
 public:
  virtual ~ImportWindow() = default;
  virtual bool Visible() = 0;
};

/// The windows of one host run; each is created once and then only hidden
/// and shown again.
struct AddinWindows {
  SetupWindow* setup = nullptr;
  ListWindow* black_list = nullptr;
  ListWindow* white_list = nullptr;
  LogWindow* log = nullptr;
  ImportWindow* import = nullptr;
};

}  // namespace qb
