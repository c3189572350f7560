#include "ui/import_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qb {

ImportDialog::ImportDialog(Context& ctx, AddressImport& import, QWidget* parent)
    : AddinDialog(ctx, parent), import_(import) {
  setObjectName(QStringLiteral("frmImport"));
  setWindowTitle(QStringLiteral("Import Addresses"));

  auto* cmdGO = new QPushButton(QStringLiteral("Import"), this);
  cmdGO->setObjectName(QStringLiteral("cmdGO"));
  cmdGO->setDefault(true);
  auto* cmdCancel = new QPushButton(QStringLiteral("Close"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  Check1 = new QCheckBox(this);
  Check1->setObjectName(QStringLiteral("Check1"));
  Check1->setToolTip(QStringLiteral(
      "Select this checkbox to import all the e-mail addresses from all your Outlook Contacts into the Quellbox "
      "White List."));
  Check1->setAccessibleName(QStringLiteral("My Contacts"));
  Check2 = new QCheckBox(this);
  Check2->setObjectName(QStringLiteral("Check2"));
  Check2->setToolTip(QStringLiteral("Select this checkbox to import into the White List all the \"TO:\" addresses "
                                    "from all messages in your Sent Items folder."));
  Check2->setAccessibleName(QStringLiteral("My Sent Items"));

  auto* Label3 = PlainLabel(QStringLiteral("Import Addresses From:"), this, "Label3");
  Label3->setFont(BoldFont());
  auto* Label2 = PlainLabel(QStringLiteral("My Contacts"), this, "Label2");
  auto* Label1 = PlainLabel(QStringLiteral("My Sent Items"), this, "Label1");
  auto* Image1 = PictureLabel("logo", this, "Image1");

  auto* sources = new QGridLayout;
  sources->addWidget(Label3, 0, 0, 1, 2);
  sources->addWidget(Check1, 1, 0);
  sources->addWidget(Label2, 1, 1);
  sources->addWidget(Check2, 2, 0);
  sources->addWidget(Label1, 2, 1);
  sources->setColumnStretch(1, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(sources, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdGO);
  buttons->addWidget(cmdCancel);

  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addSpacing(12);
  page->addLayout(buttons);

  setTabOrder(cmdGO, cmdCancel);
  setTabOrder(cmdCancel, Check1);
  setTabOrder(Check1, Check2);
  setMinimumSize(QSize(300, 0));
  resize(sizeHint().expandedTo(QSize(340, 0)));

  connect(Check1, &QCheckBox::toggled, this, [this](bool on) { import_.contacts = on; });
  connect(Check2, &QCheckBox::toggled, this, [this](bool on) { import_.sent_items = on; });
  connect(cmdGO, &QPushButton::clicked, this, [this] { Act([this] { import_.Import(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { Act([this] { import_.Close(); }); });
  Sync();
}

void ImportDialog::Sync() {
  Check1->setChecked(import_.contacts);
  Check2->setChecked(import_.sent_items);
}

void ImportDialog::reject() {
  Act([this] { import_.Close(); });
}

}  // namespace qb
