// frmLog: the activity log viewer.
#pragma once

#include <QListWidget>
#include <QPushButton>

#include "ui/log_viewer.h"
#include "ui/qt_dialog.h"

namespace qb {

class LogDialog final : public AddinDialog {
 public:
  LogDialog(Context& ctx, LogViewer& log, QWidget* parent = nullptr);

  void Sync() override;

 protected:
  /// Escape and the window's close button act as Close.
  void reject() override;

 private:
  QPushButton* Button(const char* caption, const char* tooltip, const char* name);

  LogViewer& log_;
  int shown_generation_ = -1;
  QListWidget* lstEntries;
  QPushButton* cmdAddToWhiteList;
  QPushButton* cmdAddToBlackList;
  QPushButton* cmdReleaseSender;
  QLabel* lblDate;
  QLabel* lblVersion;
};

}  // namespace qb
