/*
 * Keeps one day's log as plain public members that a window shows, and changes them through
 * operations the window calls. Stepping by a day moves dtmLogDate and then runs Loadlist, which
 * reads the file belonging to that date. Work on a line starts from the string kept by Select: the
 * address is parsed out of it again, then handed to the lists or to the release, with the result
 * told in a message box. Going to another window hides this form first and names it as the form to
 * return to.
 */
#include "ui/log_viewer.h"

#include <array>
#include <chrono>

#include "context/user_files_lock.h"
#include "lists/address.h"
#include "lists/list_editing.h"
#include "logs/activity_log.h"
#include "platform/dates.h"
#include "platform/text_files.h"
#include "screening/held_mail.h"
#include "ui/file_entries.h"
#include "ui/list_manager.h"
#include "ui/window_set.h"

namespace qb {

const char* const kNothingSelectedText =
    "To add addresses you see in the log to the Black List or White List, just select any line in the log "
    "that contains an e-mail address. Quellbox will automatically parse the e-mail address out of the "
    "surrounding text and then add the address to the list you have chosen.";

namespace {

// The address stands between a fixed verb and one of these tails, so each tail brings its own
// leading blank.
struct AddTexts {
  const char* moved;        // after "Moved " + address
  const char* unable;       // after "Unable to add " + address
  const char* added;        // after "Added " + address
};

constexpr AddTexts kToWhite{" from the Black List to the White List.", " to White List.", " to the White List."};
constexpr AddTexts kToBlack{" from the White List to the Black List.", " to Black List.", " to Black List."};

}  // namespace

std::string LogViewer::GetWeekDay(Date date) {
  static constexpr std::array<const char*, 7> kNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
  // c_encoding() gives 0 for Sunday up to 6 for Saturday, so the table has to begin with Sunday; a
  // Wednesday picks index 3.
  return kNames[std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()];
}

void LogViewer::EnsureCreated() {
  if (created_) return;
  // Loadlist calls this each time; the flag keeps later calls from putting the viewed date back to
  // today.
  created_ = true;
  version_label = ShortVersionText();
  Logdate(Today());
  add_buttons_enabled = false;
}

std::string LogViewer::DayFile() const { return LogFileOfDay(ctx_, dtmLogDate, Today()); }

void LogViewer::Loadlist() {
  EnsureCreated();
  entries.clear();
  selected.clear();
  // Raised even when the read brings nothing, so a window comparing it with the number it last
  // showed knows the rows have changed.
  ++entries_generation;
  // Errors are passed over: what was read stays, and the day is still shown.
  FileEntries read = ReadEntries(DayFile());
  // Only the lines are moved out, so read.outcome is still good for the test that follows.
  entries = std::move(read.lines);
  if (read.outcome == FileEntries::Outcome::kRead) entries.emplace_back(" ");
  Logdate(dtmLogDate);
}

void LogViewer::Logdate(Date date) {
  date_label = GetWeekDay(date) + " " + FormatShortDate(date);
  dtmLogDate = date;
}

void LogViewer::PreviousDay() {
  // The date moves first because Loadlist derives both the file and the label from it. The viewer
  // must have been created by now: the first EnsureCreated sets the date to today.
  dtmLogDate = AddDays(dtmLogDate, -1);
  Loadlist();
}

void LogViewer::NextDay() {
  dtmLogDate = AddDays(dtmLogDate, 1);
  Loadlist();
}

void LogViewer::Select(const std::string& line) {
  selected = line;
  // SelectedAddress applies the same '@' test, so a line that enables the buttons also yields an
  // address.
  add_buttons_enabled = GetAddr(line).find('@') != std::string::npos;
}

std::string LogViewer::SelectedAddress() {
  // Can happen with the buttons enabled, since a reload clears the selection but leaves them as
  // they were.
  if (selected.empty()) {
    ctx_.services.message_boxes.Show(OkBox(kNothingSelectedText, "Nothing Selected"));
    return {};
  }
  std::string address = GetAddr(selected);
  return address.find('@') == std::string::npos ? std::string() : address;
}

void LogViewer::ReleaseSender() {
  MessageBoxes& boxes = ctx_.services.message_boxes;
  const std::string address = SelectedAddress();
  if (address.empty()) return;
  // The session is dereferenced for the release below, so a missing one has to end the method
  // here.
  if (!ctx_.CDOSession) {
    boxes.Show(OkBox("Unable to release " + address + ": the mailbox is not open.", "Release Sender"));
    return;
  }
  // Another program's run would find the mail back before the sender is
  // white-listed.
  auto screening = LockScreening(ctx_, std::chrono::seconds(5));
  if (!screening) {
    boxes.Show(OkBox("Unable to release " + address + ": " + screening.description(), "Release Sender"));
    return;
  }
  // The qb:: prefix picks the free function; the bare name would find this member instead.
  auto released = qb::ReleaseSender(ctx_, *ctx_.CDOSession, address);
  // The buffered log lines have to reach the file before Loadlist reads it, after a failed release
  // too.
  FlushLogBuffer(ctx_);
  if (!released) {
    boxes.Show(OkBox("Unable to release " + address + ": " + released.description(), "Release Sender"));
  } else {
    boxes.Show(OkBox("Released " + address + ": " + std::to_string(released.value().from_held) +
                         " held and " + std::to_string(released.value().from_trash) +
                         " deleted messages moved back to the Inbox.",
                     "Sender Released"));
  }
  Loadlist();
}

// Asks both lists before it changes either. An address already on the target is only reported, one
// on the other list is taken off there and then added, and one on neither is simply added.
void LogViewer::AddTo(ListKind kind) {
  MessageBoxes& boxes = ctx_.services.message_boxes;
  const std::string address = SelectedAddress();
  if (address.empty()) return;

  const ListWindowTexts& target = ListTextsOf(kind);
  const ListWindowTexts& other = ListTextsOf(target.other_kind);
  const AddTexts& say = kind == ListKind::kWhite ? kToWhite : kToBlack;
  // A list that cannot be read is reported, and nothing is changed.
  auto on_target = IsListed(ctx_, address, kind);
  if (!on_target) {
    boxes.Show(OkBox(target.load_error_3 + on_target.description()));
    return;
  }
  if (on_target.value()) {
    boxes.Show(OkBox(address + " is already listed.", "Already Listed"));
    return;
  }
  auto on_other = IsListed(ctx_, address, target.other_kind);
  if (!on_other) {
    boxes.Show(OkBox(other.load_error_3 + on_other.description()));
    return;
  }
  if (on_other.value()) RemoveFromList(ctx_, address, other.kind_text);
  if (!ListMgr(ctx_).AddToList(address, kind, AddMode::kAdd)) {
    boxes.Show(OkBox("Unable to add " + address + say.unable));
    return;
  }
  windows_.List(kind).Loadlist();
  // on_other was filled before the removal, so it still tells a move from a plain addition.
  boxes.Show(OkBox(on_other.value() ? "Moved " + address + say.moved : "Added " + address + say.added));
}

void LogViewer::Clear() {
  MessageBoxRequest warning;
  warning.title = "WARNING - You are about to delete the log!";
  warning.text = "This will permanently delete this day's log! Are you sure you want to clear the log?";
  warning.buttons = MessageButtons::kYesNo;
  warning.icon = MessageIcon::kCritical;
  warning.default_button = 1;
  if (ctx_.services.message_boxes.Show(warning) != MessageAnswer::kYes) return;

  entries.clear();
  selected.clear();
  // Counted here as well as in Loadlist, because the return for a missing file skips the load
  // though the entries are already gone.
  ++entries_generation;
  const std::string file = DayFile();
  if (!files::Exists(file)) return;
  // The last argument tells whether the file is today's. After a failure the reload below shows
  // whatever is still in the file.
  if (Status cleared = ClearLogFile(ctx_, file, dtmLogDate == Today()); !cleared) {
    ctx_.services.message_boxes.Show(OkBox("Error clearing the log: " + cleared.description()));
  }
  Loadlist();
}

void LogViewer::View(ListKind kind) {
  windows_.flow.Hide(FormId::kLog);
  ListManager& list = windows_.List(kind);
  // The list is filled and told where to return before it is shown, since ShowNext comes last.
  list.Loadlist();
  list.SetCallingForm(static_cast<int>(FormId::kLog));
  windows_.flow.ShowNext(list.id());
}

void LogViewer::Help() {
  windows_.flow.Hide(FormId::kLog);
  windows_.help.SetCallingForm(static_cast<int>(FormId::kLog));
  windows_.help.version_label = HelpVersionText();
  windows_.flow.ShowNext(FormId::kHelp);
}

void LogViewer::Close() {
  dtmLogDate = Today();
  windows_.flow.Hide(FormId::kLog);
  if (!ctx_.OutlookApp) return;
  // The result can be a failure, or a success holding a null pointer when no main window is open,
  // so both are tested.
  auto explorer = ctx_.OutlookApp->ActiveExplorer();
  if (explorer && explorer.value()) explorer.value()->SetWindowState(WindowState::kNormal).Ignore();
}

}  // namespace qb
