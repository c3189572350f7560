// The desktop host's compose window (an inspector): To, Cc, Subject and
// the text of a new message, with Send and Cancel.  What Send does is the
// host's business: `on_send` gets what the user wrote and tells whether the
// message went; the window then closes, or stays open as it is (the host
// has said why).
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

namespace qb {

class ComposeWindow final : public QWidget {
 public:
  /// What the user wrote, as UTF-8.
  struct Fields {
    std::string to;
    std::string cc;
    std::string subject;
    std::string body;
  };

  /// `from` names the sender, as the window shows it.
  explicit ComposeWindow(const std::string& from);

  /// Send was pressed; true when the message went.
  std::function<bool(const Fields&)> on_send;
  /// The window is closing (sent, cancelled, or closed by the user or the
  /// host); called before it is gone.
  std::function<void()> on_closing;

  Fields fields() const;
  QLineEdit& to() { return *to_; }
  QLineEdit& cc() { return *cc_; }
  QLineEdit& subject() { return *subject_; }
  QPlainTextEdit& body() { return *body_; }
  QPushButton& send_button() { return *send_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Send();

  QLineEdit* to_;
  QLineEdit* cc_;
  QLineEdit* subject_;
  QPlainTextEdit* body_;
  QPushButton* send_;
  QPushButton* cancel_;
  bool closing_ = false;
};

}  // namespace qb
