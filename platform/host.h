// The mail host's object model: the application, its windows (explorers
// and inspectors), its namespace and folders, the toolbar (command bars
// and buttons), the send-and-receive group, and the events the add-in
// listens to.
//
// The add-in holds host objects by shared_ptr; dropping its reference
// releases the object back to the host.  Every operation can fail; a
// failure carries a description text and each caller decides what to do
// with it.  Operations that the host answers with "nothing" (no active
// explorer, no control with that tag) succeed with a null pointer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "platform/mapi.h"
#include "platform/result.h"

namespace qb {

// ---------------------------------------------------------------- toolbar

/// The two button styles the add-in uses.
enum class ButtonStyle { kPictureOnly = 1, kTextOnly = 2 };

/// A button on a command bar.  Click reaches whoever is connected.
class CommandBarButton {
 public:
  virtual ~CommandBarButton() = default;

  virtual Result<std::string> Caption() = 0;
  virtual Status SetCaption(std::string_view caption) = 0;
  virtual Result<std::string> Tag() = 0;
  virtual Status SetTag(std::string_view tag) = 0;
  /// Number of one of the host's built-in button pictures.
  virtual Status SetFaceId(int face_id) = 0;
  virtual Status SetStyle(ButtonStyle style) = 0;
  virtual Status SetTooltipText(std::string_view text) = 0;
  virtual Status SetBeginGroup(bool begins_group) = 0;
  /// The action text that routes the button to its add-in ("<!ProgId>").
  virtual Status SetOnAction(std::string_view action) = 0;
  virtual Result<bool> Enabled() = 0;
  virtual Status SetEnabled(bool enabled) = 0;

  /// Raised when the user clicks the button.
  virtual Event<>& Click() = 0;
};

/// A toolbar of the host's main window.
class CommandBar {
 public:
  virtual ~CommandBar() = default;

  virtual Result<int> Top() = 0;
  virtual Status SetTop(int top) = 0;
  virtual Result<int> Left() = 0;
  virtual Status SetLeft(int left) = 0;
  virtual Result<int> RowIndex() = 0;
  virtual Status SetRowIndex(int row_index) = 0;
  virtual Status SetVisible(bool visible) = 0;
  /// Removes the bar from the host (CommandBar.Delete).
  virtual Status Delete() = 0;
  /// The first control on this bar whose tag equals `tag`, or null.
  virtual Result<std::shared_ptr<CommandBarButton>> FindControl(std::string_view tag) = 0;
  /// Adds a plain button at the end of the bar (Controls.Add(1, parameter)).
  virtual Result<std::shared_ptr<CommandBarButton>> AddButton(std::string_view parameter) = 0;
};

/// The command bars of one explorer window.
class CommandBars {
 public:
  virtual ~CommandBars() = default;
  /// The bar of that name; a failure when there is none.
  virtual Result<std::shared_ptr<CommandBar>> Item(std::string_view name) = 0;
  /// A new permanent toolbar at the top of the window (not a menu bar, not
  /// temporary).
  virtual Result<std::shared_ptr<CommandBar>> Add(std::string_view name) = 0;
};

// ---------------------------------------------------------------- windows

/// Explorer window states; the add-in only ever restores (normal).
enum class WindowState { kNormal = 2 };

/// A main window of the host, showing a folder.
class Explorer {
 public:
  virtual ~Explorer() = default;
  virtual Result<std::shared_ptr<CommandBars>> GetCommandBars() = 0;
  virtual Status SetWindowState(WindowState state) = 0;
  /// Raised when the window is closing.
  virtual Event<>& Close() = 0;
};

/// A window showing one item (a message being written or read).
class Inspector {
 public:
  virtual ~Inspector() = default;
  /// Raised when the window is closing.
  virtual Event<>& Close() = 0;
};

/// The host's open explorers.
class Explorers {
 public:
  virtual ~Explorers() = default;
  virtual Result<int> Count() = 0;
};

/// The host's open inspectors.
class Inspectors {
 public:
  virtual ~Inspectors() = default;
  virtual Result<int> Count() = 0;
  /// Raised when an inspector window opens.
  virtual Event<std::shared_ptr<Inspector>>& NewInspector() = 0;
};

// ---------------------------------------------------------------- folders

/// A host item: a message being sent, a contact, a Sent Items message.
/// Besides its plain-text body it is only read through the safe wrappers
/// (safe_items.h), which accept it as a MapiObject.
class HostItem : public MapiObject {
 public:
  /// The plain-text body.
  virtual Result<std::string> Body() = 0;
  virtual Status SetBody(std::string_view body) = 0;
};

/// A folder's items, visited once each in the host's order.
class Items {
 public:
  virtual ~Items() = default;
  virtual Result<std::vector<std::shared_ptr<HostItem>>> All() = 0;
  /// Raised for every item added to the folder; the item is passed along.
  virtual Event<std::shared_ptr<HostItem>>& ItemAdd() = 0;
};

/// A folder's current view.
class View {
 public:
  virtual ~View() = default;
  virtual Status Save() = 0;
};

/// A folder of the host (MAPIFolder).
class Folder {
 public:
  virtual ~Folder() = default;
  virtual Result<std::string> Name() = 0;
  virtual Result<std::shared_ptr<Items>> GetItems() = 0;
  virtual Result<std::shared_ptr<View>> CurrentView() = 0;
};

/// The name of the top-level folder a server mailbox has beside its own:
/// its shared ("public") folders.  A namespace whose top-level folders
/// include it belongs to a server ("EXCHANGE") mailbox.
inline constexpr std::string_view kServerFoldersName = "Public Folders";

/// The default folders the add-in asks for, by the host's numbers.
enum class DefaultFolder { kSentItems = 5, kInbox = 6, kContacts = 10 };

/// The host's namespace ("MAPI").
class Namespace {
 public:
  virtual ~Namespace() = default;
  virtual Result<std::shared_ptr<Folder>> GetDefaultFolder(DefaultFolder which) = 0;
  /// The top-level folders, one per open message store.
  virtual Result<std::vector<std::shared_ptr<Folder>>> Folders() = 0;
};

/// A send-and-receive group.
class SyncObject {
 public:
  virtual ~SyncObject() = default;
  /// Raised when a synchronisation of this group ends.
  virtual Event<>& SyncEnd() = 0;
};

// ---------------------------------------------------------------- application

/// The host application.
class Application {
 public:
  virtual ~Application() = default;

  virtual Result<std::shared_ptr<Explorers>> GetExplorers() = 0;
  virtual Result<std::shared_ptr<Inspectors>> GetInspectors() = 0;
  /// The active explorer, or null when only inspectors are open.
  virtual Result<std::shared_ptr<Explorer>> ActiveExplorer() = 0;
  /// The namespace of that name; the add-in only asks for "MAPI".
  virtual Result<std::shared_ptr<Namespace>> GetNamespace(std::string_view name) = 0;
  /// The first send-and-receive group (Session.SyncObjects.Item(1)).
  virtual Result<std::shared_ptr<SyncObject>> FirstSyncObject() = 0;
  /// Shuts the host down; it disconnects the add-in on its way out.
  virtual Status Quit() = 0;

  /// Raised before an item leaves.  The handler may change the item's
  /// plain-text body; it may set the flag to cancel the send (the add-in
  /// never does).
  virtual Event<std::shared_ptr<HostItem>, bool*>& ItemSend() = 0;
};

/// The host's object for this add-in.
class AddInInstance {
 public:
  virtual ~AddInInstance() = default;
  virtual Result<std::string> ProgId() = 0;
};

}  // namespace qb
