// frmImport: the address import window.
#pragma once

#include <QCheckBox>
#include <QPushButton>

#include "ui/address_import.h"
#include "ui/qt_dialog.h"

namespace qb {

class ImportDialog final : public AddinDialog {
 public:
  ImportDialog(Context& ctx, AddressImport& import, QWidget* parent = nullptr);

  void Sync() override;

 protected:
  /// Escape and the window's close button act as Close.
  void reject() override;

 private:
  AddressImport& import_;
  QCheckBox* chkContacts;
  QCheckBox* chkSentItems;
};

}  // namespace qb
