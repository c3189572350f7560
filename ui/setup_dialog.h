// frmSetup: the mail account setup window.
#pragma once

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "settings/account_setup.h"
#include "ui/qt_dialog.h"

namespace qb {

class SetupDialog final : public AddinDialog {
 public:
  /// Creates the window and fills it (AccountSetup::Create).
  SetupDialog(Context& ctx, AccountSetup& setup, QWidget* parent = nullptr);

  void Sync() override;

  /// The introduction in lblIntroduction: two paragraphs, CR LF line ends.
  static const char* const kIntroduction;
  /// The server box's tooltip: where the user's own SMTP account is set instead.
  static const char* const kServerHelp;

 protected:
  /// Escape and the window's close button act as Cancel, and do nothing
  /// while Cancel is hidden.
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The boxes, the check box, the buttons and the version label, in tab
  /// order.
  void CreateControls();
  /// The heading, the introduction, the captioned fields and the buttons.
  void LayOut();
  /// The address, user name, display name and server boxes with their
  /// captions and hints.
  QGridLayout* FieldGrid();
  /// Copies each control's changes into the logic.
  void ConnectControls();

  AccountSetup& setup_;
  QLineEdit* txtMailboxSMTP;
  QLineEdit* txtMailboxUserName;
  QLineEdit* txtMailboxDisplayName;
  QLineEdit* txtSMTPServer;
  QCheckBox* chkQSA;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;
  QLabel* lblVersion;
};

}  // namespace qb
