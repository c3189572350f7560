// Message boxes of the desktop host: a QMessageBox with the request's
// text (always plain text), title, icon, buttons and default button.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

namespace qb {

class QtMessageBoxes final : public MessageBoxes {
 public:
  /// Boxes are modal over the whole application, centred on `parent`
  /// (the main window) when there is one.
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}

  /// Escape answers OK, Cancel or No.
  MessageAnswer Show(const MessageBoxRequest& box) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace qb
