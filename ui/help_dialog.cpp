/*
 * Shows the page that the HelpGuide names in a text browser. The buttons only call the guide; Sync
 * brings the browser in line with it, loading a page when the guide's navigation count has
 * changed. In the other direction, a link followed in the browser writes its address back to the
 * guide.
 */
#include "ui/help_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qb {
namespace {

// A file path or a URL.
QUrl UrlOf(const std::string& address) {
  const QString text = Qs(address);
  if (text.startsWith(QLatin1Char('/'))) {
    // The fragment is split off first, because fromLocalFile would take '#' as part of the file
    // name: "/d/guide.html#lists" becomes the file /d/guide.html with the fragment "lists".
    const auto hash = text.indexOf(QLatin1Char('#'));
    QUrl url = QUrl::fromLocalFile(hash < 0 ? text : text.left(hash));
    if (hash >= 0) url.setFragment(text.mid(hash + 1));
    return url;
  }
  return QUrl(text);
}

}  // namespace

HelpDialog::HelpDialog(Context& ctx, HelpGuide& help, QWidget* parent) : AddinDialog(ctx, parent), help_(help) {
  setObjectName(QStringLiteral("frmHelp"));
  setWindowTitle(QStringLiteral("Quellbox User Guide"));

  brwGuide = new QTextBrowser(this);
  brwGuide->setObjectName(QStringLiteral("brwGuide"));
  // Pages of the guide open here; links to the web open in the desktop's browser.
  brwGuide->setOpenLinks(true);
  brwGuide->setOpenExternalLinks(true);
  auto* cmdClose = new QPushButton(QStringLiteral("Close"), this);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  cmdClose->setDefault(true);
  auto* cmdHome = new QPushButton(QStringLiteral("Home"), this);
  cmdHome->setObjectName(QStringLiteral("cmdHome"));
  // Push buttons in a dialog are auto-default, so without this Home would take Return over from
  // Close whenever it had the focus.
  cmdHome->setAutoDefault(false);
  lblVersion = PlainLabel(QString(), this, "lblVersion");

  auto* bar = new QHBoxLayout;
  bar->addWidget(lblVersion, 1);
  bar->addWidget(cmdHome);
  bar->addWidget(cmdClose);
  auto* page = new QVBoxLayout(this);
  page->addWidget(brwGuide, 1);
  page->addLayout(bar);

  setTabOrder(cmdClose, cmdHome);
  setTabOrder(cmdHome, brwGuide);
  setMinimumSize(QSize(480, 360));
  resize(820, 620);

  connect(cmdHome, &QPushButton::clicked, this, [this] { Act([this] { help_.Home(); }); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { Act([this] { help_.Close(); }); });
  // Rebuilds the address in the form UrlOf reads. Both branches leave the fragment out, so it is
  // appended once. The navigation count is not touched, so Sync does not load the page again.
  connect(brwGuide, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
    QString address = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::RemoveFragment);
    if (url.hasFragment()) address += QLatin1Char('#') + url.fragment();
    help_.address = Std(address);
  });

  // Comes before the first Sync, which reads the guide's address and version label.
  Guarded(ctx.services.message_boxes, [this] { help_.EnsureCreated(); });
  Sync();
}

void HelpDialog::Sync() {
  lblVersion->setText(Qs(help_.version_label));
  // Counts are compared, not addresses, so going to the same page again still takes effect. The
  // start value -1 lets a count of 0 load the first page.
  if (shown_navigations_ == help_.navigations) return;
  shown_navigations_ = help_.navigations;
  const QUrl url = UrlOf(help_.address);
  // Only local files are checked. The count is already stored, so the notice stays until the next
  // navigation.
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    brwGuide->setHtml(QStringLiteral("<h2>Quellbox User Guide</h2><p>The user guide was not found at "
                                     "<tt>%1</tt>. Installing Quellbox again puts it back.</p>")
                          .arg(url.toLocalFile().toHtmlEscaped()));
    return;
  }
  brwGuide->setSource(url);
  // Back at the top even when the page was already shown.
  if (!url.hasFragment()) brwGuide->verticalScrollBar()->setValue(0);
}

// The base class's reject is not called; hiding the window is left to the guide's Close.
void HelpDialog::reject() {
  Act([this] { help_.Close(); });
}

}  // namespace qb
