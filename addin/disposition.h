// The add-in session, `Disposition`: exactly one while the add-in is
// connected.  It holds the host objects whose events drive the add-in and
// the toolbar with its buttons, and carries out start-up and shutdown.
//
// Its handlers run on the host's one thread, one at a time, inside host
// calls.  A handler returns the failure it did not handle itself; the
// host receives it and shows nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/position_file.h"
#include "context/context.h"
#include "platform/event.h"
#include "platform/host.h"
#include "platform/result.h"
#include "platform/windows.h"

namespace qb {

/// A host object the session holds, together with the connection of the
/// event the session receives from it.  Releasing the member drops both:
/// the event no longer reaches the session, and the object goes back to
/// the host.
template <typename T>
class HeldObject {
 public:
  /// Holds `object` (which may be null) instead of the previous one, and
  /// keeps `events` connected.
  void Set(std::shared_ptr<T> object, Subscription events = {}) {
    Release();
    object_ = std::move(object);
    events_ = std::move(events);
  }
  void Release() {
    events_.Reset();
    object_.reset();
  }
  const std::shared_ptr<T>& get() const { return object_; }
  T* operator->() const { return object_.get(); }
  explicit operator bool() const { return static_cast<bool>(object_); }

 private:
  std::shared_ptr<T> object_;
  Subscription events_;
};

class Disposition {
 public:
  /// A session on `ctx`, which must outlive it.
  explicit Disposition(Context& ctx) : ctx_(ctx) {}
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;

  /// Start-up.  Reads the toolbar position ("pos.dat" in the working
  /// directory), acquires the host's namespace, windows and Inbox, logs a
  /// messaging session on, builds and places the toolbar, and then:
  /// without a personal key opens the setup window and stays inert
  /// (ctx.StartedForSetup set, ctx.RunState left "PROCESSING"); with one
  /// loads the settings and the windows, puts the start-up banner into
  /// ctx.LogBuffer, and either screens the Inbox at once (Exchange
  /// mailbox) or waits for the end of each send-and-receive (any other),
  /// leaving ctx.RunState "OK".
  ///
  /// Steps that fail are passed over and remembered (a later failure
  /// replacing an earlier one); two check points, after reading the
  /// position and after placing the toolbar, show what was remembered in
  /// a message box and end start-up there, leaving the session inert.
  /// Nothing leaves this call.
  void StartSession(std::shared_ptr<Application> app, std::string_view progId);

  /// Shutdown: releases the host windows, collections, namespace and
  /// buttons, writes the toolbar's position to "pos.dat", deletes the
  /// toolbar, logs the messaging session off and releases the application.
  /// Stops at the first failure and returns it: with no toolbar (never
  /// built, or deleted by an earlier call) nothing is written and the
  /// messaging session stays logged on.
  Status EndSession();

  // The windows.  The session ends when its last window closes.

  /// Holds the new inspector, so that its Close arrives next.
  Status colInsp_NewInspector(std::shared_ptr<Inspector> inspector);
  /// Ends the session unless another explorer or any inspector is open.
  Status objExpl_Close();
  /// Ends the session unless another inspector is open or an explorer is
  /// active.
  Status objInsp_Close();

  /// Finds the toolbar "Quellbox" on the active explorer, or adds it
  /// docked at the top (made visible only when new), and finds or adds
  /// its five buttons.  Every step goes on past a failure.
  ///
  /// The result is what start-up remembers from it at its second check
  /// point: a failure only when the toolbar is incomplete (no bar, or a
  /// button that could not be found or added), with the description of
  /// the last failure met on the way.  A button property or the bar's
  /// visibility that the host refused leaves a usable toolbar and does
  /// not count: it should not cost the user the screening of a whole
  /// host run.
  Status BuildToolbar();

  // The toolbar's buttons.

  /// Shows the setup window.
  Status CBTitleButton_Click();
  /// Shows the black list manager (sized, entry buttons disabled, list
  /// loaded); empties its entry box when it closes.
  Status CBBBlackList_Click();
  /// The same for the white list manager.
  Status CBBWhiteList_Click();
  /// Shows the activity log viewer, sized and placed, its list loaded.
  Status CBBLog_Click();
  /// Screens the Inbox now, unless a run is in progress.
  Status CBBRun_Click();

  // The screening triggers.  A run covers the whole Inbox; none starts
  // unless ctx.RunState reads "OK", and every one holds it at
  // "PROCESSING" while it lasts, so an event the host delivers during a
  // run (a modal window or box inside it) starts no nested run.

  /// An item arrived in the Inbox: screens it on an Exchange mailbox,
  /// unless the import window is visible.
  Status colItems_ItemAdd(const std::shared_ptr<HostItem>& item);
  /// A send-and-receive ended (hooked only on other mailboxes): screens.
  Status mySync_SyncEnd();

 private:
  Status AcquireNamespace(Application& app);
  Status LogOnMessagingSession();
  Status AcquireExplorers(Application& app);
  Status AcquireInspectors(Application& app);
  Status AcquireActiveExplorer(Application& app);
  Status AcquireInboxItems();
  Status AcquireInboxFolder();
  /// Sizes the list manager, disables its entry buttons, loads its list,
  /// shows it, and empties its entry box once it has closed.
  Status ShowListManager(ListWindow* window, std::string_view what);
  /// Sets one of the toolbar's top, left and row index from its line.
  Status PlaceToolbar(Status (CommandBar::*set)(int), std::string_view line);
  /// Reads the personal key into ctx.Settings.personal_key.
  Status ReadPersonalKey();
  /// Loads the windows hidden, list managers, log viewer, setup, in this
  /// order; the last failure met.
  Status LoadWindows();
  Status HookSyncObject();
  /// The failure of a step that needs an object an earlier step did not
  /// acquire.
  static Failure Missing(std::string_view what);
  /// Shows `failure` as a check point does: OK only, title "Quellbox".
  void ShowCheckPointFailure(const Failure& failure);

  /// The command bars of the active explorer.
  Result<std::shared_ptr<CommandBars>> ActiveCommandBars();
  Status SetTitleCaption(std::string_view caption);
  Status SetRunEnabled(bool enabled);
  Status SaveInboxView();
  void FlushLog();
  void RunAtStartUp();
  /// The sequence of the synchronisation and run-button triggers.
  Status RunNow();

  Context& ctx_;

  // The host objects the session holds; the comment names the event each
  // one delivers to it.
  HeldObject<Application> objOutlook;  // ItemSend
  HeldObject<Namespace> objNS;
  HeldObject<Explorer> objExpl;        // Close
  HeldObject<Explorers> colExpl;
  HeldObject<Inspector> objInsp;       // Close
  HeldObject<Inspectors> colInsp;      // NewInspector
  HeldObject<Items> colItems;          // ItemAdd
  HeldObject<SyncObject> mySync;       // SyncEnd
  HeldObject<CommandBarButton> CBTitleButton;  // Click
  HeldObject<CommandBarButton> CBBBlackList;   // Click
  HeldObject<CommandBarButton> CBBWhiteList;   // Click
  HeldObject<CommandBarButton> CBBLog;         // Click
  HeldObject<CommandBarButton> CBBRun;         // Click
  std::string strProgId;
  std::shared_ptr<CommandBar> CBToolbar;
};

}  // namespace qb
