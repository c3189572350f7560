/*
 * Builds the address import window and ties it to an AddressImport, which holds the two choices
 * and does the work. A toggled checkbox writes its choice straight into that object, while the
 * buttons run its operations through Act. Sync carries the state the other way, from the object to
 * the checkboxes.
 */
#include "ui/import_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qb {

// The dialog keeps only a reference to the import object, which must therefore outlive it. The
// widgets are children of the dialog, and Qt deletes them with it.
ImportDialog::ImportDialog(Context& ctx, AddressImport& import, QWidget* parent)
    : AddinDialog(ctx, parent), import_(import) {
  setObjectName(QStringLiteral("frmImport"));
  setWindowTitle(QStringLiteral("Import Addresses"));

  auto* cmdGO = new QPushButton(QStringLiteral("Import"), this);
  cmdGO->setObjectName(QStringLiteral("cmdGO"));
  cmdGO->setDefault(true);
  auto* cmdCancel = new QPushButton(QStringLiteral("Close"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  // Without this, tabbing to Close would make it the default button and Enter would no longer
  // import.
  cmdCancel->setAutoDefault(false);
  chkContacts = new QCheckBox(this);
  chkContacts->setObjectName(QStringLiteral("chkContacts"));
  chkContacts->setToolTip(
      QStringLiteral("Select this checkbox to import all the e-mail addresses from all your Outlook Contacts "
                     "into the Quellbox "
                     "White List."));
  // The checkbox has no caption, its text being a separate label, so assistive tools need this
  // name.
  chkContacts->setAccessibleName(QStringLiteral("My Contacts"));
  chkSentItems = new QCheckBox(this);
  chkSentItems->setObjectName(QStringLiteral("chkSentItems"));
  chkSentItems->setToolTip(
      QStringLiteral("Select this checkbox to import into the White List all the \"TO:\" addresses "
                     "from all messages in your Sent Items folder."));
  chkSentItems->setAccessibleName(QStringLiteral("My Sent Items"));

  auto* lblSources = PlainLabel(QStringLiteral("Import Addresses From:"), this, "lblSources");
  lblSources->setFont(BoldFont());
  auto* lblContacts = PlainLabel(QStringLiteral("My Contacts"), this, "lblContacts");
  auto* lblSentItems = PlainLabel(QStringLiteral("My Sent Items"), this, "lblSentItems");
  auto* imgLogo = PictureLabel("logo", this, "imgLogo");

  auto* sources = new QGridLayout;
  sources->addWidget(lblSources, 0, 0, 1, 2);
  sources->addWidget(chkContacts, 1, 0);
  sources->addWidget(lblContacts, 1, 1);
  sources->addWidget(chkSentItems, 2, 0);
  sources->addWidget(lblSentItems, 2, 1);
  sources->setColumnStretch(1, 1);

  auto* top = new QHBoxLayout;
  top->addWidget(imgLogo, 0, Qt::AlignTop);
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
  setTabOrder(cmdCancel, chkContacts);
  setTabOrder(chkContacts, chkSentItems);
  setMinimumSize(QSize(300, 0));
  // The width is at least 340: a hint of 310 gives 340, one of 400 stays 400. The height is the
  // hint's.
  resize(sizeHint().expandedTo(QSize(340, 0)));

  connect(chkContacts, &QCheckBox::toggled, this, [this](bool on) { import_.contacts = on; });
  connect(chkSentItems, &QCheckBox::toggled, this, [this](bool on) { import_.sent_items = on; });
  connect(cmdGO, &QPushButton::clicked, this, [this] { Act([this] { import_.Import(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { Act([this] { import_.Close(); }); });
  // Runs last, since it needs both checkboxes to exist.
  Sync();
}

// A changed checkbox emits toggled here too, but the handler only stores the value just read, so
// no loop arises.
void ImportDialog::Sync() {
  chkContacts->setChecked(import_.contacts);
  chkSentItems->setChecked(import_.sent_items);
}

void ImportDialog::reject() {
  Act([this] { import_.Close(); });
}

}  // namespace qb
