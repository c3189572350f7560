// The address import window's logic: fills the white list from the
// e-mail addresses of the user's contacts and the recipients of the
// messages in Sent Items, reached through the host's namespace
// (ctx.OutlookApp) and read with the safe wrappers.  The Qt window copies
// its two check boxes to the public members and calls the operations.
#pragma once

#include "context/context.h"

namespace qb {

class WindowSet;

class AddressImport {
 public:
  AddressImport(Context& ctx, WindowSet& windows) : ctx_(ctx), windows_(windows) {}

  /// Import.  Adds every contact address (chkContacts) and the first To
  /// address of every Sent Items message (chkSentItems) that the white list
  /// does not hold, counts them, and shows the summary; then hides the
  /// window, reloads the white list manager and shows it when it is not
  /// shown already.  Nothing ticked: "Invalid Selection".  A folder that
  /// cannot be reached is reported as "Error 0: " (Contacts) or "Error 4: "
  /// (Sent Items) + the reason, a line in front of the summary, and the
  /// other folder is imported all the same; when no ticked folder can be
  /// reached, those lines alone are shown and the run stops.  Other
  /// failures met on the way (an item the wrapper refuses, a To line or
  /// list that cannot be read) are shown after both folders as
  /// "Error 7: I:" + contacts added + " - " + the last failure, and stop
  /// the run.  A contact address that cannot be read stops the run without
  /// a word.  Every stop leaves the window open, and what was added stays
  /// added.
  void Import();
  /// Hides the window; the check boxes keep their state.
  void Close();

  bool contacts = false;    ///< chkContacts: "My Contacts"
  bool sent_items = false;  ///< chkSentItems: "My Sent Items"

 private:
  Context& ctx_;
  WindowSet& windows_;
};

}  // namespace qb
