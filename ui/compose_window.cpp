/*
 * Builds a free-standing message window and passes what was typed to its host through two
 * callbacks. The Send button and Ctrl+Return both end in Send(), which hands the fields to on_send
 * and closes the window when that returns true. Cancel, Escape and a successful send all go
 * through close(), so closeEvent is the one place that reports the end through on_closing. The
 * host sets both callbacks after construction.
 */
#include "ui/compose_window.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/qt_dialog.h"

namespace qb {

ComposeWindow::ComposeWindow(const std::string& from) {
  setObjectName(QStringLiteral("frmCompose"));
  setWindowTitle(QStringLiteral("New Message - Quellbox"));
  setWindowIcon(QIcon(Picture("logo")));
  // Qt deletes the window once a close is accepted, so it must be created with new, and on_closing
  // is the host's moment to drop its pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(640, 480);
  setMinimumSize(420, 300);

  auto* from_label = PlainLabel(Qs(from), this, "lblFrom");
  to_ = new QLineEdit(this);
  to_->setObjectName(QStringLiteral("txtTo"));
  to_->setPlaceholderText(QStringLiteral("name@example.com, another@example.org"));
  cc_ = new QLineEdit(this);
  cc_->setObjectName(QStringLiteral("txtCc"));
  subject_ = new QLineEdit(this);
  subject_->setObjectName(QStringLiteral("txtSubject"));
  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("txtBody"));
  // Tab moves on to Send instead of typing a tab character, which the tab order below relies on.
  body_->setTabChangesFocus(true);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("From:"), from_label);
  fields->addRow(QStringLiteral("&To:"), to_);
  fields->addRow(QStringLiteral("&Cc:"), cc_);
  fields->addRow(QStringLiteral("&Subject:"), subject_);

  auto* buttons = new QDialogButtonBox(this);
  send_ = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::AcceptRole);
  send_->setObjectName(QStringLiteral("cmdSend"));
  send_->setIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
  send_->setToolTip(QStringLiteral("Send the message (Ctrl+Return)"));
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  connect(send_, &QPushButton::clicked, this, [this] { Send(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
  auto* send_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  connect(send_shortcut, &QShortcut::activated, this, [this] { Send(); });
  // A plain QWidget, unlike a QDialog, gives Escape no meaning of its own.
  auto* cancel_shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(cancel_shortcut, &QShortcut::activated, this, [this] { close(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(body_, 1);
  layout->addWidget(buttons);
  setTabOrder(to_, cc_);
  setTabOrder(cc_, subject_);
  setTabOrder(subject_, body_);
  setTabOrder(body_, send_);
  setTabOrder(send_, cancel_);
  to_->setFocus();
}

ComposeWindow::Fields ComposeWindow::fields() const {
  return Fields{Std(to_->text()), Std(cc_->text()), Std(subject_->text()), Std(body_->toPlainText())};
}

// Without a handler the window stays open and unchanged.
void ComposeWindow::Send() {
  if (!on_send) return;
  // Nothing is sent twice while the first send is under way.
  send_->setEnabled(false);
  const bool sent = on_send(fields());
  // Enabled again whatever the result, so a message that did not go can be sent again with its
  // text intact.
  send_->setEnabled(true);
  if (sent) close();
}

// The flag is set before the callback runs, so a close requested from within on_closing does not
// report a second time.
void ComposeWindow::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    if (on_closing) on_closing();
  }
  event->accept();
}

}  // namespace qb
