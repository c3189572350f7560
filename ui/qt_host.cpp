/*
 * Puts the add-in's command bars, buttons and application objects onto Qt widgets. The bars
 * remember the row and left position asked for, and Place turns these into a new layout of the
 * window's whole top toolbar area. A click travels from the tool button through the optional
 * runner to the event the add-in listens to. Operations on bars and buttons ask Alive() first and
 * return a failure once the widget is gone. When the user drags a toolbar, the remembered
 * positions of bars that moved are dropped and the real ones are reported.
 */
#include "ui/qt_host.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <algorithm>
#include <map>

#include "addin/command_bars.h"
#include "ui/qt_dialog.h"

namespace qb {
namespace {

using Lines = std::vector<std::vector<QToolBar*>>;

/// The lines of the window's top toolbar area, from the window's edge, each
/// with its shown toolbars from the left; `leave_out` is not among them.
Lines TopLines(QMainWindow& window, const QToolBar* leave_out) {
  // Applies pending layout changes first; otherwise the positions read below could be out of date.
  window.layout()->activate();
  // Toolbars with the same top edge form one line, and the map orders the lines downwards. Tops of
  // 0, 0 and 30 give two lines, the first with two toolbars.
  std::map<int, std::vector<QToolBar*>> by_top;
  for (QToolBar* bar : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
    // isHidden() asks whether the toolbar itself was hidden, so toolbars still count while the
    // whole window is not on screen.
    if (bar == leave_out || bar->isHidden() || window.toolBarArea(bar) != Qt::TopToolBarArea) continue;
    by_top[bar->geometry().top()].push_back(bar);
  }
  Lines lines;
  for (auto& [top, line] : by_top) {
    std::sort(line.begin(), line.end(), [](const QToolBar* a, const QToolBar* b) {
      return a->geometry().left() < b->geometry().left();
    });
    lines.push_back(std::move(line));
  }
  return lines;
}

/// Lays the top area out as `lines` say.  Each toolbar keeps whether it
/// is shown (taking a toolbar out of the window hides it).
void LayOut(QMainWindow& window, const Lines& lines) {
  std::vector<std::pair<QToolBar*, bool>> shown;
  for (const auto& line : lines) {
    for (QToolBar* bar : line) {
      // The state is noted before removeToolBar, which would change it.
      shown.emplace_back(bar, !bar->isHidden());
      window.removeToolBar(bar);
    }
  }
  // The listed toolbars are all out by now, and addToolBar appends, so they come back in the order
  // of `lines`. A break goes before every line but the first: three lines need two.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) window.addToolBarBreak(Qt::TopToolBarArea);
    for (QToolBar* bar : lines[i]) window.addToolBar(Qt::TopToolBarArea, bar);
  }
  for (auto& [bar, visible] : shown) bar->setVisible(visible);
  window.layout()->activate();
}

constexpr const char* kButtonGone = "The toolbar button was removed";

}  // namespace

// ---------------------------------------------------------------- faces

ToolbarFace FaceOf(int face_id) {
  // Pairs a name from the desktop's icon theme with the bundled picture that FaceIcon falls back
  // on when the theme lacks it.
  switch (face_id) {
    case kFaceBlackList:
      return {"mail-mark-junk", "black-list"};
    case kFaceWhiteList:
      return {"mail-mark-not-junk", "white-list"};
    case kFaceLog:
      return {"text-x-generic", "log"};
    case kFaceRun:
      return {"system-run", "run"};
    default:
      return {};
  }
}

QIcon FaceIcon(int face_id) {
  const ToolbarFace face = FaceOf(face_id);
  // Reads the first character, so an unknown face has to carry an empty name and not a null
  // pointer. It yields an empty icon.
  if (*face.theme_name == '\0') return {};
  return QIcon::fromTheme(QString::fromLatin1(face.theme_name), QIcon(Picture(face.picture)));
}

// ---------------------------------------------------------------- buttons

QtCommandBarButton::QtCommandBarButton(QToolBar& bar, ClickRunner runner)
    : bar_(&bar), runner_(std::move(runner)) {}

