// The add-in's toolbar: its name, the five buttons with their captions,
// tags, tooltips, styles and faces, the status captions of the title
// button, and AddBarButton, which finds a button again by its tag or adds
// it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/result.h"

namespace qb {

/// The name the bar is found by again after a host run that did not end
/// normally.
inline constexpr std::string_view kToolbarName = "Quellbox";

/// The title button's status captions: 36 characters each, trailing
/// blanks included, so the bar does not change width between them.
inline constexpr std::string_view kReadyCaption = "Quellbox: Ready                     ";
inline constexpr std::string_view kProcessingCaption = "Quellbox: Processing...             ";
static_assert(kReadyCaption.size() == 36 && kProcessingCaption.size() == 36);

/// The host's built-in button pictures the buttons show.
inline constexpr int kFaceNone = 0;
inline constexpr int kFaceBlackList = 2004;
inline constexpr int kFaceWhiteList = 2006;
inline constexpr int kFaceLog = 1990;
inline constexpr int kFaceRun = 1987;

/// One button of the toolbar.  Its tag is the text it was created with as
/// its caption; the tag is how it is found again.
struct ToolbarButton {
  std::string_view caption_and_tag;
  std::string_view tooltip;
  ButtonStyle style;
  int face_id;  // kFaceNone for a text-only button
};

/// The buttons, in the order they are created: title, black list, white
/// list, activity log, run.
inline constexpr std::array<ToolbarButton, 5> kToolbarButtons{{
    {"Quellbox:", "Click to Edit Quellbox Settings", ButtonStyle::kTextOnly, kFaceNone},
    {"Quellbox Black List", "Quellbox Black List", ButtonStyle::kPictureOnly, kFaceBlackList},
    {"Quellbox White List", "Quellbox White List", ButtonStyle::kPictureOnly, kFaceWhiteList},
    {"Quellbox Activity Log", "Quellbox Activity Log", ButtonStyle::kPictureOnly, kFaceLog},
    {"RUN Quellbox Now", "RUN Quellbox Now", ButtonStyle::kPictureOnly, kFaceRun},
}};

/// The action that routes a button to the add-in: "<!" + ProgId + ">".
std::string ButtonAction(std::string_view prog_id);

/// Finds the control tagged `tag` on `bar` (this bar only) and returns it
/// untouched.  When there is none, adds a plain button at the end of the
/// bar (with the tag as its parameter) and sets, in this order, caption,
/// tag, face (not for a text-only style), style, tooltip, whether it
/// begins a group, and ButtonAction(prog_id); a property that cannot be
/// set is passed over.  A failed lookup is treated as "none found".
///
/// The button found or added; a failure, saying why no button could be
/// added, when neither worked (also when `bar` is null).
Result<std::shared_ptr<CommandBarButton>> AddBarButton(std::string_view prog_id,
                                                       const std::shared_ptr<CommandBar>& bar,
                                                       std::string_view caption, std::string_view tag,
                                                       std::string_view tooltip, int face_id,
                                                       bool begin_group, ButtonStyle style);

}  // namespace qb
