// The toolbar: built on the fake host's active explorer, found again after
// an abnormal end, and its buttons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/command_bars.h"
#include "tests/addin/test_host.h"

namespace qb {
namespace {

using fakes::FakeCommandBar;
using fakes::TestHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Order matters as much as content. The tests reach buttons by position (0 title, 1 black list, 2
// white list, 3 log, 4 run), and the table of expected properties in the first test runs parallel
// to this list.
const std::vector<std::string> kTags = {fakes::kTitleTag, fakes::kBlackListTag, fakes::kWhiteListTag, fakes::kLogTag,
                                        fakes::kRunTag};

// Keeps the bar's own order, so comparing the result with kTags checks position as well as
// presence.
std::vector<std::string> TagsOf(const FakeCommandBar& bar) {
  std::vector<std::string> tags;
  for (const auto& b : bar.controls) tags.push_back(b->tag);
  return tags;
}

/// A bar as an earlier host run that ended abnormally left it.
std::shared_ptr<FakeCommandBar> LeftOverBar(TestHost& h, const std::vector<std::string>& tags) {
  // Call this before Start, which is when the add-in looks for its bar. Put and PutButton do not
  // count as Add or AddButton calls, so the tests can expect 0 of those after a start that reuses
  // the bar.
  auto bar = h.w.explorer->command_bars->Put("Quellbox");
  // Hidden on purpose: a start that showed the bar again would turn this to true, and the tests
  // check that it stays false.
  bar->visible = false;
  for (const auto& tag : tags) bar->PutButton(tag);
  return bar;
}

// With no bar in place, start-up has to create it, make it visible and add the buttons in the
// order of kTags.
TEST(ToolbarTest, FirstStartCreatesTheBarWithItsFiveButtons) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  auto bar = h.Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->visible);
  ASSERT_EQ(TagsOf(*bar), kTags);

  // One row per entry of kTags, in the same order. Face 0 in the title row means that no face was
  // set, since that button shows text only.
  struct Expected {
    const char* tooltip;
    ButtonStyle style;
    int face;
  };
  const Expected expected[] = {
      {"Click to Edit Quellbox Settings", ButtonStyle::kTextOnly, 0},
      {"Quellbox Black List", ButtonStyle::kPictureOnly, 2004},
      {"Quellbox White List", ButtonStyle::kPictureOnly, 2006},
      {"Quellbox Activity Log", ButtonStyle::kPictureOnly, 1990},
      {"RUN Quellbox Now", ButtonStyle::kPictureOnly, 1987},
  };
  // The count of buttons was asserted above through TagsOf, so controls[i] is in range for each i
  // here.
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    SCOPED_TRACE(kTags[i]);
    const auto& b = *bar->controls[i];
    EXPECT_EQ(b.parameter, kTags[i]);
    EXPECT_EQ(b.tooltip, expected[i].tooltip);
    EXPECT_EQ(b.style, expected[i].style);
    EXPECT_EQ(b.face_id, expected[i].face);
    EXPECT_FALSE(b.begin_group);
    // The action string is the add-in's program name between "<!" and ">". AddBarButtonTest shows
    // the same rule with another name: "P.Connect" becomes "<!P.Connect>".
    EXPECT_EQ(b.on_action, "<!Quellbox.Connect>");
  }
  // A picture button gets its properties in this order; the text button
  // gets no face.
  EXPECT_THAT(bar->controls[1]->set_order, ElementsAre("SetCaption", "SetTag", "SetFaceId", "SetStyle",
                                                       "SetTooltipText", "SetBeginGroup", "SetOnAction"));
  // Start-up then sets the ready caption twice (once for every mailbox,
  // once more on a mailbox without an Exchange server).
  EXPECT_THAT(bar->controls[0]->set_order, ElementsAre("SetCaption", "SetTag", "SetStyle", "SetTooltipText",
                                                       "SetBeginGroup", "SetOnAction", "SetCaption", "SetCaption"));
  // "Quellbox:" at creation, the ready caption from start-up on.
  EXPECT_EQ(bar->controls[0]->caption, "Quellbox: Ready                     ");
  EXPECT_EQ(bar->controls[1]->caption, "Quellbox Black List");
  // Start-up ends with the run button usable; a run disables it while it works.
  EXPECT_TRUE(bar->controls[4]->enabled);
}

TEST(ToolbarTest, StatusCaptionsAreThirtySixCharacters) {
  // Both captions are padded to one length: "Quellbox: Ready" has 15 characters and takes 21
  // spaces, "Quellbox: Processing..." has 23 and takes 13. Changing either text means recounting
  // its padding.
  EXPECT_EQ(kReadyCaption, "Quellbox: Ready" + std::string(21, ' '));
  EXPECT_EQ(kProcessingCaption, "Quellbox: Processing..." + std::string(13, ' '));
}

