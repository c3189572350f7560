// The desktop host's main window (its explorer): the Inbox as a list of
// messages (sender, subject, date; unread mail in bold), the host's own
// commands (New Message, Send/Receive, Quit) in the File menu and on the
// host's toolbar, and a status line.  The add-in's toolbar is put into it
// through the command bars (qt_host.h).  What the commands do is the
// host's business: it sets the callbacks.
#pragma once

#include <QMainWindow>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/inbox_listing.h"

namespace qb {

class MainWindow final : public QMainWindow {
 public:
  MainWindow();

  /// The user chose the command.
  std::function<void()> on_new_message;
  std::function<void()> on_send_receive;
  std::function<void()> on_quit;
  /// The user switched between the Inbox and the held mail.
  std::function<void(bool held)> on_show_held;
  /// The user asked to release the sender of the selected message (its
  /// sender address; empty when no message with one is selected).
  std::function<void(const std::string& address)> on_release_sender;
  /// The window is closing (the user closed it, or the host does); called
  /// before it is gone.
  std::function<void()> on_closing;

  /// Shows `messages` of the folder `folder` ("Inbox", "Held Mail"),
  /// newest first unless the user sorted otherwise; the selected message
  /// stays selected while it is there.
  void ShowMessages(const std::vector<MessageSummary>& messages, const std::string& folder = "Inbox");
  /// Shows `text` in the status line until the next one.
  void ShowStatus(const std::string& text);
  /// The same, drawn at once: the host is busy and paints nothing else.
  void ShowStatusNow(const std::string& text);

  QTreeWidget& inbox() { return *inbox_; }
  QToolBar& host_toolbar() { return *host_toolbar_; }

  /// The list's columns.
  enum Column { kSender = 0, kSubject = 1, kDate = 2 };

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QTreeWidget* inbox_;
  QToolBar* host_toolbar_;
};

}  // namespace qb
