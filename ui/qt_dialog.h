// What the add-in's Qt windows share: a modal QDialog that is a Form of
// the window flow, the guard that keeps exceptions inside a slot, and the
// fonts and pictures of the windows.
#pragma once

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <functional>
#include <string>

#include "context/context.h"
#include "ui/window_flow.h"

namespace qb {

/// Qt text of a UTF-8 string, and back.
QString Qs(const std::string& text);
std::string Std(const QString& text);

/// A window of the add-in: application-modal while it runs, hidden (never
/// destroyed) when it closes.  A subclass copies its logic's state into
/// its controls in Sync(); every control's action goes through Act(), so
/// the controls show the state again afterwards and no exception leaves
/// the slot.
class AddinDialog : public QDialog, public Form {
 public:
  AddinDialog(Context& ctx, QWidget* parent);

  /// Syncs, then runs the modal loop until the window is hidden.
  void RunModal() override;
  void Hide() override { hide(); }
  bool Visible() const override { return isVisible(); }

  /// Copies the logic's state into the controls.
  virtual void Sync() = 0;

 protected:
  /// Runs `action` (an operation of the logic), then Sync().  An
  /// exception is shown in a message box instead of leaving the slot.
  void Act(const std::function<void()>& action);

  Context& ctx_;
};

/// Runs `action`, showing an exception in a message box instead of
/// letting it leave; false when one was caught.
bool Guarded(MessageBoxes& boxes, const std::function<void()>& action);

/// The windows' heading font: Times New Roman where the desktop has it,
/// else its serif font.
QFont HeadingFont(int point_size);
/// The application's font in bold.
QFont BoldFont();

/// A label that shows text as plain text (never as markup: addresses and
/// log lines come from outside).
QLabel* PlainLabel(const QString& text, QWidget* parent, const char* name);

/// A bundled picture: "logo", "mascot", "log", "setup-background", and the
/// toolbar's "black-list", "white-list", "run".
QPixmap Picture(const char* name);
/// A label showing a bundled picture.
QLabel* PictureLabel(const char* picture, QWidget* parent, const char* name);

/// Sets the text of a line edit or label only when it differs, so the
/// cursor and selection of an unchanged box stay where they are.
template <typename W>
void SetTextIfChanged(W* widget, const std::string& text) {
  const QString q = Qs(text);
  if (widget->text() != q) widget->setText(q);
}

}  // namespace qb
