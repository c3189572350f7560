// The mail host's object model on Qt, for the desktop host: the
// application, its explorer (the main window) with its command bars on
// QToolBars, its inspectors (the compose windows), and the send event.
// The namespace and the Send/Receive group are handed in; nothing here
// knows about Maildir or SMTP.
//
// Command bars.  A bar is a QToolBar in the main window's top toolbar area
// (the only area it docks in; it does not float).  The area is made of
// lines, the first at the window's edge, and a bar sits in one line, in
// the order of its place from the left.  A bar the add-in adds gets a
// line of its own below the others.  The position maps onto that place:
//
//   RowIndex  the line, counted from 0; setting it moves the bar into that
//             line (a new last line when there is no such line or it is
//             negative);
//   Left      the x of the bar's left edge in the window, in pixels;
//             setting it moves the bar behind the bars of its line that
//             start left of it;
//   Top       the y of the bar's top edge in the window, in pixels (the
//             top of its line; it does not move the bar: the line is
//             RowIndex's).
//
// A position that was set is given back as it was set until the user
// drags a toolbar and the bar ends up somewhere else; from then on the
// bar's actual place is given.  Sizes are pixels: twips become pixels at
// 15 twips a pixel where the add-in gives twips (the windows).
//
// Buttons are QToolButtons on the bar.  A picture-only button shows the
// picture of its face number: an icon of the desktop's icon theme, or the
// picture that comes with Quellbox when the theme has none (ToolbarFace).
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/linux/host_application.h"

namespace qb {

/// Runs a button's Click: the host wraps it in what it does around every
/// click (a screening run may follow).
using ClickRunner = std::function<void(const std::function<void()>& raise_click)>;

/// The desktop icon theme's name for a face number, and the name of the
/// picture of its own Quellbox shows when the theme has none
/// (ui/qt_dialog.h Picture); empty names for a face it does not know.
struct ToolbarFace {
  const char* theme_name = "";
  const char* picture = "";
};
ToolbarFace FaceOf(int face_id);
/// The face's icon; a null icon for a face number Quellbox does not know.
QIcon FaceIcon(int face_id);

class QtCommandBarButton final : public CommandBarButton {
 public:
  /// A new button at the end of `bar`.
  static std::shared_ptr<QtCommandBarButton> Add(QToolBar& bar, ClickRunner runner);

  Result<std::string> Caption() override;
  Status SetCaption(std::string_view caption) override;
  Result<std::string> Tag() override;
  Status SetTag(std::string_view tag) override;
  Status SetFaceId(int face_id) override;
  Status SetStyle(ButtonStyle style) override;
  Status SetTooltipText(std::string_view text) override;
  Status SetBeginGroup(bool begins_group) override;
  Status SetOnAction(std::string_view action) override;
  Result<bool> Enabled() override;
  Status SetEnabled(bool enabled) override;
  Event<>& Click() override { return click_; }

  /// The tool button; null once its bar is gone.
  QToolButton* widget() const { return button_.data(); }
  const std::string& tag() const { return tag_; }
  const std::string& on_action() const { return on_action_; }

 private:
  QtCommandBarButton(QToolBar& bar, ClickRunner runner);
  Status Alive() const;

  QPointer<QToolBar> bar_;
  QPointer<QToolButton> button_;
  QAction* action_ = nullptr;  // the bar's action for the button; lives as long as it
  QAction* separator_ = nullptr;
  ClickRunner runner_;
  std::string tag_;
  std::string on_action_;
  Event<> click_;
};

class QtCommandBar final : public CommandBar {
 public:
  /// A new bar in `window`, on a line of its own below the others, hidden.
  QtCommandBar(QMainWindow& window, std::string name, ClickRunner runner);
  ~QtCommandBar() override;
  QtCommandBar(const QtCommandBar&) = delete;
  QtCommandBar& operator=(const QtCommandBar&) = delete;

  Result<int> Top() override;
  Status SetTop(int top) override;
  Result<int> Left() override;
  Status SetLeft(int left) override;
  Result<int> RowIndex() override;
  Status SetRowIndex(int row_index) override;
  Status SetVisible(bool visible) override;
  /// Removes the bar and its buttons from the window; every later call
  /// fails.
  Status Delete() override;
  Result<std::shared_ptr<CommandBarButton>> FindControl(std::string_view tag) override;
  Result<std::shared_ptr<CommandBarButton>> AddButton(std::string_view parameter) override;

  const std::string& name() const { return name_; }
  bool deleted() const { return !toolbar_; }
  /// The toolbar; null once deleted.
  QToolBar* toolbar() const { return toolbar_.data(); }
  /// The first button tagged `tag`, or null.
  std::shared_ptr<QtCommandBarButton> Button(std::string_view tag) const;

