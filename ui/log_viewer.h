// The activity log viewer's logic: one day's log line by line, stepping
// from day to day, clearing a day, and taking the address of a selected
// line into either list.  The Qt window copies the controls to and from
// the public members and calls the operations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/context.h"
#include "lists/sender_lists.h"
#include "platform/clock.h"

namespace qb {

class WindowSet;

/// The "Nothing Selected" box's text.
extern const char* const kNothingSelectedText;

class LogViewer {
 public:
  LogViewer(Context& ctx, WindowSet& windows) : ctx_(ctx), windows_(windows) {}

  /// The creation, once: the version label, today's date, both Add buttons
  /// (and Release sender) disabled.
  void EnsureCreated();

  /// The English name of the weekday of `date` ("Sunday" ... "Saturday").
  static std::string GetWeekDay(Date date);

  /// The file holding the log of the viewed day: the current log today,
  /// else that day's archive.
  std::string DayFile() const;

  /// Refills the entries from the viewed day's file (every line, then one
  /// blank entry; nothing when there is no file) and the date label.
  /// Errors are passed over: the lines read so far stay.  The selection
  /// goes; the Add buttons stay as they were.
  void Loadlist();
  /// Makes `date` the viewed day and shows it in the date label: the
  /// weekday, a blank, the short date.
  void Logdate(Date date);

  void PreviousDay();
  void NextDay();
  void Refresh() { Loadlist(); }
  /// The user selected `line`: both Add buttons and Release sender are
  /// enabled when an address is found in it, else disabled.
  void Select(const std::string& line);
  /// Adds the selected line's address to the white (black) list, taking
  /// it off the other list when it is there, and says what happened.
  void AddToWhiteList() { AddTo(ListKind::kWhite); }
  void AddToBlackList() { AddTo(ListKind::kBlack); }
  /// Releases the selected line's address (ReleaseSender on the add-in's
  /// messaging session): white-listed, its held and deleted mail moved
  /// back into the Inbox; says what happened, and shows the log again
  /// with the lines of the release.
  void ReleaseSender();
  /// After a Yes to the warning: deletes the viewed day's file; today's
  /// log starts again with its header.
  void Clear();
  /// Hands over to the list manager, which returns here.
  void ViewWhiteList() { View(ListKind::kWhite); }
  void ViewBlackList() { View(ListKind::kBlack); }
  /// Hands over to the help window, which returns here.
  void Help();
  /// Back to today, hidden, and the host's main window restored.
  void Close();

  std::vector<std::string> entries;  ///< lstEntries, in file order
  int entries_generation = 0;        ///< grows with every load
  std::string selected;              ///< the selected line; empty: none
  bool add_buttons_enabled = false;
  std::string date_label;            ///< lblDate
  std::string version_label;         ///< lblVersion
  Date dtmLogDate{};

 private:
  /// The selected line's address; empty (after saying so when no line is
  /// selected) when there is none to act on.
  std::string SelectedAddress();
  void AddTo(ListKind kind);
  void View(ListKind kind);
  Date Today() const { return ctx_.services.clock.Today(); }

  Context& ctx_;
  WindowSet& windows_;
  bool created_ = false;
};

}  // namespace qb