TEST(ToolbarTest, ABarLeftOverWithAllButtonsIsTakenAsItIs) {
  TestHost h;
  h.w.SetUpAccount();
  auto bar = LeftOverBar(h, kTags);
  ASSERT_TRUE(h.Start().ok());
  // Compares pointers, so a new bar with the same name and buttons would fail here.
  EXPECT_EQ(h.Bar(), bar);
  EXPECT_EQ(h.w.explorer->command_bars->Calls("Add"), 0);
  EXPECT_EQ(bar->Calls("AddButton"), 0);
  EXPECT_EQ(bar->Calls("SetVisible"), 0);
  // The bar was left hidden and stays so: showing it belongs to creating it, not to finding it.
  EXPECT_FALSE(bar->visible);
  // Only start-up's ready caption and enabled run button touch them.
  EXPECT_THAT(bar->controls[0]->set_order, ElementsAre("SetCaption", "SetCaption"));
  EXPECT_THAT(bar->controls[4]->set_order, ElementsAre("SetEnabled"));
  // Positions 1 to 3 are the two list buttons and the log button, whose properties start-up leaves
  // alone.
  for (int i = 1; i < 4; ++i) EXPECT_THAT(bar->controls[i]->set_order, IsEmpty());
  // The action string of a found button is not filled in either. The click below still works
  // because it travels through the button's click event, which start-up connects for found buttons
  // too.
  EXPECT_EQ(bar->controls[1]->on_action, "");
  // They still reach the session.
  ASSERT_TRUE(h.Click(fakes::kBlackListTag).ok());
  EXPECT_EQ(h.w.black_list_window.Calls("ShowModal"), 1);
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
}

TEST(ToolbarTest, ARemovedRunButtonIsAddedAgainAtTheEnd) {
  TestHost h;
  h.w.SetUpAccount();
  // The one missing button is also the last in kTags, so adding it at the end restores the full
  // order that TagsOf is compared with below.
  auto bar = LeftOverBar(h, {fakes::kTitleTag, fakes::kBlackListTag, fakes::kWhiteListTag, fakes::kLogTag});
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(bar->Calls("AddButton"), 1);
  EXPECT_EQ(TagsOf(*bar), kTags);
  EXPECT_EQ(bar->controls[4]->on_action, "<!Quellbox.Connect>");
  EXPECT_EQ(bar->controls[4]->face_id, 1987);
  // Adding one button does not cause the found ones to be set up again.
  EXPECT_THAT(bar->controls[1]->set_order, IsEmpty());
  EXPECT_FALSE(bar->visible);
  EXPECT_EQ(h.w.ctx.RunState, "OK");
}

// Whether a failure BuildToolbar met counts at the second check point: only
// when it leaves the toolbar without the bar or a button.
TEST(ToolbarTest, AFailureTheToolbarWorkedAroundDoesNotCount) {
  TestHost h;
  h.w.SetUpAccount();
  auto bar = LeftOverBar(h, kTags);
  // FailOnce spoils a single lookup. The four that follow find their buttons, which is why
  // AddButton is called once and not five times.
  bar->FailOnce("FindControl", "Method 'FindControl' failed");
  ASSERT_TRUE(h.Start().ok());
  // The title button was not found, so one was added; the toolbar works.
  EXPECT_EQ(bar->Calls("AddButton"), 1);
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
  EXPECT_EQ(h.w.ctx.RunState, "OK");
}

TEST(ToolbarTest, AButtonThatCouldNotBeAddedCounts) {
  TestHost h;
  h.w.SetUpAccount();
  // The black list button is left out, so AddButton is needed exactly for that one.
  auto bar = LeftOverBar(h, {fakes::kTitleTag, fakes::kWhiteListTag, fakes::kLogTag, fakes::kRunTag});
  // FailOn, unlike FailOnce, keeps failing, so a second attempt at adding the button could not
  // succeed either.
  bar->FailOn("AddButton", "Out of memory");
  // The connection itself still succeeds. The failure shows in a message box and in a run state
  // that never reaches "OK".
  ASSERT_TRUE(h.Start().ok());
  EXPECT_THAT(h.w.message_boxes.Texts(), ElementsAre("Out of memory"));
  // "PROCESSING" is the value the state also has during a run; here start-up stops before setting
  // it to "OK".
  EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
  // The buttons that are there still work.
  ASSERT_TRUE(h.Click(fakes::kLogTag).ok());
  EXPECT_EQ(h.w.log_window.Calls("ShowModal"), 1);
}

