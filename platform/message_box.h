// Modal message boxes: a text, a title, buttons, an icon and a default
// button; the answer is the button the user chose.  Headless hosts print
// the text and take the default button.
#pragma once

#include <string>
#include <utility>

namespace qb {

enum class MessageButtons { kOk, kOkCancel, kYesNo };
enum class MessageIcon { kNone, kCritical, kQuestion, kExclamation, kInformation };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

/// The title every box carries unless its caller names another.
inline constexpr const char* kAppTitle = "Quellbox";

struct MessageBoxRequest {
  std::string text;
  /// Empty: the box carries no title of its own (the application's name).
  std::string title = kAppTitle;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kNone;
  /// 0: the first button is the default; 1: the second.
  int default_button = 0;
};

/// The answer a box gives when the user just confirms it: its default button.
inline MessageAnswer DefaultAnswer(const MessageBoxRequest& box) {
  switch (box.buttons) {
    case MessageButtons::kOk:
      return MessageAnswer::kOk;
    case MessageButtons::kOkCancel:
      return box.default_button == 0 ? MessageAnswer::kOk : MessageAnswer::kCancel;
    case MessageButtons::kYesNo:
      return box.default_button == 0 ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  return MessageAnswer::kOk;
}

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageAnswer Show(const MessageBoxRequest& box) = 0;
};

/// The common case: `text`, OK only, the title "Quellbox" unless given.
inline MessageBoxRequest OkBox(std::string text, std::string title = kAppTitle) {
  MessageBoxRequest box;
  box.text = std::move(text);
  box.title = std::move(title);
  return box;
}

}  // namespace qb
