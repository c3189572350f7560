/*
 * Runs the logic of both sender list windows, which differ by the text table chosen at
 * construction. Loadlist is the one place that fills the entries from the file; adding, deleting
 * and a successful move change the files through the list functions and then reload, so the window
 * shows what the file holds. Results reach the window through public members, while errors and
 * refusals go to message boxes. Moving between windows goes through the shared flow object.
 */
#include "ui/list_manager.h"

#include <algorithm>

#include "context/version.h"
#include "lists/list_editing.h"
#include "lists/list_files.h"
#include "platform/text.h"
#include "platform/text_files.h"
#include "ui/file_entries.h"
#include "ui/window_set.h"

namespace qb {
namespace {

// The values are matched to the fields of ListWindowTexts by position. Most are plain strings, so
// two swapped lines would still compile and show the wrong text; a new field needs its value at
// the same place in both tables.
constexpr ListWindowTexts kBlack{
    ListKind::kBlack,
    ListKind::kWhite,
    "black",
    "Quellbox Black List",
    "Black List Manager",
    "Add Sender To The Black List:",
    "SPAM Senders",
    " SPAM Senders Listed",
    "No SPAM Senders Listed.",
    "",
    "Add an address to the Black List.",
    "Only properly formatted e-mail addresses should be added to the Black List.",
    "Delete ",
    "Permanently Deletes the selected entry.",
    "cmdMoveToWhiteList",
    "Move To White List",
    "Move a selected address to the White List.",
    " has been moved to the White List.",
    " is already listed on the White List.",
    "Refresh the list to ensure you are viewing the latest data.",
    "Open the Black List file in Notepad.",
    "Close Black List Manager and return to Outlook.",
    "Error 2 loading Black List: ",
    "Error 3 loading Black List: ",
    true,
    false,
};

constexpr ListWindowTexts kWhite{
    ListKind::kWhite,
    ListKind::kBlack,
    "white",
    "Quellbox White List",
    "White List Manager",
    "Add Sender To The White List:",
    "Authorized Senders",
    " Authorized Senders Listed",
    "0 Authorized Senders Listed",
    "Type a new address to add.",
    "Add a new address to the White List.",
    "Only properly formatted e-mail addresses should be added to the White List.",
    "Delete",
    "Permanently Deletes the selected address entry.",
    "cmdMoveToBlackList",
    "Move To Black List",
    "Moves a selected address entry to the Black List.",
    " has been moved to the Black List.",
    " is already listed on the Black List.",
    "Click Refresh to ensure you are viewing the most current data.",
    "Open the White List file in Notepad.",
    "Close White List Manager and return to Outlook.",
    "Error 2 loading White List: ",
    "Error 3 loading White List: ",
    false,
    true,
};

}  // namespace

// Both tables have static storage, so the reference that a manager keeps in texts stays valid.
const ListWindowTexts& ListTextsOf(ListKind kind) { return kind == ListKind::kBlack ? kBlack : kWhite; }

std::string ShortVersionText() { return std::string("Version ") + version::kMajorMinor; }

std::string HelpVersionText() { return std::string("Quellbox - Version ") + version::kMajorMinor; }

// count_label reads texts, which works because texts is declared before it in the class; members
// are initialized in declaration order.
ListManager::ListManager(Context& ctx, WindowSet& windows, ListKind kind)
    : texts(ListTextsOf(kind)), count_label(texts.count_label_at_first), ctx_(ctx), windows_(windows) {}

const std::string& ListManager::path() const { return ListPath(ctx_, texts.kind); }

void ListManager::EnsureCreated() {
  if (created_) return;
  // Set before the import window opens, so a call that comes back here while it is showing returns
  // at once.
  created_ = true;
  calling_form = FormId::kNone;
  version_label = ShortVersionText();
  add_text.clear();
  if (texts.has_import && ctx_.StartedForSetup) {
    windows_.flow.Hide(id());
    windows_.flow.ShowModal(FormId::kImport).Ignore();  // a host without the window has nothing to import with
  }
}

void ListManager::Loadlist() {
  EnsureCreated();
  entries.clear();
  selected.clear();
  // Raised before the file is read, so the window also refills its list when the load fails.
  ++entries_generation;
  FileEntries read = ReadEntries(path());
  switch (read.outcome) {
    case FileEntries::Outcome::kMissing:
      count_label = texts.count_missing;
      return;
    case FileEntries::Outcome::kOpenFailed:
      ctx_.services.message_boxes.Show(OkBox(texts.load_error_2 + read.failure));
      return;
    case FileEntries::Outcome::kReadFailed:
      entries = std::move(read.lines);
      ctx_.services.message_boxes.Show(OkBox(texts.load_error_3 + read.failure));
      return;
    case FileEntries::Outcome::kRead:
      break;
  }
  // Counted before the lines are moved away and the blank entry is added: a file of three lines
  // gives four entries and a label starting with "3". An empty file gives 0, not the missing-file
  // text.
  const std::size_t count = read.lines.size();
  entries = std::move(read.lines);
  entries.emplace_back(" ");
  count_label = std::to_string(count) + texts.count_suffix;
}

std::vector<std::string> ListManager::SortedEntries() const {
  std::vector<std::string> sorted = entries;
  // Sorts a copy, so entries keeps the file order. " ", "bob@x" and "Al@x" come out as " ",
  // "Al@x", "bob@x"; comparing without LowerCase would put every capital before the small letters.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  return sorted;
}

void ListManager::SetCallingForm(int nForm) {
  // Must come first: creation resets calling_form and would otherwise wipe the form set below.
  EnsureCreated();
  if (auto form = CallingFormOf(nForm)) calling_form = *form;
}

// An empty line of the file still replaces the selection, after which Delete and Move do nothing;
// the buttons and the status stay as they were.
void ListManager::Select(const std::string& entry) {
  selected = entry;
  if (entry.empty()) return;
  entry_buttons_enabled = true;
  status.clear();
}

// Gives true, false, or no value when the file could not be checked, so that Add can stop instead
// of taking a failure for "not listed".
std::optional<bool> ListManager::Listed(const std::string& entry, ListKind kind) {
  auto listed = IsListed(ctx_, entry, kind);
  if (listed) return listed.value();
  ctx_.services.message_boxes.Show(OkBox(ListTextsOf(kind).load_error_3 + listed.description()));
  return std::nullopt;
}

void ListManager::Add() {
  const std::string entry = add_text;
  if (!entry.starts_with("*.") && entry.find('@') == std::string::npos) {
    std::string text = texts.invalid_entry;
    text += files::kCrLf;
    text += files::kCrLf;
    text += "Example: ";
    text += kSampleAddress;
    ctx_.services.message_boxes.Show(OkBox(text, "Invalid Address"));
    focus_add_box = true;
    return;
  }
  const auto listed = Listed(entry, texts.kind);
  if (!listed) {
    focus_add_box = true;
    return;
  }
  if (*listed) {
    ctx_.services.message_boxes.Show(OkBox(entry + " is already listed.", "Already Listed"));
    add_text.clear();
    focus_add_box = true;
    return;
  }
  // Loadlist does not touch status, so the message survives the reload.
  if (ListMgr(ctx_).AddToList(entry, texts.kind, AddMode::kAdd)) status = "Address Added Successfully.";
  Loadlist();
  add_text.clear();
}

void ListManager::Delete() {
  // The blank entry stands for no line: removing the lines that "hold" a
  // blank could cost the user lines with blanks between addresses.
  if (TrimBlanks(selected).empty()) return;
  // Has to run before Loadlist, which empties selected.
  RemoveFromList(ctx_, selected, texts.kind_text);
  Loadlist();
}

void ListManager::Move() {
  // A copy, because Loadlist clears selected before the status text below is put together.
  const std::string entry = selected;
  if (entry.empty()) return;
  if (ListMgr(ctx_).AddToList(entry, texts.other_kind, AddMode::kMove)) {
    Loadlist();
    status = entry + texts.moved;
    return;
  }
  // On a refusal nothing is reloaded, so the entry stays selected.
  ctx_.services.message_boxes.Show(OkBox(entry + texts.move_refused));
  status = "Select an address in the list.";
}

void ListManager::EditWithNotepad() {
  // An editor that cannot be started leaves the window as it was.
  OpenInEditor(ctx_, path()).status().Ignore();
}

void ListManager::Help() {
  windows_.flow.Hide(id());
  // The form's enum value is passed as the number that CallingFormOf reads, so the two must keep
  // the same numbering.
  windows_.help.SetCallingForm(static_cast<int>(id()));
  windows_.help.version_label = HelpVersionText();
  windows_.flow.ShowNext(FormId::kHelp);
}

void ListManager::Import() {
  if (!texts.has_import) return;
  windows_.flow.ShowModal(FormId::kImport).Ignore();  // no import window: nothing happens
}

void ListManager::Close() {
  if (texts.kind == ListKind::kBlack) add_text.clear();
  windows_.flow.Hide(id());
  if (calling_form == FormId::kNone) return;
  // The caller is used for one return only: the callback forgets it, and a later Close without a
  // new SetCallingForm just hides the window. The callback holds this manager's pointer, so the
  // manager must still exist when it runs.
  windows_.flow.ShowNext(calling_form, [this] { calling_form = FormId::kNone; });
}

}  // namespace qb
