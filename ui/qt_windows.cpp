/*
 * Connects the add-in's window interfaces to Qt dialogs that are built on first use. A typical
 * adapter call goes through Guard, fetches its dialog, which creates it if needed, runs the
 * matching logic in the WindowSet and has the dialog Sync. Modal showing goes through the set's
 * flow instead, where the windows are registered as LazyForms. The adapters exist from
 * construction on, but the logic and the dialogs need Attach first.
 */
#include "ui/qt_windows.h"

#include "ui/help_dialog.h"
#include "ui/import_dialog.h"
#include "ui/list_dialog.h"
#include "ui/log_dialog.h"
#include "ui/setup_dialog.h"
#include "ui/twips.h"

namespace qb {

// A window of the flow that is created when it is first shown.
class QtWindows::LazyForm final : public Form {
 public:
  LazyForm(QtWindows& windows, FormId id) : windows_(windows), id_(id) {}
  void RunModal() override { Dialog().RunModal(); }
  void Hide() override {
    // Dialog() would build a window just to hide it, so one that was never created is left alone.
    if (windows_.created(id_)) Dialog().Hide();
  }
  // Dialog() is not const because it may create the window; after the created() test it only
  // returns the existing one.
  bool Visible() const override { return windows_.created(id_) && const_cast<LazyForm*>(this)->Dialog().Visible(); }

 private:
  AddinDialog& Dialog() {
    switch (id_) {
      case FormId::kSetup:
        return windows_.setup();
      case FormId::kBlackList:
        return windows_.list(ListKind::kBlack);
      case FormId::kWhiteList:
        return windows_.list(ListKind::kWhite);
      case FormId::kLog:
        return windows_.log();
      case FormId::kImport:
        return windows_.import();
      case FormId::kHelp:
      case FormId::kNone:
        break;
    }
    return windows_.help();
  }

  QtWindows& windows_;
  FormId id_;
};

class QtWindows::SetupAdapter final : public SetupWindow {
 public:
  explicit SetupAdapter(QtWindows& w) : w_(w) {}
  Status Load() override {
    return w_.Guard([this] { w_.setup(); });
  }
  Status HideCancel() override {
    return w_.Guard([this] {
      w_.set()->setup.HideCancel();
      w_.setup().Sync();
    });
  }
  Status ShowModal() override {
    // Two results are kept apart: shown is what the flow reports, guarded tells whether the call
    // ran through. A missing Attach or an exception comes back in guarded; otherwise the flow's
    // own status is passed on, failures included.
    Status shown;
    Status guarded = w_.Guard([&] {
      w_.setup();
      shown = w_.set()->flow.ShowModal(FormId::kSetup);
    });
    return guarded.ok() ? shown : guarded;
  }

 private:
  QtWindows& w_;
};

class QtWindows::ListAdapter final : public ListWindow {
 public:
  ListAdapter(QtWindows& w, ListKind kind) : w_(w), kind_(kind) {}
  Status Load() override {
    return w_.Guard([this] { Dialog(); });
  }
  Status SetSizeTwips(int height, int width) override {
    return w_.Guard([&] { Dialog().resize(TwipsToPixels(width), TwipsToPixels(height)); });
  }
  Status DisableEntryButtons() override {
    return Do([this] { Logic().DisableEntryButtons(); });
  }
  Status Loadlist() override {
    return Do([this] { Logic().Loadlist(); });
  }
  Status ShowModal() override {
    Status shown;
    Status guarded = w_.Guard([&] {
      Dialog();
      shown = w_.set()->flow.ShowModal(Logic().id());
    });
    return guarded.ok() ? shown : guarded;
  }
  Status ClearAddBox() override {
    return Do([this] { Logic().ClearAddBox(); });
  }

 private:
  ListDialog& Dialog() { return w_.list(kind_); }
  ListManager& Logic() { return w_.set()->List(kind_); }
  Status Do(const std::function<void()>& action) {
    return w_.Guard([&] {
      // The dialog is fetched first because list() runs EnsureCreated on the logic when it builds
      // the window, and action needs that done. If action throws, Sync is skipped and Guard
      // reports the failure.
      ListDialog& dialog = Dialog();
      action();
      dialog.Sync();
    });
  }

  QtWindows& w_;
  ListKind kind_;
};

class QtWindows::LogAdapter final : public LogWindow {
 public:
  explicit LogAdapter(QtWindows& w) : w_(w) {}
  Status Load() override {
    return w_.Guard([this] { w_.log(); });
  }
  Status SetGeometryTwips(int height, int width, int top, int left) override {
    return w_.Guard([&] {
      LogDialog& dialog = w_.log();
      dialog.resize(TwipsToPixels(width), TwipsToPixels(height));
      dialog.move(TwipsToPixels(left), TwipsToPixels(top));
    });
  }
  Status Loadlist() override {
    return w_.Guard([this] {
      LogDialog& dialog = w_.log();
      w_.set()->log.Loadlist();
      dialog.Sync();
    });
  }
  Status ShowModal() override {
    Status shown;
    Status guarded = w_.Guard([&] {
      w_.log();
      shown = w_.set()->flow.ShowModal(FormId::kLog);
    });
    return guarded.ok() ? shown : guarded;
  }

