/*
 * Builds the activity log window and connects it to a LogViewer, which holds the lines, the labels
 * and the chosen entry. Each button and each selection calls one operation of the viewer through
 * Act. Sync brings the results back, refilling the list only when the viewer's entries have a new
 * generation. The dialog itself decides nothing about days, lists or mail.
 */
#include "ui/log_dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/twips.h"

namespace qb {
namespace {

// As the toolbar sizes the window.
constexpr int kWidthTwips = 10695;
// At 15 twips to a pixel (96 dpi), 10695 by 6855 twips come to 713 by 457 pixels, above the
// minimum size set in the constructor.
constexpr int kHeightTwips = 6855;

// Where the vendor is found on the web, in the tooltip of the bottom label.
constexpr const char* kVendorSite = "Quellbox E-Mail Service on the web: https://quellbox.example/";

}  // namespace

// Auto-default is off and no button of this window is made the default, so Enter in the list of
// lines cannot set off a button such as Clear Log.
QPushButton* LogDialog::Button(const char* caption, const char* tooltip, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(QString::fromUtf8(tooltip));
  button->setAutoDefault(false);
  return button;
}

// The viewer is held by reference and must outlive the dialog. Widgets that Sync updates are kept
// as members; the others are local pointers, owned by the dialog as their Qt parent.
LogDialog::LogDialog(Context& ctx, LogViewer& log, QWidget* parent) : AddinDialog(ctx, parent), log_(log) {
  setObjectName(QStringLiteral("frmLog"));
  setWindowTitle(QStringLiteral("Quellbox"));

  auto* cmdHelp = Button("Help", "Displays the program documentation", "cmdHelp");
  auto* cmdPreviousDay = Button("<-- Previous Day ", "Show the previous day's log.", "cmdPreviousDay");
  auto* cmdNextDay = Button("Next Day -->", "Show the next day's log.", "cmdNextDay");
  auto* cmdClear = Button("Clear Log", "Permanently DELETES all activity in this log.", "cmdClear");
  auto* cmdRefresh = Button("Refresh List ", "Refresh the log to see the most current activity.", "cmdRefresh");
  // This button and the next two act on the selected line, so they are members: Sync enables and
  // disables them together.
  cmdAddToWhiteList =
      Button("Add To White List", "Adds an e-mail address from the log to the White List.", "cmdAddToWhiteList");
  cmdAddToBlackList =
      Button("Add To Black List", "Adds an e-mail address from the log to the Black List.", "cmdAddToBlackList");
  cmdReleaseSender =
      Button("Release Sender",
             "White-lists the sender of the selected line and moves its held and deleted mail back "
             "to the Inbox.",
             "cmdReleaseSender");
  auto* cmdEditWhiteList = Button("View White List", "Opens the White List.", "cmdEditWhiteList");
  auto* cmdEditBlackList = Button("View Black List", "Open the Black List.", "cmdEditBlackList");
  lstEntries = new QListWidget(this);
  lstEntries->setObjectName(QStringLiteral("lstEntries"));
  lstEntries->setSelectionMode(QAbstractItemView::SingleSelection);
  // Uniform sizes let the view measure one row for all, which keeps a long log quick to lay out.
  // It holds only while every row has the same height.
  lstEntries->setUniformItemSizes(true);
  // Log lines line up in columns.
  lstEntries->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* cmdClose = Button("Close", "Close the log and return to Outlook.", "cmdClose");

  auto* lblHeading = PlainLabel(QStringLiteral("Activity Log"), this, "lblHeading");
  lblHeading->setFont(HeadingFont(18));
  lblDate = PlainLabel(QString(), this, "lblDate");
  lblDate->setFont(BoldFont());
  lblVersion = PlainLabel(QString(), this, "lblVersion");
  auto* imgLogo = PictureLabel("logo", this, "imgLogo");
  auto* imgLog = PictureLabel("log", this, "imgLog");
  auto* lblVendorSite = PlainLabel(QString(), this, "lblVendorSite");
  // The label has no text of its own; the address appears only as its tooltip.
  lblVendorSite->setToolTip(QString::fromUtf8(kVendorSite));

  auto* heading = new QHBoxLayout;
  heading->addWidget(imgLogo);
  heading->addSpacing(8);
  auto* titles = new QVBoxLayout;
  titles->addWidget(lblHeading);
  titles->addWidget(lblVersion);
  heading->addLayout(titles);
  heading->addStretch(1);
  heading->addWidget(lblDate);
  heading->addSpacing(12);
  heading->addWidget(imgLog);

  auto* days = new QHBoxLayout;
  days->addWidget(cmdHelp);
  days->addStretch(1);
  for (QPushButton* b : {cmdPreviousDay, cmdNextDay, cmdRefresh}) days->addWidget(b);
  days->addSpacing(16);
  days->addWidget(cmdClear);

  auto* lists = new QHBoxLayout;
  for (QPushButton* b : {cmdAddToWhiteList, cmdAddToBlackList, cmdReleaseSender}) lists->addWidget(b);
  lists->addSpacing(16);
  for (QPushButton* b : {cmdEditWhiteList, cmdEditBlackList}) lists->addWidget(b);
  lists->addStretch(1);
  lists->addWidget(cmdClose);

  auto* page = new QVBoxLayout(this);
  page->addLayout(heading);
  page->addLayout(days);
  // The stretch of 1 gives the extra height to the log lines when the window grows.
  page->addWidget(lstEntries, 1);
  page->addLayout(lists);
  page->addWidget(lblVendorSite);

  // The tab order is set apart from the layout: Clear Log comes before Refresh List here, though
  // it stands after it on screen. A new button has to be added in both places.
  QWidget* order[] = {cmdHelp,          cmdPreviousDay,    cmdNextDay,        cmdClear,
                      cmdRefresh,       cmdAddToWhiteList, cmdAddToBlackList, cmdReleaseSender,
                      cmdEditWhiteList, cmdEditBlackList,  lstEntries,        cmdClose};
  // Starts at 1 because each step links a widget to the one before it: twelve widgets give eleven
  // links. None of them is optional, so no null test is needed.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  setMinimumSize(QSize(600, 360));
  resize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));

  // Also fires for the arrow keys. The item is null when the list has no current item any more,
  // and the viewer then keeps its selection.
  connect(lstEntries, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) Act([this, item] { log_.Select(Std(item->text())); });
  });
  // A click on the line that is already current emits no currentItemChanged, so it is passed on
  // here. On a new line both handlers run and select the same text.
  connect(lstEntries, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([this, item] { log_.Select(Std(item->text())); }); });
  connect(cmdHelp, &QPushButton::clicked, this, [this] { Act([this] { log_.Help(); }); });
  connect(cmdPreviousDay, &QPushButton::clicked, this, [this] { Act([this] { log_.PreviousDay(); }); });
  connect(cmdNextDay, &QPushButton::clicked, this, [this] { Act([this] { log_.NextDay(); }); });
  connect(cmdClear, &QPushButton::clicked, this, [this] { Act([this] { log_.Clear(); }); });
  connect(cmdRefresh, &QPushButton::clicked, this, [this] { Act([this] { log_.Refresh(); }); });
  connect(cmdAddToWhiteList, &QPushButton::clicked, this, [this] { Act([this] { log_.AddToWhiteList(); }); });
  connect(cmdAddToBlackList, &QPushButton::clicked, this, [this] { Act([this] { log_.AddToBlackList(); }); });
  connect(cmdReleaseSender, &QPushButton::clicked, this, [this] { Act([this] { log_.ReleaseSender(); }); });
  connect(cmdEditWhiteList, &QPushButton::clicked, this, [this] { Act([this] { log_.ViewWhiteList(); }); });
  connect(cmdEditBlackList, &QPushButton::clicked, this, [this] { Act([this] { log_.ViewBlackList(); }); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { Act([this] { log_.Close(); }); });

  // Comes last, as it needs the labels, the list and the three buttons to exist.
  Sync();
}