// The click handler needs a weak reference to the button, which can be had only once a shared_ptr
// owns it; so the widget is made and connected here and not in the constructor.
std::shared_ptr<QtCommandBarButton> QtCommandBarButton::Add(QToolBar& bar, ClickRunner runner) {
  std::shared_ptr<QtCommandBarButton> button(new QtCommandBarButton(bar, std::move(runner)));
  auto* tool = new QToolButton(&bar);
  tool->setAutoRaise(true);
  tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->button_ = tool;
  // The action stands for the widget inside the toolbar; SetBeginGroup needs it to put a separator
  // in front.
  button->action_ = bar.addWidget(tool);
  // A strong reference in the connection would keep the button object alive as long as its widget.
  std::weak_ptr<QtCommandBarButton> weak = button;
  QObject::connect(tool, &QToolButton::clicked, tool, [weak] {
    // Holds the button for the whole click, so a handler that deletes the bar does not destroy it
    // midway.
    auto self = weak.lock();
    if (!self) return;
    // The add-in hands back what it did not handle; the host shows nothing.
    const auto raise = [&self] { self->click_.Raise().Ignore(); };
    // `raise` refers to the local `self`, so a runner has to call it before returning and must not
    // keep it for later.
    if (self->runner_) {
      self->runner_(raise);
    } else {
      raise();
    }
  });
  return button;
}

Status QtCommandBarButton::Alive() const {
  if (!button_) return Fail(kButtonGone);
  return {};
}

// Undoes the doubling of SetCaption, so the caller reads back what it set: "R&D" is held as "R&&D"
// and returned as "R&D".
Result<std::string> QtCommandBarButton::Caption() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // "&&" shows one ampersand; see SetCaption.
  return Std(button_->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
}

Status QtCommandBarButton::SetCaption(std::string_view caption) {
  if (Status s = Alive(); !s.ok()) return s;
  // A caption is shown as it is: an ampersand marks no shortcut.
  button_->setText(Qs(std::string(caption)).replace(QLatin1Char('&'), QStringLiteral("&&")));
  // A screening run that follows keeps the event loop from painting.
  if (button_->isVisible()) button_->repaint();
  return {};
}

Result<std::string> QtCommandBarButton::Tag() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  return tag_;
}

Status QtCommandBarButton::SetTag(std::string_view tag) {
  if (Status s = Alive(); !s.ok()) return s;
  // Bar lookups compare this copy; the widget's object name merely follows it.
  tag_ = std::string(tag);
  button_->setObjectName(Qs(tag_));
  return {};
}

Status QtCommandBarButton::SetFaceId(int face_id) {
  if (Status s = Alive(); !s.ok()) return s;
  button_->setIcon(FaceIcon(face_id));
  return {};
}

Status QtCommandBarButton::SetStyle(ButtonStyle style) {
  if (Status s = Alive(); !s.ok()) return s;
  // A value outside the two cases drops out of the switch to the failure below. Until the first
  // call the button shows text beside its icon, as Add left it.
  switch (style) {
    case ButtonStyle::kPictureOnly:
      button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
      return {};
    case ButtonStyle::kTextOnly:
      button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
      return {};
  }
  return Fail("Unknown button style " + std::to_string(static_cast<int>(style)));
}

Status QtCommandBarButton::SetTooltipText(std::string_view text) {
  if (Status s = Alive(); !s.ok()) return s;
  button_->setToolTip(Qs(std::string(text)));
  return {};
}

Status QtCommandBarButton::SetBeginGroup(bool begins_group) {
  if (Status s = Alive(); !s.ok()) return s;
  if (!bar_) return Fail(kButtonGone);
  // Does nothing when the state is already as asked, so two calls with true still give one
  // separator.
  if (begins_group && !separator_) separator_ = bar_->insertSeparator(action_);
  if (!begins_group && separator_) {
    bar_->removeAction(separator_);
    // removeAction() only takes the separator off the toolbar; it does not delete it.
    delete separator_;
    separator_ = nullptr;
  }
  return {};
}

