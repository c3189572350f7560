// How the add-in's windows show one another.  Every window is modal, and
// a window that hands over to another hides itself first: the list
// managers and the log viewer open the help window and each other, and
// each returns to the window that opened it when it closes.
//
// Shown literally, each hand-over would open a modal window from inside
// the modal loop of the one that just hid, so a user going back and forth
// would stack loops without end, and a window could be asked to run
// modally while its own earlier run is still on the stack.  The flow
// keeps this flat instead: ShowModal runs one window's modal loop, and a
// window that hides itself to hand over names its successor with
// ShowNext; once the hidden window's loop has ended, the same ShowModal
// call runs the successor's loop, and so on until no successor is left.
// The caller of ShowModal continues when the whole chain is over, as it
// would have after the nested loops.  A window shown on top of another
// that stays visible (the import window over the white list) simply gets
// a ShowModal of its own.
//
// Plain C++: the Qt windows are Forms; tests use stand-ins.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The add-in's windows.  The first four carry the numbers that
/// SetCallingForm takes.
enum class FormId { kNone = 0, kBlackList = 1, kWhiteList = 2, kHelp = 3, kLog = 4, kSetup = 5, kImport = 6 };

/// SetCallingForm's numbers: 1 the black list window, 2 the white list
/// window, 3 the help window, 4 the log viewer; nothing for any other.
std::optional<FormId> CallingFormOf(int nForm);

/// The window's name for failure texts ("the help window").
std::string FormName(FormId id);

/// One window as the flow shows and hides it.
class Form {
 public:
  virtual ~Form() = default;
  /// Shows the window modally; returns once it is hidden again.
  virtual void RunModal() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
};

class WindowFlow {
 public:
  /// Makes `form` the window `id`; null forgets it.  The form must outlive
  /// its registration.
  void Register(FormId id, Form* form);

  /// Runs the modal loop of `id`, then of every successor named with
  /// ShowNext, in turn; returns when none is left.  A window that is not
  /// registered is a failure (its successors are not shown).  A window
  /// whose modal loop is already running further out is not run again.
  Status ShowModal(FormId id);

  /// Names the window to show modally once the modal loop now ending has
  /// ended; `after` runs when that window has been hidden again.  Outside
  /// any ShowModal, shows it at once.
  void ShowNext(FormId id, std::function<void()> after = {});

  /// Hides `id`, if it is registered.
  void Hide(FormId id);
  /// Whether `id` is registered and shown.
  bool Visible(FormId id) const;

 private:
  struct Step {
    FormId id;
    std::function<void()> after;
  };

  Form* Find(FormId id) const;

  std::map<FormId, Form*> forms_;
  /// The successors waiting in each ShowModal call under way, innermost last.
  std::vector<std::vector<Step>*> chains_;
  /// Windows whose modal loop is running.
  std::set<FormId> running_;
};

}  // namespace qb
