/*
 * Keeps toolbar state in memory so that an add-in can build and use its bars with no screen. Bars
 * are found by name and buttons by tag, and both are shared pointers, so the add-in and the
 * driving program act on the same objects. ToolbarButton follows that path from the application's
 * single explorer to a button, whose Press raises the click event. A bar's deleted flag gates its
 * interface calls and hides it from lookups by name.
 */
#include "platform/linux/headless_host.h"

namespace qb {
namespace {

class OneExplorer final : public Explorers {
 public:
  Result<int> Count() override { return 1; }
};

// The event is real, so handlers can be attached, but nothing here raises it.
class NoInspectors final : public Inspectors {
 public:
  Result<int> Count() override { return 0; }
  Event<std::shared_ptr<Inspector>>& NewInspector() override { return new_inspector_; }

 private:
  Event<std::shared_ptr<Inspector>> new_inspector_;
};

}  // namespace

// ---------------------------------------------------------------- buttons

Status MemoryButton::SetCaption(std::string_view caption) {
  caption_ = std::string(caption);
  return {};
}

Status MemoryButton::SetTag(std::string_view tag) {
  tag_ = std::string(tag);
  return {};
}

Status MemoryButton::SetEnabled(bool enabled) {
  enabled_ = enabled;
  return {};
}

Status MemoryButton::Press() {
  // Success here does not prove that a handler ran: a disabled button gives the same result.
  if (!enabled_) return {};
  return click_.Raise();
}

// ---------------------------------------------------------------- bars

Status MemoryCommandBar::Alive() const {
  if (deleted_) return Fail("The command bar " + name_ + " was deleted");
  return {};
}

Result<int> MemoryCommandBar::Top() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  return top_;
}

Status MemoryCommandBar::SetTop(int top) {
  if (Status s = Alive(); !s.ok()) return s;
  top_ = top;
  return {};
}

Result<int> MemoryCommandBar::Left() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  return left_;
}

Status MemoryCommandBar::SetLeft(int left) {
  if (Status s = Alive(); !s.ok()) return s;
  left_ = left;
  return {};
}

Result<int> MemoryCommandBar::RowIndex() {
  if (Status s = Alive(); !s.ok()) return s.failure();
  return row_index_;
}

Status MemoryCommandBar::SetRowIndex(int row_index) {
  if (Status s = Alive(); !s.ok()) return s;
  row_index_ = row_index;
  return {};
}

// The requested visibility is dropped; only a deleted bar makes the call fail.
Status MemoryCommandBar::SetVisible(bool) { return Alive(); }

// A second Delete fails, as Alive then refuses. Clearing the list drops only the bar's references,
// so a button held elsewhere lives on.
Status MemoryCommandBar::Delete() {
  if (Status s = Alive(); !s.ok()) return s;
  deleted_ = true;
  buttons_.clear();
  return {};
}

Result<std::shared_ptr<CommandBarButton>> MemoryCommandBar::FindControl(std::string_view tag) {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // An unknown tag is a success holding a null pointer, so callers must test the pointer as well
  // as the result.
  return std::shared_ptr<CommandBarButton>(Button(tag));
}

Result<std::shared_ptr<CommandBarButton>> MemoryCommandBar::AddButton(std::string_view) {
  if (Status s = Alive(); !s.ok()) return s.failure();
  // The new button's tag is empty until SetTag, so FindControl cannot find it by its intended tag
  // before then.
  buttons_.push_back(std::make_shared<MemoryButton>());
  return std::shared_ptr<CommandBarButton>(buttons_.back());
}

std::shared_ptr<MemoryButton> MemoryCommandBar::Button(std::string_view tag) const {
  for (const auto& button : buttons_) {
    if (button->tag() == tag) return button;
  }
  return nullptr;
}

Result<std::shared_ptr<CommandBar>> MemoryCommandBars::Item(std::string_view name) {
  if (auto bar = Bar(name)) return std::shared_ptr<CommandBar>(bar);
  return Fail("There is no command bar named " + std::string(name));
}

Result<std::shared_ptr<CommandBar>> MemoryCommandBars::Add(std::string_view name) {
  // Bar skips deleted bars, so a name is free again after Delete: adding, deleting and adding the
  // same name leaves two entries in bars_, of which only the second can be found.
  if (Bar(name)) return Fail("A command bar named " + std::string(name) + " exists already");
  bars_.push_back(std::make_shared<MemoryCommandBar>(std::string(name)));
  return std::shared_ptr<CommandBar>(bars_.back());
}

std::shared_ptr<MemoryCommandBar> MemoryCommandBars::Bar(std::string_view name) const {
  for (const auto& bar : bars_) {
    if (bar->name() == name && !bar->deleted()) return bar;
  }
  return nullptr;
}

// ---------------------------------------------------------------- application

HeadlessApplication::HeadlessApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync)
    : HostApplication(std::move(ns), std::move(sync)),
      explorers_(std::make_shared<OneExplorer>()),
      inspectors_(std::make_shared<NoInspectors>()) {}

Result<std::shared_ptr<Explorers>> HeadlessApplication::GetExplorers() { return explorers_; }

Result<std::shared_ptr<Inspectors>> HeadlessApplication::GetInspectors() { return inspectors_; }

// Hands out the same explorer on every call, so bars added through one result are visible through
// the next and to ToolbarButton.
Result<std::shared_ptr<Explorer>> HeadlessApplication::ActiveExplorer() {
  return std::shared_ptr<Explorer>(explorer_);
}

std::shared_ptr<MemoryButton> HeadlessApplication::ToolbarButton(std::string_view bar,
                                                                 std::string_view tag) const {
  // Null covers a bar that is missing or deleted as well as a tag that no button carries.
  auto found = explorer_->bars().Bar(bar);
  return found ? found->Button(tag) : nullptr;
}

}  // namespace qb
