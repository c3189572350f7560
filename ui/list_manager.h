// The sender list managers: one window for the black list and one for the
// white list, built and behaving the same way, with the texts of
// ListWindowTexts.  This is their logic; the Qt windows copy the controls
// to and from the public members and call the operations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/context.h"
#include "lists/sender_lists.h"
#include "ui/window_flow.h"

namespace qb {

class WindowSet;

/// Everything in which the two list managers differ.
struct ListWindowTexts {
  ListKind kind;
  ListKind other_kind;
  const char* kind_text;  ///< "black" or "white", for RemoveFromList
  const char* caption;
  const char* heading;
  const char* add_label;
  const char* count_label_at_first;
  const char* count_suffix;  ///< after N, on every load
  const char* count_missing;
  const char* add_box_tooltip;  ///< empty for the black list
  const char* add_tooltip;
  const char* invalid_entry;
  const char* remove_caption;
  const char* remove_tooltip;
  const char* move_name;  ///< the move button's control name
  const char* move_caption;
  const char* move_tooltip;
  const char* moved;         ///< after the entry, in the status label
  const char* move_refused;  ///< after the entry, in a message box
  const char* refresh_tooltip;
  const char* notepad_tooltip;
  const char* close_tooltip;
  const char* load_error_2;
  const char* load_error_3;
  bool silver_list;  ///< the list's background: silver, or the window colour
  bool has_import;
};

const ListWindowTexts& ListTextsOf(ListKind kind);

/// "Version " + major + "." + minor.
std::string ShortVersionText();
/// The help window's version line, as its callers set it.
std::string HelpVersionText();

/// The sample address in the "Invalid Address" box.
inline constexpr const char* kSampleAddress = "jane.doe@example.com";

class ListManager {
 public:
  ListManager(Context& ctx, WindowSet& windows, ListKind kind);

  /// The creation, once: CallingForm emptied, the version label filled, the
  /// add box emptied.  The white list manager created during a first-run
  /// setup then hides itself and shows the import window.  Every operation
  /// below that another window may call creates first.
  void EnsureCreated();

  /// Refills the entries from the list file (every line, empty ones
  /// included, then one blank entry) and the count label; the selection
  /// goes.  A missing file gives no entries and the missing-file text; a
  /// file that cannot be opened or read shows "Error 2 ..." or
  /// "Error 3 ..." (the lines read before a read failure stay, without
  /// the blank entry and the count).
  void Loadlist();
  /// 1 black list, 2 white list, 3 help, 4 log viewer: the window to show
  /// again on Close.  Other numbers change nothing.
  void SetCallingForm(int nForm);
  /// Delete and Move stay disabled until an entry is selected.
  void DisableEntryButtons() { entry_buttons_enabled = false; }
  void ClearAddBox() { add_text.clear(); }

  /// The user selected `entry`: one that is not empty enables Delete and
  /// Move and empties the status label.
  void Select(const std::string& entry);
  /// Adds the typed entry: a domain rule ("*." ...) or a text with "@";
  /// refuses others ("Invalid Address") and listed ones ("Already
  /// Listed").
  void Add();
  /// Removes every line holding the selected entry, and reloads.  Nothing
  /// happens without a selection, or for the blank entry, which is no line
  /// of the file.
  void Delete();
  /// Moves the selected entry to the other list, or shows why not.
  void Move();
  /// Opens the list file in the user's editor and waits at most 5 seconds.
  void EditWithNotepad();
  void Refresh() { Loadlist(); }
  /// Hands over to the help window, which returns here.
  void Help();
  /// The white list's import window, on top of this one; then reloads.
  void Import();
  /// Hides the window (the black list's add box emptied first) and shows
  /// the calling window, if any.
  void Close();

  /// The entries as the list box shows them: sorted alphabetically,
  /// ignoring letter case (ASCII), equal ones in file order.
  std::vector<std::string> SortedEntries() const;

  FormId id() const { return texts.kind == ListKind::kBlack ? FormId::kBlackList : FormId::kWhiteList; }
  const std::string& path() const;

  const ListWindowTexts& texts;

  // The controls.
  std::string add_text;                   ///< txtAdd
  std::vector<std::string> entries;       ///< lstEntries, in file order (the window sorts)
  int entries_generation = 0;             ///< grows with every load
  std::string selected;                   ///< the selected entry's text; empty: none
  std::string count_label;                ///< lblCount
  std::string status;                     ///< lblStatus
  std::string version_label;              ///< lblVersion
  bool entry_buttons_enabled = true;      ///< Delete and Move
  /// Set when the add box is to take the focus; the window clears it.
  bool focus_add_box = false;
  FormId calling_form = FormId::kNone;    ///< CallingForm

 private:
  /// IsListed; a file error is shown and counts as "cannot tell".
  std::optional<bool> Listed(const std::string& entry, ListKind kind);

  Context& ctx_;
  WindowSet& windows_;
  bool created_ = false;
};

}  // namespace qb