Status QtCommandBarButton::SetOnAction(std::string_view action) {
  if (Status s = Alive(); !s.ok()) return s;
  // Only stored: a click raises the event whatever text is set here.
  on_action_ = std::string(action);
  return {};
}

Result<bool> QtCommandBarButton::Enabled() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  return button_->isEnabled();
}

Status QtCommandBarButton::SetEnabled(bool enabled) {
  if (Status s = Alive(); !s.ok()) return s;
  button_->setEnabled(enabled);
  // Drawn at once, as with the caption, because work that follows may hold up the event loop.
  if (button_->isVisible()) button_->repaint();
  return {};
}

// ---------------------------------------------------------------- bars

QtCommandBar::QtCommandBar(QMainWindow& window, std::string name, ClickRunner runner)
    : window_(&window), name_(std::move(name)), runner_(std::move(runner)) {
  auto* toolbar = new QToolBar(Qs(name_), &window);
  toolbar->setObjectName(Qs(name_));
  toolbar->setAllowedAreas(Qt::TopToolBarArea);
  toolbar->setFloatable(false);
  toolbar->hide();  // until the add-in makes it visible
  // The break gives the new bar a line of its own until a row or left position is set.
  window.addToolBarBreak(Qt::TopToolBarArea);
  window.addToolBar(Qt::TopToolBarArea, toolbar);
  toolbar_ = toolbar;
}

QtCommandBar::~QtCommandBar() {
  // The pointer is null after Delete, which has then already arranged the deletion.
  if (toolbar_) toolbar_->deleteLater();
}

Status QtCommandBar::Alive() const {
  if (!toolbar_ || !window_) return Fail("The command bar " + name_ + " was deleted");
  return {};
}

Result<int> QtCommandBar::Top() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // A position that was set is returned unchanged, even if the layout put the bar elsewhere.
  if (top_) return *top_;
  return toolbar_->geometry().top();
}

Status QtCommandBar::SetTop(int top) {
  if (Status s = Alive(); !s.ok()) return s;
  // Only remembered: the vertical place follows from the row, so nothing is laid out again.
  top_ = top;
  return {};
}

Result<int> QtCommandBar::Left() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  if (left_) return *left_;
  return toolbar_->geometry().left();
}

Status QtCommandBar::SetLeft(int left) {
  if (Status s = Alive(); !s.ok()) return s;
  // Must be stored before Place, which reads it.
  left_ = left;
  Place();
  return {};
}

Result<int> QtCommandBar::RowIndex() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  if (row_) return *row_;
  return ActualRow();
}

Status QtCommandBar::SetRowIndex(int row_index) {
  if (Status s = Alive(); !s.ok()) return s;
  row_ = row_index;
  Place();
  return {};
}

int QtCommandBar::ActualRow() const {
  // Nothing is left out here, so the bar is found among the lines, provided it is shown.
  const Lines lines = TopLines(*window_, nullptr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (std::find(lines[i].begin(), lines[i].end(), toolbar_.data()) != lines[i].end())
      return static_cast<int>(i);
  }
  return static_cast<int>(lines.size());  // hidden: where a line of its own would go
}

void QtCommandBar::Place() {
  // The bar itself is left out, so the row counts the lines the other toolbars form without it.
  Lines lines = TopLines(*window_, toolbar_.data());
  const int row = row_.value_or(ActualRow());
  // A row outside the existing lines means a new line at the end. With two lines, row 1 joins the
  // second, while 2, 7 or -1 opens a third.
  const std::size_t index =
      row >= 0 && static_cast<std::size_t>(row) < lines.size() ? static_cast<std::size_t>(row) : lines.size();
  if (index == lines.size()) lines.emplace_back();
  auto& line = lines[index];
  const int left = left_.value_or(toolbar_->geometry().left());
  // The bar goes before the first toolbar starting at or right of the wanted position. With others
  // at 0 and 200, a left of 150 puts it between them and 300 puts it last.
  const auto before = std::find_if(
      line.begin(), line.end(), [left](const QToolBar* other) { return other->geometry().left() >= left; });
  line.insert(before, toolbar_.data());
  // Each toolbar keeps its visibility in this, so a bar can be placed while it is still hidden.
  LayOut(*window_, lines);
}

