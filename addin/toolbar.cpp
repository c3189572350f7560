// The session's toolbar: building it at start-up, and the title caption
// and run button state the triggers change.
#include <array>

#include "addin/command_bars.h"
#include "addin/disposition.h"

namespace qb {

Result<std::shared_ptr<CommandBars>> Disposition::ActiveCommandBars() {
  if (!objOutlook) return Missing("The host application");
  auto explorer = objOutlook->ActiveExplorer();
  if (!explorer.ok()) return explorer.failure();
  if (!explorer.value()) return Fail("The host has no active explorer window to show the toolbar in");
  auto bars = explorer.value()->GetCommandBars();
  if (!bars.ok()) return bars.failure();
  if (!bars.value()) return Missing("The explorer's command bars");
  return bars.value();
}

Status Disposition::BuildToolbar() {
  Status last_failure;
  auto note = [&last_failure](Status step) {
    if (!step.ok()) last_failure = std::move(step);
  };

  // A bar left by an earlier host run is found by its name;
  // without one, a new bar is added, docked at the top.
  CBToolbar.reset();
  bool is_new = false;
  auto bars = ActiveCommandBars();
  if (bars.ok()) {
    auto found = bars.value()->Item(kToolbarName);
    if (found.ok()) CBToolbar = found.value();
  }
  if (!CBToolbar) {
    is_new = true;  // the failed lookup only means "no such bar"
    if (!bars.ok()) {
      note(bars.status());
    } else if (auto added = bars.value()->Add(kToolbarName); !added.ok()) {
      note(added.status());
    } else {
      CBToolbar = added.value();
      if (!CBToolbar) note(Missing("The new toolbar"));
    }
  }

  // The buttons, found by their tags or added, each held with its Click.
  using Handler = Status (Disposition::*)();
  const std::array<std::pair<HeldObject<CommandBarButton>*, Handler>, 5> members{{
      {&CBTitleButton, &Disposition::CBTitleButton_Click},
      {&CBBBlackList, &Disposition::CBBBlackList_Click},
      {&CBBWhiteList, &Disposition::CBBWhiteList_Click},
      {&CBBLog, &Disposition::CBBLog_Click},
      {&CBBRun, &Disposition::CBBRun_Click},
  }};
  bool complete = static_cast<bool>(CBToolbar);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ToolbarButton& entry = kToolbarButtons[i];
    auto& [member, handler] = members[i];
    auto button = AddBarButton(strProgId, CBToolbar, entry.caption_and_tag, entry.caption_and_tag, entry.tooltip,
                               entry.face_id, false, entry.style);
    if (!button.ok()) {
      note(button.status());
      member->Release();
      complete = false;
      continue;
    }
    const std::shared_ptr<CommandBarButton>& control = button.value();
    member->Set(control, control->Click().Connect([this, h = handler] { return (this->*h)(); }));
  }

  // A bar found again keeps the visibility the user gave it.  A bar
  // that cannot be shown is still there for the buttons' sake.
  if (is_new && CBToolbar) CBToolbar->SetVisible(true).Ignore();

  if (complete) return {};
  return last_failure.ok() ? Status(Fail("The toolbar is incomplete")) : last_failure;
}

Status Disposition::SetTitleCaption(std::string_view caption) {
  if (!CBTitleButton) return Missing("The toolbar's title button");
  return CBTitleButton->SetCaption(caption);
}

Status Disposition::SetRunEnabled(bool enabled) {
  if (!CBBRun) return Missing("The toolbar's run button");
  return CBBRun->SetEnabled(enabled);
}

}  // namespace qb
