// The add-in's windows on Qt: the AddinWindows the session and the
// screening use (platform/windows.h), on the windows' logic (WindowSet).
// Each window is created on first use, then only hidden and shown again.
//
//   QtWindows windows;                       // before the Context
//   Context ctx(Services{..., windows.Interfaces()});
//   windows.Attach(ctx, FindUserGuide(program_dir));
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/context.h"
#include "platform/windows.h"
#include "ui/window_set.h"

namespace qb {

class SetupDialog;
class ListDialog;
class LogDialog;
class ImportDialog;
class HelpDialog;

class QtWindows {
 public:
  /// The windows are centred on `parent` (the main window) when given.
  explicit QtWindows(QWidget* parent = nullptr);
  ~QtWindows();
  QtWindows(const QtWindows&) = delete;
  QtWindows& operator=(const QtWindows&) = delete;

  /// The interfaces to put into the Context's services.  Usable once
  /// Attach has run.
  AddinWindows Interfaces();

  /// Builds the windows' logic on `ctx`, which must outlive this;
  /// `guide` is the user guide's start page.
  void Attach(Context& ctx, std::string guide);

  /// The windows' logic; null before Attach.
  WindowSet* set() { return set_.get(); }

  /// Each window, created when first asked for.  Valid after Attach.
  SetupDialog& setup();
  ListDialog& list(ListKind kind);
  LogDialog& log();
  ImportDialog& import();
  HelpDialog& help();

  /// Whether a window was created already.
  bool created(FormId id) const;

 private:
  class SetupAdapter;
  class ListAdapter;
  class LogAdapter;
  class ImportAdapter;
  class LazyForm;

  Status Guard(const std::function<void()>& action);

  QPointer<QWidget> parent_;
  Context* ctx_ = nullptr;
  std::unique_ptr<WindowSet> set_;
  std::unique_ptr<SetupDialog> setup_;
  std::unique_ptr<ListDialog> black_list_, white_list_;
  std::unique_ptr<LogDialog> log_;
  std::unique_ptr<ImportDialog> import_;
  std::unique_ptr<HelpDialog> help_;
  std::unique_ptr<SetupAdapter> setup_adapter_;
  std::unique_ptr<ListAdapter> black_adapter_, white_adapter_;
  std::unique_ptr<LogAdapter> log_adapter_;
  std::unique_ptr<ImportAdapter> import_adapter_;
  std::vector<std::unique_ptr<LazyForm>> forms_;
};

}  // namespace qb