Status QtCommandBar::SetVisible(bool visible) {
  if (Status s = Alive(); !s.ok()) return s;
  toolbar_->setVisible(visible);
  return {};
}

Status QtCommandBar::Delete() {
  if (Status s = Alive(); !s.ok()) return s;
  // Drops the bar's own references; a button the add-in still holds lives on as an object.
  buttons_.clear();
  window_->removeToolBar(toolbar_);
  // Later, not now: the call may come from one of its own buttons.
  toolbar_->setParent(nullptr);
  // Without a parent it is no longer among the window's children that TopLines searches, though
  // the object lives until the event loop deletes it.
  toolbar_->deleteLater();
  // From here Alive() fails, so a second Delete returns a failure.
  toolbar_ = nullptr;
  return {};
}

std::shared_ptr<QtCommandBarButton> QtCommandBar::Button(std::string_view tag) const {
  for (const auto& button : buttons_) {
    // Buttons whose widget is gone are passed over, and the first match wins.
    if (button->widget() && button->tag() == tag) return button;
  }
  return nullptr;
}

Result<std::shared_ptr<CommandBarButton>> QtCommandBar::FindControl(std::string_view tag) {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // A tag that is not found gives a success holding a null pointer; a failure means the bar itself
  // was deleted.
  return std::shared_ptr<CommandBarButton>(Button(tag));
}

Result<std::shared_ptr<CommandBarButton>> QtCommandBar::AddButton(std::string_view) {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // The argument is not used, so a new button can be found by tag only after SetTag.
  buttons_.push_back(QtCommandBarButton::Add(*toolbar_, runner_));
  return std::shared_ptr<CommandBarButton>(buttons_.back());
}

void QtCommandBar::NoteDragStart() {
  if (toolbar_) before_drag_ = toolbar_->geometry();
}

void QtCommandBar::NoteDragEnd() {
  // A plain click leaves the geometry as it was and the set positions stay; only a bar that really
  // moved gives them up.
  if (toolbar_ && toolbar_->geometry() != before_drag_) {
    top_.reset();
    left_.reset();
    row_.reset();
  }
}

// Notes the start and end of a drag of any watched toolbar (the drag
// handle belongs to the toolbar itself, its buttons are children).  The
// end is looked at once the window has laid the toolbars out again.
class QtCommandBars::DragWatch final : public QObject {
 public:
  explicit DragWatch(QtCommandBars& bars) : bars_(bars) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      // All bars are noted and not just the one pressed, since dragging one toolbar can shift
      // others.
      for (const auto& bar : bars_.bars_) bar->NoteDragStart();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // Waits for the event loop to come round. With `this` as context the call is dropped if the
      // watch is destroyed first.
      QTimer::singleShot(0, this, [this] {
        for (const auto& bar : bars_.bars_) bar->NoteDragEnd();
      });
    }
    // The base class does not consume the event, so the toolbar still gets it and the drag works
    // as usual.
    return QObject::eventFilter(watched, event);
  }

 private:
  QtCommandBars& bars_;
};

QtCommandBars::QtCommandBars(QMainWindow& window, ClickRunner runner)
    : window_(&window), runner_(std::move(runner)), drag_watch_(std::make_unique<DragWatch>(*this)) {}

// Defined here because destroying the unique_ptr needs the full DragWatch class, which only this
// file has.
QtCommandBars::~QtCommandBars() = default;

// Add calls this for its own bars; another toolbar must be passed in for its drags to be noticed.
void QtCommandBars::WatchDrags(QToolBar& toolbar) { toolbar.installEventFilter(drag_watch_.get()); }

std::shared_ptr<QtCommandBar> QtCommandBars::Bar(std::string_view name) const {
  for (const auto& bar : bars_) {
    // Deleted bars stay in the vector but are skipped, so their name can be used again.
    if (bar->name() == name && !bar->deleted()) return bar;
  }
  return nullptr;
}

Result<std::shared_ptr<CommandBar>> QtCommandBars::Item(std::string_view name) {
  if (auto bar = Bar(name)) return std::shared_ptr<CommandBar>(bar);
  return Fail("There is no command bar named " + std::string(name));
}

