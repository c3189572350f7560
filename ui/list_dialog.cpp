/*
 * Builds the window of either sender list from the texts of its ListManager and keeps the two in
 * step. Typing and clicks go to the manager, with each operation run through Act; Sync then copies
 * the manager's labels, entries and button states back to the controls. The manager holds the
 * state, and the widgets only mirror it. The import button exists for just one of the lists, so
 * code that walks over the buttons has to allow for a null pointer.
 */
#include "ui/list_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/twips.h"

namespace qb {
namespace {

// As the toolbar sizes the window.
constexpr int kWidthTwips = 10125;
// At 15 twips to a pixel (96 dpi), 10125 by 6855 twips come to 675 by 457 pixels.
constexpr int kHeightTwips = 6855;

}  // namespace

// Auto-default is off so that a focused side button does not take over Enter from Add, which the
// constructor makes the default.
QPushButton* ListDialog::Button(const char* caption, const char* tooltip, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(QString::fromUtf8(tooltip));
  button->setAutoDefault(false);
  return button;
}

// The order matters: the controls are created first, then laid out and connected, and Sync comes
// last because it touches nearly all of them.
ListDialog::ListDialog(Context& ctx, ListManager& list, QWidget* parent) : AddinDialog(ctx, parent), list_(list) {
  const ListWindowTexts& t = list.texts;
  setObjectName(t.kind == ListKind::kBlack ? QStringLiteral("frmBlackList") : QStringLiteral("frmWhitelist"));
  setWindowTitle(QString::fromUtf8(t.caption));

  txtAdd = new QLineEdit(this);
  txtAdd->setObjectName(QStringLiteral("txtAdd"));
  txtAdd->setToolTip(QString::fromUtf8(t.add_box_tooltip));
  cmdAdd = Button("Add", t.add_tooltip, "cmdAdd");
  // Enter in the add box adds.
  cmdAdd->setDefault(true);
  lstEntries = new QListWidget(this);
  lstEntries->setObjectName(QStringLiteral("lstEntries"));
  lstEntries->setSelectionMode(QAbstractItemView::SingleSelection);
  lstEntries->setUniformItemSizes(true);
  if (t.silver_list) {
    QPalette silver = lstEntries->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    lstEntries->setPalette(silver);
  }
  cmdRemove = Button(t.remove_caption, t.remove_tooltip, "cmdRemove");
  cmdMove = Button(t.move_caption, t.move_tooltip, t.move_name);
  cmdRefresh = Button("Refresh", t.refresh_tooltip, "cmdRefresh");
  // For the black list cmdImport keeps the null from its declaration, which the layout, width, tab
  // order and connection code below test for.
  if (t.has_import) {
    cmdImport = Button("Import Addresses",
                       "Import addresses from your Outlook Contacts or from messages in your Sent Items folder.",
                       "cmdImport");
  }
  cmdNotepad = Button("Edit With Notepad", t.notepad_tooltip, "cmdNotepad");
  cmdHelp = Button("Help", "View the program documentation.", "cmdHelp");
  cmdClose = Button("Close", t.close_tooltip, "cmdClose");

  auto* lblHeading = PlainLabel(QString::fromUtf8(t.heading), this, "lblHeading");
  lblHeading->setFont(HeadingFont(18));
  lblVersion = PlainLabel(QString(), this, "lblVersion");
  auto* lblAdd = PlainLabel(QString::fromUtf8(t.add_label), this, "lblAdd");
  lblAdd->setFont(BoldFont());
  lblAdd->setBuddy(txtAdd);
  lblCount = PlainLabel(QString::fromUtf8(t.count_label_at_first), this, "lblCount");
  lblStatus = PlainLabel(QString(), this, "lblStatus");
  auto* imgLogo = PictureLabel("logo", this, "imgLogo");
  auto* imgMascot = PictureLabel("mascot", this, "imgMascot");

  auto* heading = new QHBoxLayout;
  heading->addWidget(imgLogo);
  heading->addSpacing(8);
  auto* titles = new QVBoxLayout;
  titles->addWidget(lblHeading);
  titles->addWidget(lblVersion);
  heading->addLayout(titles, 1);
  heading->addWidget(imgMascot);

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {cmdRemove, cmdMove, cmdRefresh}) side->addWidget(b);
  side->addSpacing(12);
  if (cmdImport) side->addWidget(cmdImport);
  side->addWidget(cmdNotepad);
  side->addStretch(1);
  side->addWidget(cmdHelp);
  side->addWidget(cmdClose);

