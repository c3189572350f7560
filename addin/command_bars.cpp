#include "addin/command_bars.h"

namespace qb {

std::string ButtonAction(std::string_view prog_id) {
  std::string action = "<!";
  action += prog_id;
  action += '>';
  return action;
}

Result<std::shared_ptr<CommandBarButton>> AddBarButton(std::string_view prog_id,
                                                       const std::shared_ptr<CommandBar>& bar,
                                                       std::string_view caption, std::string_view tag,
                                                       std::string_view tooltip, int face_id,
                                                       bool begin_group, ButtonStyle style) {
  if (!bar) return Fail("No toolbar to put the button \"" + std::string(tag) + "\" on");

  // A button the bar already has is left exactly as the user or an earlier
  // host run left it.
  if (auto found = bar->FindControl(tag); found.ok() && found.value()) return found.value();

  auto added = bar->AddButton(tag);
  if (!added.ok()) return added.failure();
  const std::shared_ptr<CommandBarButton>& button = added.value();
  if (!button) return Fail("The host added no button \"" + std::string(tag) + "\"");

  // Each property is set on its own: one the host refuses leaves the
  // button usable, so it is passed over.
  button->SetCaption(caption).Ignore();
  button->SetTag(tag).Ignore();
  if (style != ButtonStyle::kTextOnly) button->SetFaceId(face_id).Ignore();
  button->SetStyle(style).Ignore();
  button->SetTooltipText(tooltip).Ignore();
  button->SetBeginGroup(begin_group).Ignore();
  button->SetOnAction(ButtonAction(prog_id)).Ignore();
  return button;
}

}  // namespace qb