Result<std::shared_ptr<CommandBar>> QtCommandBars::Add(std::string_view name) {
  if (!window_) return Fail("The main window is gone");
  if (Bar(name)) return Fail("A command bar named " + std::string(name) + " exists already");
  bars_.push_back(std::make_shared<QtCommandBar>(*window_, std::string(name), runner_));
  WatchDrags(*bars_.back()->toolbar());
  return std::shared_ptr<CommandBar>(bars_.back());
}

// ---------------------------------------------------------------- windows

Status QtExplorer::SetWindowState(WindowState state) {
  if (!window_) return Fail("The main window is gone");
  // The window is touched only when it is minimized or maximized; any other request succeeds
  // without effect.
  if (state == WindowState::kNormal && (window_->isMinimized() || window_->isMaximized()))
    window_->showNormal();
  return {};
}

class QtApplication::OpenExplorers final : public Explorers {
 public:
  // Keeps just a reference, so the application has to outlive this object. The constructor of
  // QtApplication may pass *this early because nothing is called on it there.
  explicit OpenExplorers(const QtApplication& app) : app_(app) {}
  Result<int> Count() override { return app_.explorer_open() ? 1 : 0; }

 private:
  const QtApplication& app_;
};

class QtApplication::OpenInspectors final : public Inspectors {
 public:
  explicit OpenInspectors(const QtApplication& app) : app_(app) {}
  Result<int> Count() override { return app_.inspector_count(); }
  Event<std::shared_ptr<Inspector>>& NewInspector() override { return new_inspector_; }

 private:
  const QtApplication& app_;
  Event<std::shared_ptr<Inspector>> new_inspector_;
};

QtApplication::QtApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync,
                             QMainWindow& window, ClickRunner runner, std::function<void()> quit)
    : HostApplication(std::move(ns), std::move(sync), std::move(quit)),
      explorer_(std::make_shared<QtExplorer>(window, std::move(runner))),
      explorers_(std::make_shared<OpenExplorers>(*this)),
      inspectors_(std::make_shared<OpenInspectors>(*this)) {}

Result<std::shared_ptr<Explorers>> QtApplication::GetExplorers() {
  return std::shared_ptr<Explorers>(explorers_);
}

Result<std::shared_ptr<Inspectors>> QtApplication::GetInspectors() {
  return std::shared_ptr<Inspectors>(inspectors_);
}

Result<std::shared_ptr<Explorer>> QtApplication::ActiveExplorer() {
  // A closed window is a success with a null pointer and not a failure, so callers need to test
  // both.
  if (!explorer_open_) return std::shared_ptr<Explorer>();
  return std::shared_ptr<Explorer>(explorer_);
}

void QtApplication::ExplorerClosing() {
  if (!explorer_open_) return;
  // Raised while the explorer still counts as open, so handlers can use it. The check above keeps
  // a second call from raising it again.
  explorer_->Close().Raise().Ignore();
  explorer_open_ = false;
}

std::shared_ptr<QtInspector> QtApplication::InspectorOpened() {
  auto inspector = std::make_shared<QtInspector>();
  // Added before the event goes out, so a handler that asks for the count finds the new inspector
  // included.
  open_inspectors_.push_back(inspector);
  inspectors_->NewInspector().Raise(inspector).Ignore();
  return inspector;
}

void QtApplication::InspectorClosing(const std::shared_ptr<QtInspector>& inspector) {
  const auto open = std::find(open_inspectors_.begin(), open_inspectors_.end(), inspector);
  // One that is unknown or already closed is ignored, so its Close event is not raised again.
  if (open == open_inspectors_.end()) return;
  inspector->Close().Raise().Ignore();
  // Searched for again because a handler may have opened another inspector, and a growing vector
  // makes the earlier iterator invalid.
  open_inspectors_.erase(std::find(open_inspectors_.begin(), open_inspectors_.end(), inspector));
}

int QtApplication::inspector_count() const { return static_cast<int>(open_inspectors_.size()); }

}  // namespace qb