  /// A toolbar of the window may have been dragged: from the moment this
  /// bar is not where it was, its actual place is given back.
  void NoteDragStart();
  void NoteDragEnd();

 private:
  Status Alive() const;
  /// Puts the bar into the line and place its position says.
  void Place();
  int ActualRow() const;

  QPointer<QMainWindow> window_;
  QPointer<QToolBar> toolbar_;
  std::string name_;
  ClickRunner runner_;
  std::vector<std::shared_ptr<QtCommandBarButton>> buttons_;
  // The position as set, while the bar is where that put it.
  std::optional<int> top_, left_, row_;
  QRect before_drag_;
};

/// The command bars of the main window.
class QtCommandBars final : public CommandBars {
 public:
  /// `runner` runs every click of the bars' buttons.
  QtCommandBars(QMainWindow& window, ClickRunner runner);
  ~QtCommandBars() override;
  QtCommandBars(const QtCommandBars&) = delete;
  QtCommandBars& operator=(const QtCommandBars&) = delete;

  /// The bar of that name that is not deleted; a failure when none.
  Result<std::shared_ptr<CommandBar>> Item(std::string_view name) override;
  /// A new bar on a line of its own below the window's other toolbars,
  /// not visible until made so.  A failure when the name is taken.
  Result<std::shared_ptr<CommandBar>> Add(std::string_view name) override;

  /// The bar of that name that is not deleted, or null.
  std::shared_ptr<QtCommandBar> Bar(std::string_view name) const;

  /// Watches `toolbar` (one of the window's own too) for drags.
  void WatchDrags(QToolBar& toolbar);

 private:
  class DragWatch;

  QPointer<QMainWindow> window_;
  ClickRunner runner_;
  std::vector<std::shared_ptr<QtCommandBar>> bars_;
  std::unique_ptr<DragWatch> drag_watch_;
};

/// The main window as the add-in sees it.
class QtExplorer final : public Explorer {
 public:
  QtExplorer(QMainWindow& window, ClickRunner runner)
      : window_(&window), bars_(std::make_shared<QtCommandBars>(window, std::move(runner))) {}

  Result<std::shared_ptr<CommandBars>> GetCommandBars() override {
    return std::shared_ptr<CommandBars>(bars_);
  }
  /// Restores the window from minimised or maximised.
  Status SetWindowState(WindowState state) override;
  Event<>& Close() override { return close_; }

  QtCommandBars& bars() { return *bars_; }

 private:
  QPointer<QMainWindow> window_;
  std::shared_ptr<QtCommandBars> bars_;
  Event<> close_;
};

/// A compose window as the add-in sees it.
class QtInspector final : public Inspector {
 public:
  Event<>& Close() override { return close_; }

 private:
  Event<> close_;
};

/// The desktop host's application.  It counts the windows that are open:
/// the explorer from Start until it closes, each inspector from its
/// opening until it closes.  A window that is closing still counts while
/// its Close event is raised.
class QtApplication final : public HostApplication {
 public:
  /// `ns` answers GetNamespace("MAPI"); `sync` is the first (only)
  /// send-and-receive group; `quit` is called when the add-in asks the
  /// host to shut down, and must return at once (the host shuts down once
  /// the add-in's call has returned).
  QtApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync, QMainWindow& window,
                ClickRunner runner, std::function<void()> quit);

  /// One while the explorer is open, none once it closed.
  Result<std::shared_ptr<Explorers>> GetExplorers() override;
  Result<std::shared_ptr<Inspectors>> GetInspectors() override;
  /// The explorer while it is open (whether or not it has the focus);
  /// null once it closed.
  Result<std::shared_ptr<Explorer>> ActiveExplorer() override;

  // What the host tells the application.

  /// The main window is open.
  void ExplorerOpened() { explorer_open_ = true; }
  /// The main window is closing: its Close is raised, then it is gone.
  void ExplorerClosing();
  bool explorer_open() const { return explorer_open_; }
  /// A compose window opened: a new inspector, raised by NewInspector.
  std::shared_ptr<QtInspector> InspectorOpened();
  /// The compose window of `inspector` is closing.
  void InspectorClosing(const std::shared_ptr<QtInspector>& inspector);

  QtExplorer& explorer() { return *explorer_; }
  int inspector_count() const;

 private:
  class OpenExplorers;
  class OpenInspectors;

  std::shared_ptr<QtExplorer> explorer_;
  std::shared_ptr<OpenExplorers> explorers_;
  std::shared_ptr<OpenInspectors> inspectors_;
  std::vector<std::shared_ptr<QtInspector>> open_inspectors_;
  bool explorer_open_ = false;
};

}  // namespace qb