// Without a bar there is nothing to put buttons on. Start must survive that and still return
// success to the host.
TEST(ToolbarTest, ABarThatCannotBeAddedLeavesNoButtons) {
  TestHost h;
  h.w.SetUpAccount();
  h.w.explorer->command_bars->FailOn("Add", "Command bar cannot be created");
  ASSERT_TRUE(h.Start().ok());
  EXPECT_EQ(h.Bar(), nullptr);
  // One message for the whole toolbar, although five buttons are missing as a consequence. No
  // click follows, because TestHost::Click needs a button to exist.
  ASSERT_EQ(h.w.message_boxes.shown.size(), 1u);
  EXPECT_EQ(h.w.ctx.RunState, "PROCESSING");
}

// Calls AddBarButton directly, without a host. The tag alone decides between finding and adding.
TEST(AddBarButtonTest, FindsByTagOnThisBarOrAdds) {
  fakes::Journal journal;
  auto bar = std::make_shared<FakeCommandBar>("Bar", &journal);
  auto existing = bar->PutButton("Tag A");
  // Writing the field directly does not enter set_order, so anything recorded there later would
  // come from AddBarButton.
  existing->caption = "changed by the user";

  // Caption, tooltip, face and group are passed but must have no effect, because a button tagged
  // "Tag A" is already there. A user's own changes to a button therefore survive a restart.
  auto found = AddBarButton("P.Connect", bar, "Caption A", "Tag A", "Tip", 10, true, ButtonStyle::kPictureOnly);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), existing);
  EXPECT_EQ(existing->caption, "changed by the user");
  EXPECT_THAT(existing->set_order, IsEmpty());

  auto added = AddBarButton("P.Connect", bar, "Caption B", "Tag B", "Tip B", 10, true, ButtonStyle::kPictureOnly);
  ASSERT_TRUE(added.ok());
  auto b = bar->Button("Tag B");
  ASSERT_NE(b, nullptr);
  // The result is the button on the bar itself, not a copy, so a caller can connect to its events.
  EXPECT_EQ(added.value(), b);
  EXPECT_EQ(b->caption, "Caption B");
  EXPECT_TRUE(b->begin_group);
  EXPECT_EQ(b->on_action, "<!P.Connect>");
}

/// A bar whose next added button is the one given, so that a test can
/// script its failures before it is added.
class BarAddingGivenButton final : public CommandBar {
 public:
  // The test keeps its own shared pointer to the button and inspects it after AddBarButton has
  // returned.
  explicit BarAddingGivenButton(std::shared_ptr<fakes::FakeButton> next) : next_(std::move(next)) {}
  // The members for position, visibility and deletion simply succeed; this test looks at nothing
  // but the button.
  Result<int> Top() override { return 0; }
  Status SetTop(int) override { return {}; }
  Result<int> Left() override { return 0; }
  Status SetLeft(int) override { return {}; }
  Result<int> RowIndex() override { return 0; }
  Status SetRowIndex(int) override { return {}; }
  Status SetVisible(bool) override { return {}; }
  Status Delete() override { return {}; }
  // Success with a null pointer means "no such button", which is different from a failed lookup.
  // It sends AddBarButton on to AddButton.
  Result<std::shared_ptr<CommandBarButton>> FindControl(std::string_view) override {
    return std::shared_ptr<CommandBarButton>();
  }
  // Ignores its argument and hands out the same button at each call.
  Result<std::shared_ptr<CommandBarButton>> AddButton(std::string_view) override {
    return std::shared_ptr<CommandBarButton>(next_);
  }

 private:
  std::shared_ptr<fakes::FakeButton> next_;
};

// A setter that fails must not stop the later ones, nor turn the whole call into a failure: a
// button without its face or tooltip is still usable.
TEST(AddBarButtonTest, PropertiesTheHostRefusesArePassedOver) {
  auto button = std::make_shared<fakes::FakeButton>("Button");
  button->FailOn("SetFaceId", "Invalid face");
  button->FailOn("SetTooltipText", "Too long");
  auto bar = std::make_shared<BarAddingGivenButton>(button);
  auto added = AddBarButton("P.Connect", bar, "C", "T", "Tip", 99, false, ButtonStyle::kPictureOnly);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(added.value(), button);
  // Refused setters are not recorded. Of the seven steps for a picture button, SetFaceId and
  // SetTooltipText are missing and the other five keep their order.
  EXPECT_THAT(button->set_order, ElementsAre("SetCaption", "SetTag", "SetStyle", "SetBeginGroup", "SetOnAction"));
}

