// The mail account setup: what the setup window shows and what its OK
// saves.  The window itself (ui/) only copies its boxes to and from
// SetupFields and calls these operations.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "context/context.h"

namespace qb {

/// The window's boxes.
struct SetupFields {
  std::string addresses;     ///< txtMailboxSMTP: own addresses, ";"-separated
  std::string user_name;     ///< txtMailboxUserName
  std::string display_name;  ///< txtMailboxDisplayName
  std::string server;        ///< txtSMTPServer
  bool authorize = true;     ///< chkQSA: authorise the recipients of sent mail
};

/// `text` without blanks at either end, its first character (unless a
/// digit) and every character after a blank in upper case, the rest as
/// typed; a "^" typed by the user comes out as a blank.  Upper case covers
/// ASCII and the accented Latin letters (U+00E0 to U+00FE).
std::string TitleCase(std::string_view text);

/// "Version " + major + "." + minor + " Build " + revision.
std::string SetupVersionText();

/// The setup window's logic.  Message boxes go through
/// ctx.services.message_boxes; `hide` hides the window.
class AccountSetup {
 public:
  AccountSetup(Context& ctx, std::function<void()> hide) : ctx_(ctx), hide_(std::move(hide)) {}

  /// Once, when the window is created: fills the boxes from the stored
  /// MDN, ADR, MBU and SVR (unset ones from the environment or empty),
  /// ticks the check box whatever QSA holds, and sets the version label.
  void Create();

  /// The address box lost the focus: the user name becomes the part
  /// before its first "@"; a text without "@" gets the "E-Mail Address
  /// Required" box and is left as it is.  An empty box is left alone.
  void AddressesLeft();

  /// The display name box lost the focus: a text that is not empty
  /// becomes its TitleCase.
  void DisplayNameLeft();

  /// OK.  Without "@" in the addresses: the "Invalid E-Mail Address" box,
  /// nothing saved, the window stays.  The same, each with its own box,
  /// for addresses or a display name holding a line break or another
  /// control character (they would end a header line of every challenge).  Otherwise saves ADR, makes the
  /// personal key when there is none, saves MDN, MBU and SVR unless empty
  /// (each empty one gets its "Required" box), QSA and the file
  /// locations, hides the window and reloads the settings (GetSettings).
  /// A failed write is passed over.  After a first-run setup
  /// (ctx.StartedForSetup) the completion box follows and the host is
  /// told to quit.
  void Ok();

  /// Cancel: hides the window; nothing is saved.
  void Cancel();

  /// Hides the Cancel button: only OK closes the window.
  void HideCancel() { cancel_visible = false; }

  SetupFields fields;
  bool cancel_visible = true;
  /// The version label under the fields (lblVersion).
  std::string version_label;

 private:
  void Required(std::string_view key, const std::string& value, const char* text, const char* title);

  Context& ctx_;
  std::function<void()> hide_;
};

}  // namespace qb