void LogDialog::Sync() {
  // The viewer raises its generation when the lines change. Comparing numbers avoids refilling the
  // list after every operation, which would lose the user's selection and scroll position.
  if (shown_generation_ != log_.entries_generation) {
    shown_generation_ = log_.entries_generation;
    // Without the blocker, a change of current item during the refill would reach Select as if the
    // user had picked a line.
    const QSignalBlocker quiet(lstEntries);
    lstEntries->clear();
    // Lines go in as the viewer holds them, with no sorting, unlike the sender lists.
    for (const std::string& line : log_.entries) lstEntries->addItem(Qs(line));
    // A refilled list starts with no line chosen, so nothing looks selected that the user did not
    // pick.
    lstEntries->setCurrentItem(nullptr);
  }
  lblDate->setText(Qs(log_.date_label));
  lblVersion->setText(Qs(log_.version_label));
  // One flag drives all three, so they cannot get out of step with each other.
  cmdAddToWhiteList->setEnabled(log_.add_buttons_enabled);
  cmdAddToBlackList->setEnabled(log_.add_buttons_enabled);
  cmdReleaseSender->setEnabled(log_.add_buttons_enabled);
}

// Escape takes the same way out as the Close button. The base class's reject is not called, so
// hiding the window is up to the viewer.
void LogDialog::reject() {
  Act([this] { log_.Close(); });
}

}  // namespace qb
