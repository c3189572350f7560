// frmHelp: the user guide in a text browser.
#pragma once

#include <QTextBrowser>

#include "ui/help_guide.h"
#include "ui/qt_dialog.h"

namespace qb {

class HelpDialog final : public AddinDialog {
 public:
  HelpDialog(Context& ctx, HelpGuide& help, QWidget* parent = nullptr);

  void Sync() override;

 protected:
  /// Escape and the window's close button act as Close.
  void reject() override;

 private:
  HelpGuide& help_;
  int shown_navigations_ = -1;
  QTextBrowser* brwGuide;
  QLabel* lblVersion;
};

}  // namespace qb
