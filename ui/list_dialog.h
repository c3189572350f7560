// frmBlackList and frmWhitelist: the sender list managers.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/list_manager.h"
#include "ui/qt_dialog.h"

namespace qb {

class ListDialog final : public AddinDialog {
 public:
  ListDialog(Context& ctx, ListManager& list, QWidget* parent = nullptr);

  void Sync() override;

 protected:
  /// Escape and the window's close button act as Close.
  void reject() override;

 private:
  QPushButton* Button(const char* caption, const char* tooltip, const char* name);

  ListManager& list_;
  int shown_generation_ = -1;
  QLineEdit* txtAdd;
  QPushButton* cmdAdd;
  QListWidget* lstEntries;
  QPushButton* cmdRemove;
  QPushButton* cmdMove;
  QPushButton* cmdRefresh;
  QPushButton* cmdImport = nullptr;
  QPushButton* cmdNotepad;
  QPushButton* cmdHelp;
  QPushButton* cmdClose;
  QLabel* lblCount;
  QLabel* lblStatus;
  QLabel* lblVersion;
};

}  // namespace qb
