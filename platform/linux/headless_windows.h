// Stand-ins for the add-in's windows on a machine without a screen.  They
// never wait for input: the setup window explains on standard error that
// `quellbox setup` is needed and returns at once, and the list managers
// and the log viewer say that they need the desktop and which command does
// their work in a terminal.  The import window is never visible.
#pragma once

#include <cstdio>
#include <string>

#include "platform/windows.h"

namespace qb {

class HeadlessSetupWindow final : public SetupWindow {
 public:
  explicit HeadlessSetupWindow(std::FILE* out = stderr) : out_(out) {}
  Status Load() override { return {}; }
  Status HideCancel() override { return {}; }
  /// Prints one line saying that the account is not set up and how to set
  /// it up.
  Status ShowModal() override;

  /// How often it was shown.
  int shown() const { return shown_; }

 private:
  std::FILE* out_;
  int shown_ = 0;
};

class HeadlessListWindow final : public ListWindow {
 public:
  /// `which` is "white" or "black".
  HeadlessListWindow(std::string which, std::FILE* out = stderr) : which_(std::move(which)), out_(out) {}
  Status Load() override { return {}; }
  Status SetSizeTwips(int, int) override { return {}; }
  Status DisableEntryButtons() override { return {}; }
  Status Loadlist() override { return {}; }
  /// Prints that the window needs the desktop and names `quellbox list`;
  /// a failure saying the same.
  Status ShowModal() override;
  Status ClearAddBox() override { return {}; }

 private:
  std::string which_;
  std::FILE* out_;
};

class HeadlessLogWindow final : public LogWindow {
 public:
  explicit HeadlessLogWindow(std::FILE* out = stderr) : out_(out) {}
  Status Load() override { return {}; }
  Status SetGeometryTwips(int, int, int, int) override { return {}; }
  Status Loadlist() override { return {}; }
  /// Prints that the viewer needs the desktop and names `quellbox log`; a
  /// failure saying the same.
  Status ShowModal() override;

 private:
  std::FILE* out_;
};

class HeadlessImportWindow final : public ImportWindow {
 public:
  bool Visible() override { return false; }
};

/// The windows of one headless host run.
struct HeadlessWindows {
  explicit HeadlessWindows(std::FILE* out = stderr)
      : setup(out), black_list("black", out), white_list("white", out), log(out) {}

  HeadlessSetupWindow setup;
  HeadlessListWindow black_list;
  HeadlessListWindow white_list;
  HeadlessLogWindow log;
  HeadlessImportWindow import;

  AddinWindows Windows() { return AddinWindows{&setup, &black_list, &white_list, &log, &import}; }
};

}  // namespace qb