  auto* body = new QGridLayout;
  body->addWidget(lblAdd, 0, 0);
  body->addWidget(txtAdd, 1, 0);
  body->addWidget(cmdAdd, 1, 1);
  body->addWidget(lblCount, 2, 0);
  body->addWidget(lstEntries, 3, 0);
  body->addLayout(side, 3, 1);
  body->setRowStretch(3, 1);
  body->setColumnStretch(0, 1);
  // The side buttons line up with the list, one width for all.
  const int side_width = cmdMove->sizeHint().width() + 24;
  for (QPushButton* b : {cmdRemove, cmdMove, cmdRefresh, cmdNotepad, cmdHelp, cmdClose, cmdImport}) {
    if (b) b->setMinimumWidth(side_width);
  }
  cmdAdd->setMinimumWidth(side_width);

  auto* page = new QVBoxLayout(this);
  page->addLayout(heading);
  page->addSpacing(4);
  page->addLayout(body, 1);
  page->addWidget(lblStatus);

  QWidget* order[] = {txtAdd,     cmdAdd,    lstEntries, cmdRemove, cmdMove,
                      cmdRefresh, cmdImport, cmdNotepad, cmdHelp,   cmdClose};
  QWidget* previous = nullptr;
  // Links each widget to the last one present. Without an import button, Refresh is followed
  // directly by Edit With Notepad instead of the chain breaking at the null.
  for (QWidget* w : order) {
    if (!w) continue;
    if (previous) setTabOrder(previous, w);
    previous = w;
  }

  setMinimumSize(QSize(520, 360));
  resize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));

  // textEdited reports the user's typing but not setText, so text that the program puts in the box
  // does not come back as input.
  connect(txtAdd, &QLineEdit::textEdited, this, [this](const QString& text) { list_.add_text = Std(text); });
  connect(cmdAdd, &QPushButton::clicked, this, [this] { Act([this] { list_.Add(); }); });
  // Covers the arrow keys as well as the mouse. The item is null when the list loses its current
  // item, and then there is nothing to select.
  connect(lstEntries, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) Act([this, item] { list_.Select(Std(item->text())); });
  });
  // Clicking the item that is already current changes nothing and emits no currentItemChanged, so
  // this selects it again. A click on another item runs Select twice, with the same result.
  connect(lstEntries, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([this, item] { list_.Select(Std(item->text())); }); });
  connect(cmdRemove, &QPushButton::clicked, this, [this] { Act([this] { list_.Delete(); }); });
  connect(cmdMove, &QPushButton::clicked, this, [this] { Act([this] { list_.Move(); }); });
  connect(cmdRefresh, &QPushButton::clicked, this, [this] { Act([this] { list_.Refresh(); }); });
  if (cmdImport) connect(cmdImport, &QPushButton::clicked, this, [this] { Act([this] { list_.Import(); }); });
  connect(cmdNotepad, &QPushButton::clicked, this, [this] { Act([this] { list_.EditWithNotepad(); }); });
  connect(cmdHelp, &QPushButton::clicked, this, [this] { Act([this] { list_.Help(); }); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { Act([this] { list_.Close(); }); });

  Sync();
}

void ListDialog::Sync() {
  // The list is refilled only after a load, so the selection and scroll position survive every
  // other Sync. The shown generation starts at -1 and the manager's at 0, so the first Sync always
  // fills the list.
  if (shown_generation_ != list_.entries_generation) {
    shown_generation_ = list_.entries_generation;
    // Refilling can change the current item; unblocked, that would call Select although the user
    // chose nothing.
    const QSignalBlocker quiet(lstEntries);
    lstEntries->clear();
    for (const std::string& entry : list_.SortedEntries()) lstEntries->addItem(Qs(entry));
    // Matches the manager, whose selection a load has emptied.
    lstEntries->setCurrentItem(nullptr);
  }
  SetTextIfChanged(txtAdd, list_.add_text);
  lblCount->setText(Qs(list_.count_label));
  lblStatus->setText(Qs(list_.status));
  lblVersion->setText(Qs(list_.version_label));
  cmdRemove->setEnabled(list_.entry_buttons_enabled);
  cmdMove->setEnabled(list_.entry_buttons_enabled);
  // A request is served once: left set, it would pull the focus back to the add box on each later
  // Sync.
  if (list_.focus_add_box) {
    list_.focus_add_box = false;
    txtAdd->setFocus(Qt::OtherFocusReason);
  }
}

// The base class's reject is not called; hiding the window is left to the manager's Close, which
// also brings back the calling window.
void ListDialog::reject() {
  Act([this] { list_.Close(); });
}

}  // namespace qb
