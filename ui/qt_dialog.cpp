/*
 * Supplies what the add-in's windows share: text conversion, the modal run, fonts, labels and
 * pictures. Opening a window and acting on a control both go through Guarded, which turns an
 * exception into a message box and a false result.
 */
#include "ui/qt_dialog.h"

#include <QFontDatabase>
#include <QIcon>
#include <exception>

// The pictures are compiled into this static library; its resources are
// registered on first use.
static void RegisterArtwork() { Q_INIT_RESOURCE(artwork); }

namespace qb {

// Passing the size converts the whole string, even past a zero byte.
QString Qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string Std(const QString& text) { return text.toStdString(); }

bool Guarded(MessageBoxes& boxes, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    boxes.Show(OkBox(std::string("Unexpected error: ") + e.what()));
  } catch (...) {
    boxes.Show(OkBox("Unexpected error."));
  }
  return false;
}

AddinDialog::AddinDialog(Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setModal(true);
  setWindowIcon(QIcon(Picture("logo")));
}

void AddinDialog::RunModal() {
  // When the first Sync throws, the window is not opened at all.
  if (!Guarded(ctx_.services.message_boxes, [this] { Sync(); })) return;
  // Hiding a dialog ends its exec(), so Hide() is enough to return from here.
  exec();
}

void AddinDialog::Act(const std::function<void()>& action) {
  Guarded(ctx_.services.message_boxes, [&] {
    // An exception here skips Sync(), so the controls keep what they showed.
    action();
    Sync();
  });
}

QFont HeadingFont(int point_size) {
  QFont font(QStringLiteral("Times New Roman"), point_size, QFont::Bold);
  font.setStyleHint(QFont::Serif);
  return font;
}

QFont BoldFont() {
  QFont font;
  font.setBold(true);
  return font;
}

QLabel* PlainLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPixmap Picture(const char* name) {
  // A static initialiser runs once, so the first picture asked for triggers the registration and
  // later calls skip it.
  static const bool registered = (RegisterArtwork(), true);
  (void)registered;
  return QPixmap(QStringLiteral(":/quellbox/") + QString::fromLatin1(name) + QStringLiteral(".png"));
}

QLabel* PictureLabel(const char* picture, QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(Picture(picture));
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

}  // namespace qb
