/*
 * Builds the host's window in the constructor and passes the user's commands on through the public
 * callbacks; a command whose callback is not set does nothing. ShowMessages replaces all rows at
 * once and stores each message's identifier, address and date in seconds as item data beside the
 * visible text. Later steps read that data rather than the text: the sort, the restored selection
 * and the release of a sender. The constructor must have run completely before a command is
 * chosen, because the handlers use the list it creates last.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>

#include "platform/dates.h"
#include "platform/linux/system.h"
#include "ui/qt_dialog.h"

namespace qb {
namespace {

// Qt leaves the roles from Qt::UserRole upwards to the application. The identifier and the address
// both sit on the sender column, so their roles must differ.
constexpr int kUniqueRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kAddressRole = Qt::UserRole + 2;

/// A row of the list; sorts by the message's date where the date column
/// says so, by text elsewhere.
class MessageItem final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The tree calls this when it sorts. An item outside a tree has no sort column, so the first
  // column is compared.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    // The visible date is text in the user's format, where "10/1" would come before "9/2"; the
    // stored seconds are compared as numbers instead.
    if (column == MainWindow::kDate) {
      return data(MainWindow::kDate, kSortRole).toLongLong() <
             other.data(MainWindow::kDate, kSortRole).toLongLong();
    }
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

/// An icon of the desktop's theme, else one of the style's.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget& widget) {
  return QIcon::fromTheme(QString::fromLatin1(name), widget.style()->standardIcon(fallback));
}

/// The general date of `seconds` since the epoch, in the user's format.
QString DateText(const std::optional<std::int64_t>& seconds) {
  // A message without a date shows an empty cell; its sort key is 0, set in ShowMessages.
  if (!seconds) return {};
  return Qs(FormatGeneralDate(LocalTimeOf(static_cast<std::time_t>(*seconds))));
}

}  // namespace

MainWindow::MainWindow() {
  setObjectName(QStringLiteral("QuellboxMainWindow"));
  setWindowTitle(QStringLiteral("Inbox - Quellbox"));
  setWindowIcon(QIcon(Picture("logo")));
  resize(900, 600);

  // The window is the parent of the actions and so owns them. Menu, toolbar and context menu share
  // the same object, so a change to its text or state shows in each place.
  auto* new_message = new QAction(ThemeIcon("mail-message-new", QStyle::SP_FileIcon, *this),
                                  QStringLiteral("&New Message"), this);
  new_message->setObjectName(QStringLiteral("actNewMessage"));
  new_message->setShortcut(QKeySequence::New);
  new_message->setToolTip(QStringLiteral("Write a new message"));
  auto* send_receive = new QAction(ThemeIcon("mail-send-receive", QStyle::SP_BrowserReload, *this),
                                   QStringLiteral("Send/&Receive"), this);
  send_receive->setObjectName(QStringLiteral("actSendReceive"));
  send_receive->setShortcut(QKeySequence(Qt::Key_F9));
  send_receive->setToolTip(QStringLiteral("Fetch new mail and screen the Inbox"));
  auto* quit = new QAction(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton, *this),
                           QStringLiteral("&Quit"), this);
  quit->setObjectName(QStringLiteral("actQuit"));
  quit->setShortcut(QKeySequence::Quit);
  auto* show_held =
      new QAction(ThemeIcon("folder", QStyle::SP_DirIcon, *this), QStringLiteral("&Held Mail"), this);
  show_held->setObjectName(QStringLiteral("actShowHeld"));
  show_held->setCheckable(true);
  show_held->setToolTip(QStringLiteral("Show the mail held for senders who have not confirmed"));
  auto* release = new QAction(ThemeIcon("mail-mark-not-junk", QStyle::SP_DialogApplyButton, *this),
                              QStringLiteral("Re&lease Sender"), this);
  release->setObjectName(QStringLiteral("actReleaseSender"));
  release->setToolTip(QStringLiteral(
      "White-list the sender of the selected message and move its held and deleted mail back"));
  // toggled also fires when code changes the checked state, not just on a click, so the callback
  // hears of both.
  connect(show_held, &QAction::toggled, this, [this](bool held) {
    if (on_show_held) on_show_held(held);
  });
  connect(release, &QAction::triggered, this, [this] {
    // inbox_ is assigned further down; that works because the handler reads it when the command is
    // chosen. The address is stored on the sender column whichever cell was clicked, and without a
    // current row an empty one is passed on.
    QTreeWidgetItem* current = inbox_->currentItem();
    const std::string address = current ? current->data(kSender, kAddressRole).toString().toStdString() : "";
    if (on_release_sender) on_release_sender(address);
  });
  connect(new_message, &QAction::triggered, this, [this] {
    if (on_new_message) on_new_message();
  });
  connect(send_receive, &QAction::triggered, this, [this] {
    if (on_send_receive) on_send_receive();
  });
  connect(quit, &QAction::triggered, this, [this] {
    if (on_quit) on_quit();
  });

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(new_message);
  file->addAction(send_receive);
  file->addSeparator();
  file->addAction(quit);
  QMenu* message = menuBar()->addMenu(QStringLiteral("&Message"));
  message->addAction(show_held);
  message->addAction(release);

  host_toolbar_ = addToolBar(QStringLiteral("Standard"));
  host_toolbar_->setObjectName(QStringLiteral("Standard"));
  // Kept in the top area, whose lines the command bars in qt_host.cpp read and lay out again.
  host_toolbar_->setAllowedAreas(Qt::TopToolBarArea);
  host_toolbar_->setFloatable(false);
  host_toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  host_toolbar_->addAction(new_message);
  host_toolbar_->addAction(send_receive);
  host_toolbar_->addAction(show_held);
  host_toolbar_->addAction(release);

  inbox_ = new QTreeWidget(this);
  inbox_->setObjectName(QStringLiteral("lstInbox"));
  inbox_->setColumnCount(3);
  inbox_->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date")});
  inbox_->setRootIsDecorated(false);
  // Lets the view measure one row instead of all of them, which requires rows of the same height.
  inbox_->setUniformRowHeights(true);
  inbox_->setAllColumnsShowFocus(true);
  inbox_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  inbox_->setSortingEnabled(true);
  // The header keeps the column and direction, so this is only the starting order and a choice of
  // the user outlasts a refill.
  inbox_->sortByColumn(kDate, Qt::DescendingOrder);
  // A tree view stretches its last column by default; switched off, the spare width goes to the
  // subject and the date takes just what it needs.
  inbox_->header()->setStretchLastSection(false);
  inbox_->header()->setSectionResizeMode(kSender, QHeaderView::Interactive);
  inbox_->header()->setSectionResizeMode(kSubject, QHeaderView::Stretch);
  inbox_->header()->setSectionResizeMode(kDate, QHeaderView::ResizeToContents);
  inbox_->setColumnWidth(kSender, 240);
  // With this policy the actions added to the list itself form its context menu, which is why the
  // release action is added below.
  inbox_->setContextMenuPolicy(Qt::ActionsContextMenu);
  inbox_->addAction(release);
  setCentralWidget(inbox_);
  statusBar()->setObjectName(QStringLiteral("statusBar"));
}

void MainWindow::ShowMessages(const std::vector<MessageSummary>& messages, const std::string& folder) {
  QString selected;
  // Remembered by identifier and not by pointer, because clear() deletes the row.
  if (QTreeWidgetItem* current = inbox_->currentItem())
    selected = current->data(kSender, kUniqueRole).toString();
  // Off while the rows go in; switching it on again sorts the list once by the header's current
  // column and direction.
  inbox_->setSortingEnabled(false);
  inbox_->clear();
  QTreeWidgetItem* reselect = nullptr;
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(messages.size()));
  for (const MessageSummary& message : messages) {
    auto* row = new MessageItem(QStringList{Qs(message.sender), Qs(message.subject), DateText(message.date)});
    row->setData(kSender, kUniqueRole, Qs(message.identifier));
    row->setData(kSender, kAddressRole, Qs(message.address));
    // The number operator< compares. A missing date counts as 0, the start of 1970, so such mail
    // comes after newer mail when the newest is first.
    row->setData(kDate, kSortRole, static_cast<qlonglong>(message.date.value_or(0)));
    // A tooltip may be read as markup; mail's texts are shown as text.
    row->setToolTip(kSender, Qt::convertFromPlainText(Qs(message.sender)));
    row->setToolTip(kSubject, Qt::convertFromPlainText(Qs(message.subject)));
    if (message.unread) {
      for (int column = 0; column < 3; ++column) row->setFont(column, BoldFont());
    }
    // The test for an empty string keeps a message without an identifier from being taken for the
    // selected one when nothing was selected.
    if (!selected.isEmpty() && Qs(message.identifier) == selected) reselect = row;
    rows.push_back(row);
  }
  // The tree takes ownership of the rows here; until now they had no parent.
  inbox_->addTopLevelItems(rows);
  inbox_->setSortingEnabled(true);
  // Comes after the rows are in the tree, since only an item of the tree can become its current
  // one.
  if (reselect) inbox_->setCurrentItem(reselect);
  // Three unread messages in the Inbox give a title starting "Inbox (3)"; with none the brackets
  // are left out.
  const qsizetype unread =
      std::count_if(messages.begin(), messages.end(), [](const MessageSummary& m) { return m.unread; });
  setWindowTitle(unread > 0 ? QStringLiteral("%1 (%2) - Quellbox").arg(Qs(folder)).arg(unread)
                            : QStringLiteral("%1 - Quellbox").arg(Qs(folder)));
}

void MainWindow::ShowStatus(const std::string& text) { statusBar()->showMessage(Qs(text)); }

void MainWindow::ShowStatusNow(const std::string& text) {
  ShowStatus(text);
  // repaint() draws before it returns, while showMessage leaves the drawing to the event loop. A
  // hidden bar has nothing to draw.
  if (statusBar()->isVisible()) statusBar()->repaint();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Called while the window and its members still exist. The event is accepted whatever the
  // callback does, so it cannot keep the window open.
  if (on_closing) on_closing();
  event->accept();
}

}  // namespace qb
