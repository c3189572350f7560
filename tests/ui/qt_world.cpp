#include "tests/ui/qt_world.h"

#include <QTest>

namespace qb::uitest {

void EnsureApplication() {
  if (QApplication::instance()) return;
  // No display in the tests: Qt draws into memory.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qb_ui_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

ModalDriver::ModalDriver() {
  EnsureApplication();
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  timer_.start();
}

ModalDriver::~ModalDriver() { EXPECT_TRUE(steps_.empty()) << "a step never ran: " << steps_.front().name.toStdString(); }

void ModalDriver::Then(const QString& name, std::function<void()> action) {
  steps_.push_back({name, std::move(action)});
}

void ModalDriver::Tick() {
  QWidget* modal = QApplication::activeModalWidget();
  if (pending_) return;
  if (!steps_.empty() && modal && modal->objectName() == steps_.front().name) {
    idle_ticks_ = 0;
    // Run outside this tick: a step that opens another modal window
    // nests a loop, and this timer does not fire again while it runs.
    pending_ = true;
    QTimer::singleShot(0, modal, [this, action = std::move(steps_.front().action)] {
      pending_ = false;
      action();
    });
    steps_.pop_front();
    return;
  }
  // Hang protection only: some 30 seconds without progress.
  if (modal && ++idle_ticks_ > 3000) {
    ADD_FAILURE() << "stuck in modal window " << modal->objectName().toStdString();
    modal->hide();
    idle_ticks_ = 0;
  }
}

void Click(QWidget& parent, const char* name) {
  auto* button = Child<QPushButton>(parent, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

std::vector<std::string> TabChain(QWidget* first, int limit) {
  std::vector<std::string> names;
  QWidget* w = first;
  for (int i = 0; w && i < limit; ++i) {
    names.push_back(w->objectName().toStdString());
    w = w->nextInFocusChain();
    while (w && w != first && (w->focusPolicy() & Qt::TabFocus) == 0) w = w->nextInFocusChain();
    if (w == first) break;
  }
  return names;
}

}  // namespace qb::uitest
