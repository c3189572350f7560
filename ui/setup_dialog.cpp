/*
 * Builds the mail account settings window and keeps it in step with an AccountSetup, which holds
 * the values and carries out the actions. The constructor creates, lays out and connects the
 * controls, lets the logic prepare itself and then fills the controls with Sync. From then on what
 * the user enters goes straight into setup_.fields, while Sync copies the fields back to the
 * controls. OK, Cancel and the leaving of certain boxes are handed to the logic through Act.
 */
#include "ui/setup_dialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/twips.h"

namespace qb {
namespace {

// At 15 twips a pixel this is 560 by 520 pixels; LayOut enlarges it when the contents need more.
constexpr int kWidthTwips = 8400;
constexpr int kHeightTwips = 7800;

QLineEdit* Box(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLabel* Caption(const char* text, QWidget* parent, const char* name, QWidget* buddy) {
  QLabel* label = PlainLabel(QString::fromUtf8(text), parent, name);
  label->setFont(BoldFont());
  // Ties the caption to its input box, which must therefore exist before the caption is made.
  label->setBuddy(buddy);
  return label;
}

QLabel* Hint(const char* text, QWidget* parent, const char* name) {
  QLabel* label = PlainLabel(QString::fromUtf8(text), parent, name);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The logo, the window's heading and the mascot.
QHBoxLayout* HeadingRow(QWidget* parent) {
  auto* lblHeading = PlainLabel(QStringLiteral("Mail Account Settings"), parent, "lblHeading");
  lblHeading->setFont(HeadingFont(18));
  auto* imgMascot = PictureLabel("mascot", parent, "imgMascot");
  imgMascot->setToolTip(QStringLiteral("This is Quellbox. Don't mess with him."));

  auto* heading = new QHBoxLayout;
  heading->addWidget(PictureLabel("logo", parent, "imgLogo"));
  heading->addSpacing(8);
  heading->addWidget(lblHeading, 1);
  heading->addWidget(imgMascot);
  return heading;
}

// The introduction: a grey panel of wrapped text.
QLabel* IntroductionPanel(QWidget* parent) {
  // The text ends in a line break, which would leave an empty line at the bottom of the panel;
  // trimmed() removes it.
  const QString text = QString::fromUtf8(SetupDialog::kIntroduction)
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                           .trimmed();
  QLabel* lblIntroduction = PlainLabel(text, parent, "lblIntroduction");
  lblIntroduction->setWordWrap(true);
  lblIntroduction->setFrameShape(QFrame::StyledPanel);
  lblIntroduction->setMargin(6);
  lblIntroduction->setAutoFillBackground(true);
  // The palette inherited from the dialog has the background picture as its Window brush.
  // Replacing that with a plain colour, together with the auto fill above, keeps the picture from
  // showing behind the text.
  QPalette grey = lblIntroduction->palette();
  grey.setColor(QPalette::Window, QColor(0xE4, 0xE4, 0xE4));
  lblIntroduction->setPalette(grey);
  return lblIntroduction;
}

}  // namespace

const char* const SetupDialog::kIntroduction =
    "When people send you e-mail, if they are not listed on your Black List, and they are also not listed on "
    "your white list yet, Quellbox will send them a request message that asks them to confirm their e-mail "
    "address. \r\n\r\n"
    "The information below is needed in order to send the confirmation request messages. Please edit the "
    "fields as necessary to ensure they are accurate for your e-mail account.\r\n";

// Tooltip of txtSMTPServer; it tells the user when the server entered there is not the one used.
const char* const SetupDialog::kServerHelp =
    "Challenges go to this server on port 25, without a login, only while no SMTP account is set. Your "
    "provider's account (its submission server, with encryption and your login) is set in the [smtp] section "
    "of ~/.config/quellbox/host.ini, or with 'quellbox setup --smtp-server ...'; then challenges, "
    "confirmations and error reports all go out through it.";

SetupDialog::SetupDialog(Context& ctx, AccountSetup& setup, QWidget* parent)
    : AddinDialog(ctx, parent), setup_(setup) {
  setObjectName(QStringLiteral("frmSetup"));
  setWindowTitle(QStringLiteral("Quellbox - Mail Account Setings"));

  // The background picture.
  QPalette backdrop = palette();
  backdrop.setBrush(QPalette::Window, QBrush(Picture("setup-background")));
  setPalette(backdrop);
  setAutoFillBackground(true);

  // The order matters: LayOut places and captions the controls that CreateControls made, and
  // ConnectControls needs them too. Create and Sync come last, so that the window starts with what
  // the logic prepared.
  CreateControls();
  LayOut();
  ConnectControls();

  Guarded(ctx.services.message_boxes, [this] { setup_.Create(); });
  Sync();
}

void SetupDialog::CreateControls() {
  txtMailboxSMTP = Box(this, "txtMailboxSMTP");
  txtMailboxSMTP->setToolTip(QStringLiteral(
      "If you have more than one e-mail address, enter them all separated by semi-colons."));
  txtMailboxUserName = Box(this, "txtMailboxUserName");
  txtMailboxDisplayName = Box(this, "txtMailboxDisplayName");
  txtSMTPServer = Box(this, "txtSMTPServer");
  txtSMTPServer->setToolTip(QString::fromUtf8(SetupDialog::kServerHelp));
  chkQSA = new QCheckBox(this);
  chkQSA->setObjectName(QStringLiteral("chkQSA"));
  // The box has no text of its own, so a screen reader needs this name.
  chkQSA->setAccessibleName(QStringLiteral("Automatically authorize people when I send them e-mail"));
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  // An auto-default button takes over the Enter key while it has the focus; with this off, OK
  // stays the default.
  cmdCancel->setAutoDefault(false);
  lblVersion = PlainLabel(QString(), this, "lblVersion");

  // Each call puts its second widget right after its first, so the pairs have to run in this order
  // to form one chain.
  setTabOrder(txtMailboxSMTP, txtMailboxUserName);
  setTabOrder(txtMailboxUserName, txtMailboxDisplayName);
  setTabOrder(txtMailboxDisplayName, txtSMTPServer);
  setTabOrder(txtSMTPServer, chkQSA);
  setTabOrder(chkQSA, cmdOK);
  setTabOrder(cmdOK, cmdCancel);
}

// Rows 0 to 2 hold the addresses across both columns, rows 4 to 6 the user name beside the display
// name, rows 8 and 9 the server. Rows 3 and 7 are gaps of 8 pixels. The returned layout has no
// owner until LayOut adds it to the page.
QGridLayout* SetupDialog::FieldGrid() {
  auto* lblAddresses = Caption("YOUR E-Mail Addresses ", this, "lblAddresses", txtMailboxSMTP);
  auto* lblAddressesHint = Hint("(Separate with semi-colon. Example: jane.doe@example.com; jdoe@example.org)",
                                this, "lblAddressesHint");
  auto* lblUserName = Caption("Username ", this, "lblUserName", txtMailboxUserName);
  auto* lblDisplayName = Caption("Display Name", this, "lblDisplayName", txtMailboxDisplayName);
  auto* lblDisplayNameHint = Hint(" (Example: Jane Doe)", this, "lblDisplayNameHint");
  auto* lblServer = Caption("Your SMTP (Outgoing) Mail Server", this, "lblServer", txtSMTPServer);
  auto* lblServerHint = Hint("(Example: smtp.example.com)", this, "lblServerHint");

  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(16);
  fields->setVerticalSpacing(4);
  fields->addWidget(lblAddresses, 0, 0, 1, 2);
  fields->addWidget(txtMailboxSMTP, 1, 0, 1, 2);
  fields->addWidget(lblAddressesHint, 2, 0, 1, 2);
  fields->setRowMinimumHeight(3, 8);
  fields->addWidget(lblUserName, 4, 0);
  fields->addWidget(lblDisplayName, 4, 1);
  fields->addWidget(txtMailboxUserName, 5, 0);
  fields->addWidget(txtMailboxDisplayName, 5, 1);
  fields->addWidget(lblDisplayNameHint, 6, 1);
  fields->setRowMinimumHeight(7, 8);
  fields->addWidget(lblServer, 8, 0, 1, 2);
  fields->addWidget(txtSMTPServer, 9, 0);
  fields->addWidget(lblServerHint, 9, 1);
  fields->setColumnStretch(0, 1);
  fields->setColumnStretch(1, 1);
  return fields;
}

void SetupDialog::LayOut() {
  // A label of its own beside the box: clicking it does not tick the box.
  auto* lblAuthorize = PlainLabel(QStringLiteral("Automatically authorize people when I send them e-mail"),
                                  this, "lblAuthorize");
  auto* authorize = new QHBoxLayout;
  authorize->addWidget(chkQSA);
  authorize->addWidget(lblAuthorize, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblVersion, 1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);

  auto* page = new QVBoxLayout(this);
  page->addLayout(HeadingRow(this));
  page->addWidget(IntroductionPanel(this));
  page->addSpacing(6);
  page->addLayout(FieldGrid());
  page->addSpacing(8);
  page->addLayout(authorize);
  // Takes up the spare height, so the buttons stay at the bottom when the window grows.
  page->addStretch(1);
  page->addLayout(buttons);

  // sizeHint() depends on the filled layout, so this has to come after it. A hint of 430 by 540
  // gives a minimum of 480 by 540, and the window then opens at 560 by 540 instead of 560 by 520.
  setMinimumSize(sizeHint().expandedTo(QSize(480, 0)));
  resize(QSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips)).expandedTo(minimumSize()));
}

void SetupDialog::ConnectControls() {
  // textEdited reports only the user's changes, not setText, so filling the boxes from code does
  // not write back into the fields.
  connect(txtMailboxSMTP, &QLineEdit::textEdited, this, [this](const QString& t) { setup_.fields.addresses = Std(t); });
  connect(txtMailboxUserName, &QLineEdit::textEdited, this,
          [this](const QString& t) { setup_.fields.user_name = Std(t); });
  connect(txtMailboxDisplayName, &QLineEdit::textEdited, this,
          [this](const QString& t) { setup_.fields.display_name = Std(t); });
  connect(txtSMTPServer, &QLineEdit::textEdited, this, [this](const QString& t) { setup_.fields.server = Std(t); });
  // toggled also fires when Sync calls setChecked, but then it stores the value the field already
  // has.
  connect(chkQSA, &QCheckBox::toggled, this, [this](bool on) { setup_.fields.authorize = on; });
  connect(cmdOK, &QPushButton::clicked, this, [this] { Act([this] { setup_.Ok(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { Act([this] { setup_.Cancel(); }); });
  txtMailboxSMTP->installEventFilter(this);
  txtMailboxDisplayName->installEventFilter(this);
}

// Copies one way, from the logic to the controls. It has to run after the logic changed a field,
// cancel_visible or version_label, or the window keeps showing the old state.
void SetupDialog::Sync() {
  SetTextIfChanged(txtMailboxSMTP, setup_.fields.addresses);
  SetTextIfChanged(txtMailboxUserName, setup_.fields.user_name);
  SetTextIfChanged(txtMailboxDisplayName, setup_.fields.display_name);
  SetTextIfChanged(txtSMTPServer, setup_.fields.server);
  chkQSA->setChecked(setup_.fields.authorize);
  cmdCancel->setVisible(setup_.cancel_visible);
  lblVersion->setText(Qs(setup_.version_label));
}

// Qt calls this for Escape and, by default, for the title bar's close button. While Cancel is
// hidden the request is ignored and the window stays open; otherwise it does the same as the
// Cancel button.
void SetupDialog::reject() {
  if (!setup_.cancel_visible) return;
  Act([this] { setup_.Cancel(); });
}

bool SetupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // Only the user's moves count: a message box or another window taking
    // the focus is no leaving of the box.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Tab or a click into another control passes this test. A click on OK moves the focus when the
    // mouse goes down, so AddressesLeft runs before Ok().
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == txtMailboxSMTP) Act([this] { setup_.AddressesLeft(); });
      if (watched == txtMailboxDisplayName) Act([this] { setup_.DisplayNameLeft(); });
    }
  }
  // The event is only observed here, not consumed, because the box itself must still handle losing
  // the focus.
  return AddinDialog::eventFilter(watched, event);
}

}  // namespace qb
