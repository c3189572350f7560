/*
 * Turns a request into one modal QMessageBox, waits for the user and maps the pressed button back
 * to a MessageAnswer. The requested buttons are reduced to a first and an optional second one, and
 * the default and Escape buttons are picked from that pair.
 */
#include "ui/qt_message_boxes.h"

#include <QMessageBox>

#include "ui/qt_dialog.h"

namespace qb {

MessageAnswer QtMessageBoxes::Show(const MessageBoxRequest& request) {
  QMessageBox box(parent_.data());
  box.setObjectName(QStringLiteral("QuellboxMessageBox"));
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(Qs(request.title.empty() ? std::string(kAppTitle) : request.title));
  box.setTextFormat(Qt::PlainText);
  box.setText(Qs(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  switch (request.icon) {
    case MessageIcon::kNone:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case MessageIcon::kCritical:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::kQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case MessageIcon::kExclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::kInformation:
      box.setIcon(QMessageBox::Information);
      break;
  }
  QMessageBox::StandardButton first = QMessageBox::Ok;
  QMessageBox::StandardButton second = QMessageBox::NoButton;
  switch (request.buttons) {
    case MessageButtons::kOk:
      break;
    case MessageButtons::kOkCancel:
      second = QMessageBox::Cancel;
      break;
    case MessageButtons::kYesNo:
      first = QMessageBox::Yes;
      second = QMessageBox::No;
      break;
  }
  box.setStandardButtons(second == QMessageBox::NoButton ? QMessageBox::StandardButtons(first) : (first | second));
  // default_button counts from 0: 1 picks the second button, any other value the first. With
  // kYesNo and 1, Enter answers No; with kOk and 1 there is no second button, so OK stays the
  // default.
  box.setDefaultButton(request.default_button == 1 && second != QMessageBox::NoButton ? second : first);
  box.setEscapeButton(second != QMessageBox::NoButton ? second : first);

  // exec() runs an event loop of its own, so other code of the application can run before Show
  // returns.
  switch (static_cast<QMessageBox::StandardButton>(box.exec())) {
    case QMessageBox::Yes:
      return MessageAnswer::kYes;
    case QMessageBox::No:
      return MessageAnswer::kNo;
    case QMessageBox::Cancel:
      return MessageAnswer::kCancel;
    default:
      return MessageAnswer::kOk;
  }
}

}  // namespace qb