TEST(AddBarButtonTest, NoButtonWithoutABarOrWhenAddingFails) {
  // A null bar is a permitted argument and yields a failure result. This is the case when the bar
  // could not be created.
  auto none = AddBarButton("P.Connect", nullptr, "C", "T", "Tip", 1, false, ButtonStyle::kPictureOnly);
  EXPECT_FALSE(none.ok());

  fakes::Journal journal;
  auto bar = std::make_shared<FakeCommandBar>("Bar", &journal);
  bar->FailOn("AddButton", "Out of memory");
  auto failed = AddBarButton("P.Connect", bar, "C", "T", "Tip", 1, false, ButtonStyle::kPictureOnly);
  // The host's own error text is passed on unchanged, so it can end up in the message box as it
  // is.
  EXPECT_EQ(failed.description(), "Out of memory");
}

// ---------------------------------------------------------------- the buttons

TEST(ButtonTest, TheTitleButtonOpensTheSetup) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  ASSERT_TRUE(h.Click(fakes::kTitleTag).ok());
  // A count of 1 also shows that Start opened no setup window of its own on an account that is set
  // up.
  EXPECT_EQ(h.w.setup_window.Calls("ShowModal"), 1);
}

// Both list buttons follow the same steps on different windows, so one table covers them.
TEST(ButtonTest, TheListManagersAreSizedFilledShownAndEmptiedAfterwards) {
  struct Case {
    const char* tag;
    // A pointer to member, because each case builds its own FakeWorld and the window does not
    // exist yet when the table is written.
    fakes::FakeListWindow fakes::FakeWorld::*window;
    const char* name;
  };
  for (const Case& c : {Case{fakes::kBlackListTag, &fakes::FakeWorld::black_list_window, "frmBlackList"},
                        Case{fakes::kWhiteListTag, &fakes::FakeWorld::white_list_window, "frmWhitelist"}}) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.w.SetUpAccount();
    ASSERT_TRUE(h.Start().ok());
    fakes::FakeListWindow& window = h.w.*c.window;
    // Stands in for a user who types while the window is open. The box can be empty afterwards
    // only if it is cleared after ShowModal returns; clearing it earlier would leave the typed
    // text.
    window.while_shown = [&window] { window.add_box = "typed@example.com"; };
    // Drops what start-up recorded, so that the comparison below covers the click alone.
    h.w.journal.Clear();

    ASSERT_TRUE(h.Click(c.tag).ok());
    EXPECT_EQ(window.height, 6855);
    EXPECT_EQ(window.width, 10125);
    EXPECT_FALSE(window.entry_buttons_enabled);
    EXPECT_EQ(window.add_box, "");
    const std::string n = c.name;
    // Height comes before width in the size entry: 6855x10125. The list is loaded before the
    // window is shown, since ShowModal returns only after it closes.
    EXPECT_THAT(h.w.journal.Matching(n), ElementsAre(n + ".SetSizeTwips 6855x10125", n + ".DisableEntryButtons",
                                                     n + ".Loadlist", n + ".ShowModal", n + ".ClearAddBox"));
  }
}

// Button handlers return their failure to the host and show no message box, unlike failures during
// start-up.
TEST(ButtonTest, AFailingStepEndsTheHandlerAndGoesBackToTheHost) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  h.w.white_list_window.FailOn("Loadlist", "Cannot open the white list");
  EXPECT_EQ(h.Click(fakes::kWhiteListTag).description(), "Cannot open the white list");
  // Loadlist comes before ShowModal, so a list that cannot be read never appears as an empty
  // window.
  EXPECT_EQ(h.w.white_list_window.Calls("ShowModal"), 0);
  EXPECT_THAT(h.w.message_boxes.shown, IsEmpty());
}

TEST(ButtonTest, TheLogViewerIsSizedPlacedFilledAndShown) {
  TestHost h;
  h.w.SetUpAccount();
  ASSERT_TRUE(h.Start().ok());
  h.w.journal.Clear();
  ASSERT_TRUE(h.Click(fakes::kLogTag).ok());
  EXPECT_EQ(h.w.log_window.height, 6855);
  EXPECT_EQ(h.w.log_window.width, 10695);
  EXPECT_EQ(h.w.log_window.top, 500);
  EXPECT_EQ(h.w.log_window.left, 500);
  // The log viewer gets size and place in a single step. Its journal entry carries no numbers,
  // which is why the four fields are checked one by one above.
  EXPECT_THAT(h.w.journal.Matching("frmLog"),
              ElementsAre("frmLog.SetGeometryTwips", "frmLog.Loadlist", "frmLog.ShowModal"));
}

}  // namespace
}  // namespace qb
