// The host's objects for a machine without a screen: the application with
// one invisible explorer (so that the add-in's connection starts a
// session), command bars and buttons that live in memory, no inspectors,
// the namespace and send-and-receive group it is given, and the send
// event.  The program drives them as a user would drive a desktop host:
// it presses the toolbar's buttons, raises Send/Receive and the send
// event, and asks the application whether the add-in wants it to quit.
//
// Nothing here knows about Maildir or SMTP: the namespace and the
// send-and-receive group are handed in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/linux/host_application.h"

namespace qb {

/// A toolbar button kept in memory.
class MemoryButton final : public CommandBarButton {
 public:
  Result<std::string> Caption() override { return caption_; }
  Status SetCaption(std::string_view caption) override;
  Result<std::string> Tag() override { return tag_; }
  Status SetTag(std::string_view tag) override;
  Status SetFaceId(int) override { return {}; }
  Status SetStyle(ButtonStyle) override { return {}; }
  Status SetTooltipText(std::string_view) override { return {}; }
  Status SetBeginGroup(bool) override { return {}; }
  Status SetOnAction(std::string_view) override { return {}; }
  Result<bool> Enabled() override { return enabled_; }
  Status SetEnabled(bool enabled) override;
  Event<>& Click() override { return click_; }

  /// Clicks the button as a user would: a disabled button does nothing.
  /// Gives the failure the handler handed back.
  Status Press();

  const std::string& tag() const { return tag_; }

 private:
  std::string caption_;
  std::string tag_;
  bool enabled_ = true;
  Event<> click_;
};

/// A toolbar kept in memory; once deleted, every call fails.
class MemoryCommandBar final : public CommandBar {
 public:
  explicit MemoryCommandBar(std::string name) : name_(std::move(name)) {}

  Result<int> Top() override;
  Status SetTop(int top) override;
  Result<int> Left() override;
  Status SetLeft(int left) override;
  Result<int> RowIndex() override;
  Status SetRowIndex(int row_index) override;
  Status SetVisible(bool visible) override;
  Status Delete() override;
  Result<std::shared_ptr<CommandBarButton>> FindControl(std::string_view tag) override;
  Result<std::shared_ptr<CommandBarButton>> AddButton(std::string_view parameter) override;

  const std::string& name() const { return name_; }
  bool deleted() const { return deleted_; }
  /// The first button tagged `tag`, or null.
  std::shared_ptr<MemoryButton> Button(std::string_view tag) const;

 private:
  Status Alive() const;

  std::string name_;
  int top_ = 0, left_ = 0, row_index_ = 0;
  bool deleted_ = false;
  std::vector<std::shared_ptr<MemoryButton>> buttons_;
};

/// The command bars of the invisible explorer.
class MemoryCommandBars final : public CommandBars {
 public:
  /// The bar of that name; a failure when there is none.
  Result<std::shared_ptr<CommandBar>> Item(std::string_view name) override;
  Result<std::shared_ptr<CommandBar>> Add(std::string_view name) override;

  /// The bar of that name that is not deleted, or null.
  std::shared_ptr<MemoryCommandBar> Bar(std::string_view name) const;

 private:
  std::vector<std::shared_ptr<MemoryCommandBar>> bars_;
};

/// The one explorer: never shown, never closed by a user.
class HeadlessExplorer final : public Explorer {
 public:
  Result<std::shared_ptr<CommandBars>> GetCommandBars() override {
    return std::shared_ptr<CommandBars>(bars_);
  }
  Status SetWindowState(WindowState) override { return {}; }
  Event<>& Close() override { return close_; }

  MemoryCommandBars& bars() { return *bars_; }

 private:
  std::shared_ptr<MemoryCommandBars> bars_ = std::make_shared<MemoryCommandBars>();
  Event<> close_;
};

/// The host application without a screen.
class HeadlessApplication final : public HostApplication {
 public:
  /// `ns` answers GetNamespace("MAPI"); `sync` is the first (only)
  /// send-and-receive group.  When the add-in asks the host to quit, the
  /// program ends once the call that asked has returned.
  HeadlessApplication(std::shared_ptr<Namespace> ns, std::shared_ptr<SyncObject> sync);

  /// One explorer, the invisible one.
  Result<std::shared_ptr<Explorers>> GetExplorers() override;
  /// None, ever.
  Result<std::shared_ptr<Inspectors>> GetInspectors() override;
  Result<std::shared_ptr<Explorer>> ActiveExplorer() override;

  HeadlessExplorer& explorer() { return *explorer_; }

  /// The toolbar button tagged `tag` on the bar named `bar`, or null.
  std::shared_ptr<MemoryButton> ToolbarButton(std::string_view bar, std::string_view tag) const;

 private:
  std::shared_ptr<HeadlessExplorer> explorer_ = std::make_shared<HeadlessExplorer>();
  std::shared_ptr<Explorers> explorers_;
  std::shared_ptr<Inspectors> inspectors_;
};

}  // namespace qb