 private:
  QtWindows& w_;
};

class QtWindows::ImportAdapter final : public ImportWindow {
 public:
  explicit ImportAdapter(QtWindows& w) : w_(w) {}
  // The created() test keeps a mere question from building the window; before Attach the answer is
  // false.
  bool Visible() override { return w_.created(FormId::kImport) && w_.import().isVisible(); }

 private:
  QtWindows& w_;
};

QtWindows::QtWindows(QWidget* parent)
    : parent_(parent),
      setup_adapter_(std::make_unique<SetupAdapter>(*this)),
      black_adapter_(std::make_unique<ListAdapter>(*this, ListKind::kBlack)),
      white_adapter_(std::make_unique<ListAdapter>(*this, ListKind::kWhite)),
      log_adapter_(std::make_unique<LogAdapter>(*this)),
      import_adapter_(std::make_unique<ImportAdapter>(*this)) {}

// Defined here because destroying the unique_ptr members needs the complete dialog and adapter
// types, which the header only declares.
QtWindows::~QtWindows() = default;

// The pointers stay owned by this object and must not be used once it is gone. They may be handed
// out before Attach.
AddinWindows QtWindows::Interfaces() {
  return AddinWindows{setup_adapter_.get(), black_adapter_.get(), white_adapter_.get(), log_adapter_.get(),
                      import_adapter_.get()};
}

void QtWindows::Attach(Context& ctx, std::string guide) {
  ctx_ = &ctx;
  // The dialogs are built on references into this set, so it must not be replaced once a dialog
  // exists.
  set_ = std::make_unique<WindowSet>(ctx, std::move(guide));
  for (FormId id : {FormId::kSetup, FormId::kBlackList, FormId::kWhiteList, FormId::kLog, FormId::kImport,
                    FormId::kHelp}) {
    forms_.push_back(std::make_unique<LazyForm>(*this, id));
    // The flow gets a plain pointer; each form has its own heap object, so the pointer stays valid
    // while forms_ grows.
    set_->flow.Register(id, forms_.back().get());
  }
}

// Keeps exceptions from leaving the adapters: an action that throws with the text "disk full"
// gives the failure "A window failed: disk full".
Status QtWindows::Guard(const std::function<void()>& action) {
  if (!set_) return Fail("The windows are not attached to a session.");
  std::string failure;
  try {
    action();
    return {};
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  return Fail("A window failed: " + failure);
}

SetupDialog& QtWindows::setup() {
  // SetupDialog prepares its logic and syncs in its own constructor, so nothing follows here.
  // setup_ is set only when that constructor returns; until then created(kSetup) is false.
  if (!setup_) setup_ = std::make_unique<SetupDialog>(*ctx_, set_->setup, parent_.data());
  return *setup_;
}

ListDialog& QtWindows::list(ListKind kind) {
  // A reference to the member itself, so it is filled before EnsureCreated runs; a nested call for
  // the same list then gets this dialog instead of building a second one.
  auto& dialog = kind == ListKind::kBlack ? black_list_ : white_list_;
  if (!dialog) {
    ListManager& logic = set_->List(kind);
    dialog = std::make_unique<ListDialog>(*ctx_, logic, parent_.data());
    // The creation may show the import window (a first-run setup), so it
    // runs once the window exists.
    logic.EnsureCreated();
    dialog->Sync();
  }
  return *dialog;
}

LogDialog& QtWindows::log() {
  if (!log_) {
    log_ = std::make_unique<LogDialog>(*ctx_, set_->log, parent_.data());
    set_->log.EnsureCreated();
    log_->Sync();
  }
  return *log_;
}

ImportDialog& QtWindows::import() {
  if (!import_) import_ = std::make_unique<ImportDialog>(*ctx_, set_->import, parent_.data());
  return *import_;
}

HelpDialog& QtWindows::help() {
  if (!help_) help_ = std::make_unique<HelpDialog>(*ctx_, set_->help, parent_.data());
  return *help_;
}

bool QtWindows::created(FormId id) const {
  switch (id) {
    case FormId::kSetup:
      return setup_ != nullptr;
    case FormId::kBlackList:
      return black_list_ != nullptr;
    case FormId::kWhiteList:
      return white_list_ != nullptr;
    case FormId::kLog:
      return log_ != nullptr;
    case FormId::kImport:
      return import_ != nullptr;
    case FormId::kHelp:
      return help_ != nullptr;
    case FormId::kNone:
      break;
  }
  return false;
}

}  // namespace qb
