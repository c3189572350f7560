// A fake mail host: application, windows, namespace and folders, command
// bars and buttons, the send-and-receive group, host items.  Everything is
// in memory; every operation can be failed through Scriptable, by its
// method name ("Item", "Add", "SetCaption", "Count", ...), and is
// journaled as "<name>.<Operation>".
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/safe_items.h"
#include "tests/fakes/scriptable.h"

namespace qb::fakes {

// ---------------------------------------------------------------- toolbar

class FakeButton final : public CommandBarButton, public Scriptable {
 public:
  using Scriptable::Scriptable;

  // The getters and setters here are one-line calls of Get and Set below, which ask Scriptable
  // first and touch the field afterwards. A failure scripted for "SetCaption" therefore leaves the
  // caption as it was.
  Result<std::string> Caption() override { return Get("Caption", caption); }
  // The view is turned into a std::string here because Set deduces T from the field and from the
  // value; with a bare string_view the two would disagree and the call would not compile.
  Status SetCaption(std::string_view v) override { return Set("SetCaption", caption, std::string(v)); }
  Result<std::string> Tag() override { return Get("Tag", tag); }
  Status SetTag(std::string_view v) override { return Set("SetTag", tag, std::string(v)); }
  Status SetFaceId(int v) override { return Set("SetFaceId", face_id, v); }
  Status SetStyle(ButtonStyle v) override { return Set("SetStyle", style, v); }
  Status SetTooltipText(std::string_view v) override { return Set("SetTooltipText", tooltip, std::string(v)); }
  Status SetBeginGroup(bool v) override { return Set("SetBeginGroup", begin_group, v); }
  Status SetOnAction(std::string_view v) override { return Set("SetOnAction", on_action, std::string(v)); }
  Result<bool> Enabled() override { return Get("Enabled", enabled); }
  Status SetEnabled(bool v) override { return Set("SetEnabled", enabled, v); }
  // Handed out by reference, so that a test raising `click` reaches the handlers the program
  // connected. It does not go through Call, so connecting is neither journaled nor open to a
  // scripted failure.
  Event<>& Click() override { return click; }

  // What AddButton was given. A button placed with PutButton has it empty, which tells a button
  // made through the interface from one that was there before.
  std::string parameter;
  std::string caption;
  // The key FindControl and Button search by. It is empty on a button fresh from AddButton, so the
  // button cannot be found by its tag until SetTag has succeeded.
  std::string tag;
  int face_id = 0;
  ButtonStyle style = ButtonStyle::kPictureOnly;
  std::string tooltip;
  bool begin_group = false;
  std::string on_action;
  bool enabled = true;
  /// The order of the property writes, as "SetCaption", "SetTag", ...
  std::vector<std::string> set_order;
  Event<> click;

 private:
  template <typename T>
  Result<T> Get(const std::string& op, const T& v) {
    // A scripted failure is returned in place of the value; the stored field is not read at all in
    // that case.
    if (auto f = Call(op)) return *f;
    return v;
  }
  // Shared by the property setters. It passes just the operation to Call, without the value,
  // unlike the Set of FakeCommandBar; a test that wants the value reads the field.
  template <typename T>
  Status Set(const std::string& op, T& field, T v) {
    if (auto f = Call(op)) return *f;
    field = std::move(v);
    // Recorded after the write, so a setter that failed is missing from set_order: SetCaption, a
    // failing SetTag, then SetStyle gives "SetCaption", "SetStyle".
    set_order.push_back(op);
    return {};
  }
};

// A toolbar with its position and buttons. Deletion is a flag and not a removal: the object stays
// in FakeCommandBars::bars, so a test can still inspect it, while its position and visibility
// properties answer with an error.
class FakeCommandBar final : public CommandBar, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<int> Top() override { return Get("Top", top); }
  Status SetTop(int v) override { return Set("SetTop", top, v); }
  Result<int> Left() override { return Get("Left", left); }
  Status SetLeft(int v) override { return Set("SetLeft", left, v); }
  Result<int> RowIndex() override { return Get("RowIndex", row_index); }
  Status SetRowIndex(int v) override { return Set("SetRowIndex", row_index, v); }
  Status SetVisible(bool v) override { return Set("SetVisible", visible, v); }
  Status Delete() override {
    // A scripted failure leaves `deleted` false, so the bar goes on answering and is still found
    // by name.
    if (auto f = Call("Delete")) return *f;
    deleted = true;
    return {};
  }
  // A tag that no button carries is a success holding a null pointer, not a failure, so callers
  // must test the pointer as well as the result. With two buttons of one tag, the one added first
  // is given.
  Result<std::shared_ptr<CommandBarButton>> FindControl(std::string_view wanted) override {
    if (auto f = Call("FindControl", wanted)) return *f;
    for (auto& b : controls) {
      if (b->tag == wanted) return std::shared_ptr<CommandBarButton>(b);
    }
    return std::shared_ptr<CommandBarButton>();
  }
  Result<std::shared_ptr<CommandBarButton>> AddButton(std::string_view parameter) override {
    if (auto f = Call("AddButton", parameter)) return *f;
    // The journal name nests: on the bar "Bar[Main]" the parameter "Run" gives
    // "Bar[Main].Button[Run]", so its clicks aside, what is done to the button is journaled under
    // that prefix.
    auto b = std::make_shared<FakeButton>(name() + ".Button[" + std::string(parameter) + "]", journal);
    b->parameter = std::string(parameter);
    controls.push_back(b);
    return std::shared_ptr<CommandBarButton>(b);
  }

  /// A button as the user (or an earlier host run) left it on the bar.
  std::shared_ptr<FakeButton> PutButton(const std::string& with_tag) {
    // Writes the fields directly instead of through the setters. Nothing is journaled, no scripted
    // failure applies, and set_order stays empty, so writes seen there later were made by the
    // program.
    auto b = std::make_shared<FakeButton>(name() + ".Button[" + with_tag + "]", journal);
    b->tag = with_tag;
    b->caption = with_tag;
    controls.push_back(b);
    return b;
  }
  /// The button with that tag, or null.
  std::shared_ptr<FakeButton> Button(const std::string& with_tag) const {
    // A look-up for tests: the same search as FindControl, but without a journal entry and giving
    // the fake itself, with its fields.
    for (auto& b : controls) {
      if (b->tag == with_tag) return b;
    }
    return nullptr;
  }

  std::string bar_name;
  int top = 0, left = 0, row_index = 0;
  bool visible = false;
  bool deleted = false;
  std::vector<std::shared_ptr<FakeButton>> controls;
  // The journal handed on to new buttons. It is kept apart from the one Scriptable holds for the
  // bar's own entries, so whoever makes a bar must set both, as FakeCommandBars::Put does.
  Journal* journal = nullptr;

 private:
  template <typename T>
  Result<T> Get(const std::string& op, const T& v) {
    // Checked before Call, so reading a deleted bar gives this error even when another failure is
    // scripted, and leaves no journal entry.
    if (deleted) return Fail("The command bar was deleted");
    if (auto f = Call(op)) return *f;
    return v;
  }
  template <typename T>
  Status Set(const std::string& op, T& field, T v) {
    if (deleted) return Fail("The command bar was deleted");
    // The new value goes along as the detail of the call: SetTop(40) passes "40", and
    // SetVisible(true) passes "1", since std::to_string takes a bool as an int.
    if (auto f = Call(op, std::to_string(v))) return *f;
    field = v;
    return {};
  }
};

class FakeCommandBars final : public CommandBars, public Scriptable {
 public:
  using Scriptable::Scriptable;

  // An unknown or deleted bar is a failure here, not a null pointer as in FindControl. Code that
  // looks for its toolbar has to take this error as the sign that it must add one.
  Result<std::shared_ptr<CommandBar>> Item(std::string_view wanted) override {
    if (auto f = Call("Item", wanted)) return *f;
    if (auto bar = Bar(std::string(wanted))) return std::shared_ptr<CommandBar>(bar);
    return Fail("Invalid procedure call or argument");
  }
  // Does not look for a bar of the same name. A second Add makes a second bar, and Item goes on
  // finding the earlier one until that is deleted.
  Result<std::shared_ptr<CommandBar>> Add(std::string_view bar_name) override {
    if (auto f = Call("Add", bar_name)) return *f;
    return std::shared_ptr<CommandBar>(Put(std::string(bar_name)));
  }

  /// A bar as an earlier host run left it.
  std::shared_ptr<FakeCommandBar> Put(const std::string& bar_name) {
    // Both journals are set, the constructor's for the bar's own calls and the member for the
    // buttons it will make. Put itself is not journaled, so a bar prepared by a test leaves no
    // trace.
    auto bar = std::make_shared<FakeCommandBar>("Bar[" + bar_name + "]", journal);
    bar->bar_name = bar_name;
    bar->journal = journal;
    bars.push_back(bar);
    return bar;
  }
  /// The bar of that name that is not deleted, or null.
  std::shared_ptr<FakeCommandBar> Bar(const std::string& bar_name) const {
    for (auto& bar : bars) {
      // Skipping deleted bars lets a name be used again: after Delete and a new Add of "Main",
      // `bars` holds two entries and the second is found.
      if (bar->bar_name == bar_name && !bar->deleted) return bar;
    }
    return nullptr;
  }

  std::vector<std::shared_ptr<FakeCommandBar>> bars;
  Journal* journal = nullptr;
};

// ---------------------------------------------------------------- windows

class FakeExplorer final : public Explorer, public Scriptable {
 public:
  // Reads name() and not `n`, which has been moved from by the time the body runs. The command
  // bars exist already, made by their member initializer, and take a name such as
  // "Explorer1.CommandBars" and the journal, both for themselves and for the bars they make.
  FakeExplorer(std::string n, Journal* j) : Scriptable(std::move(n), j) {
    command_bars->set_name(name() + ".CommandBars");
    command_bars->set_journal(j);
    command_bars->journal = j;
  }
  Result<std::shared_ptr<CommandBars>> GetCommandBars() override {
    if (auto f = Call("GetCommandBars")) return *f;
    return std::shared_ptr<CommandBars>(command_bars);
  }
  Status SetWindowState(WindowState state) override {
    if (auto f = Call("SetWindowState")) return *f;
    window_state = state;
    return {};
  }
  Event<>& Close() override { return close; }

  std::shared_ptr<FakeCommandBars> command_bars = std::make_shared<FakeCommandBars>();
  // Empty until a SetWindowState has succeeded, so a test can tell a window that was never touched
  // from one set to some state.
  std::optional<WindowState> window_state;
  Event<> close;
};

// Not a Scriptable: an inspector has nothing but its Close event here, and nothing on it can be
// made to fail.
class FakeInspector final : public Inspector {
 public:
  Event<>& Close() override { return close; }
  Event<> close;
};

// Declared ahead because the two window collections hold a reference to the application. Their
// Count bodies need its members and so stand below the class.
class FakeApplication;

class FakeExplorers final : public Explorers, public Scriptable {
 public:
  // Just stores the reference, which matters because the application calls this from its own
  // constructor, before it is complete. The application must outlive the collection.
  FakeExplorers(FakeApplication& app, Journal* j) : Scriptable("Explorers", j), app_(app) {}
  Result<int> Count() override;

 private:
  FakeApplication& app_;
};

class FakeInspectors final : public Inspectors, public Scriptable {
 public:
  FakeInspectors(FakeApplication& app, Journal* j) : Scriptable("Inspectors", j), app_(app) {}
  Result<int> Count() override;
  Event<std::shared_ptr<Inspector>>& NewInspector() override { return new_inspector; }
  Event<std::shared_ptr<Inspector>> new_inspector;

 private:
  FakeApplication& app_;
};

// ---------------------------------------------------------------- items and folders

class FakeRecipient;

/// A host item: a message being sent, a contact, a Sent Items message.
class FakeHostItem final : public HostItem, public Scriptable {
 public:
  using Scriptable::Scriptable;

  Result<std::string> Body() override {
    if (auto f = Call("Body")) return *f;
    return body;
  }
  Status SetBody(std::string_view b) override {
    if (auto f = Call("SetBody")) return *f;
    body = std::string(b);
    return {};
  }

  std::string body;
  /// As the safe mail wrapper sees the item.
  std::vector<std::shared_ptr<FakeRecipient>> recipients;
  std::string to;
  // Set by FakeSafeMailItem::Save once that succeeds; the item has no Save of its own.
  bool saved = false;
  /// As the safe contact wrapper sees the item.
  std::string message_class = "IPM.Note";
  // Unset means a contact without an address, for which FakeSafeContactItem::Email1Address fails.
  // An empty string would be read as a success.
  std::optional<std::string> email1;
};

class FakeItems final : public Items, public Scriptable {
 public:
  using Scriptable::Scriptable;

  // Gives a copy of the list, so items that arrive later do not show up in it, while the items
  // themselves are shared with the test.
  Result<std::vector<std::shared_ptr<HostItem>>> All() override {
    if (auto f = Call("All")) return *f;
    return std::vector<std::shared_ptr<HostItem>>(items.begin(), items.end());
  }
  Event<std::shared_ptr<HostItem>>& ItemAdd() override { return item_add; }

  /// Adds an item the way new mail arrives: ItemAdd is raised.
  Status Arrive(std::shared_ptr<FakeHostItem> item) {
    // Stored before the event is raised, so a handler that calls All() finds the new item there.
    // An item put straight into `items` is one that was there already: no event is raised for it.
    items.push_back(item);
    return item_add.Raise(std::move(item));
  }

  std::vector<std::shared_ptr<FakeHostItem>> items;
  Event<std::shared_ptr<HostItem>> item_add;
};

class FakeView final : public View, public Scriptable {
 public:
  using Scriptable::Scriptable;
  // Changes no state; that a view was saved shows in the journal alone.
  Status Save() override {
    if (auto f = Call("Save")) return *f;
    return {};
  }
};

class FakeFolder final : public Folder, public Scriptable {
 public:
  // Passes the journal on to the items and the view, under names such as "Inbox.Items" and
  // "Inbox.View", so that their calls can be told from those of the folder.
  FakeFolder(const std::string& name_of_folder, Journal* j)
      : Scriptable(name_of_folder, j), folder_name(name_of_folder) {
    items->set_name(name_of_folder + ".Items");
    items->set_journal(j);
    view->set_name(name_of_folder + ".View");
    view->set_journal(j);
  }
  Result<std::string> Name() override {
    if (auto f = Call("Name")) return *f;
    return folder_name;
  }
  Result<std::shared_ptr<Items>> GetItems() override {
    if (auto f = Call("GetItems")) return *f;
    return std::shared_ptr<Items>(items);
  }
  Result<std::shared_ptr<View>> CurrentView() override {
    if (auto f = Call("CurrentView")) return *f;
    return std::shared_ptr<View>(view);
  }

  std::string folder_name;
  std::shared_ptr<FakeItems> items = std::make_shared<FakeItems>();
  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
};

class FakeNamespace final : public Namespace, public Scriptable {
 public:
  // The starting mailbox: one store, "Personal Folders", and three default folders. The default
  // folders are kept in a map of their own and are not reachable through top_level.
  explicit FakeNamespace(Journal* j) : Scriptable("Namespace", j) {
    top_level.push_back(std::make_shared<FakeFolder>("Personal Folders", j));
    defaults[DefaultFolder::kInbox] = std::make_shared<FakeFolder>("Inbox", j);
    defaults[DefaultFolder::kSentItems] = std::make_shared<FakeFolder>("Sent Items", j);
    defaults[DefaultFolder::kContacts] = std::make_shared<FakeFolder>("Contacts", j);
  }
  Result<std::shared_ptr<Folder>> GetDefaultFolder(DefaultFolder which) override {
    // The folder is journaled by the number of its enumerator. The at() below throws for a folder
    // missing from the map, so a new DefaultFolder value needs an entry in the constructor.
    if (auto f = Call("GetDefaultFolder", std::to_string(static_cast<int>(which)))) return *f;
    return std::shared_ptr<Folder>(defaults.at(which));
  }
  Result<std::vector<std::shared_ptr<Folder>>> Folders() override {
    if (auto f = Call("Folders")) return *f;
    return std::vector<std::shared_ptr<Folder>>(top_level.begin(), top_level.end());
  }

  /// Makes the mailbox an Exchange mailbox: a store named "Public Folders".
  void AddStore(const std::string& top_folder_name) {
    // The added store gets a null journal, so calls on it do not appear among the entries a test
    // compares.
    top_level.push_back(std::make_shared<FakeFolder>(top_folder_name, nullptr));
  }
  // For tests: the folder as a fake, with no journal entry and no scripted failure in the way.
  std::shared_ptr<FakeFolder> Default(DefaultFolder which) { return defaults.at(which); }

  std::vector<std::shared_ptr<FakeFolder>> top_level;
  std::map<DefaultFolder, std::shared_ptr<FakeFolder>> defaults;
};

class FakeSyncObject final : public SyncObject {
 public:
  Event<>& SyncEnd() override { return sync_end; }
  Event<> sync_end;
};

// ---------------------------------------------------------------- application

class FakeApplication final : public Application, public Scriptable {
 public:
  // Uses the parameter `j` throughout, because members are initialised in the order of their
  // declaration and journal_ comes last; reading it here for the others would read an unset
  // pointer.
  explicit FakeApplication(Journal* j)
      : Scriptable("Application", j),
        explorers_(std::make_shared<FakeExplorers>(*this, j)),
        inspectors_(std::make_shared<FakeInspectors>(*this, j)),
        ns(std::make_shared<FakeNamespace>(j)),
        journal_(j) {}

  Result<std::shared_ptr<Explorers>> GetExplorers() override {
    if (auto f = Call("GetExplorers")) return *f;
    return std::shared_ptr<Explorers>(explorers_);
  }
  Result<std::shared_ptr<Inspectors>> GetInspectors() override {
    if (auto f = Call("GetInspectors")) return *f;
    return std::shared_ptr<Inspectors>(inspectors_);
  }
  Result<std::shared_ptr<Explorer>> ActiveExplorer() override {
    // With no explorer open this succeeds with a null pointer, as for a host started without a
    // window.
    if (auto f = Call("ActiveExplorer")) return *f;
    return std::shared_ptr<Explorer>(active_explorer);
  }
  Result<std::shared_ptr<Namespace>> GetNamespace(std::string_view name) override {
    if (auto f = Call("GetNamespace", name)) return *f;
    // The name must match exactly. The call was journaled above, so a request for another
    // namespace is still visible to a test.
    if (name != "MAPI") return Fail("Unknown namespace");
    return std::shared_ptr<Namespace>(ns);
  }
  Result<std::shared_ptr<SyncObject>> FirstSyncObject() override {
    if (auto f = Call("FirstSyncObject")) return *f;
    return std::shared_ptr<SyncObject>(sync);
  }
  Status Quit() override {
    if (auto f = Call("Quit")) return *f;
    quit_called = true;
    return {};
  }
  Event<std::shared_ptr<HostItem>, bool*>& ItemSend() override { return item_send; }

  /// Opens an explorer window; the first one becomes the active one.
  std::shared_ptr<FakeExplorer> OpenExplorer() {
    // Numbered by the windows open at that moment: the first is "Explorer1", and one opened beside
    // it "Explorer2". After a close, a number can come up again.
    auto e = std::make_shared<FakeExplorer>("Explorer" + std::to_string(explorers.size() + 1), journal_);
    explorers.push_back(e);
    if (!active_explorer) active_explorer = e;
    return e;
  }
  /// Closes an explorer: Close is raised while it still counts, then it goes.
  Status CloseExplorer(const std::shared_ptr<FakeExplorer>& e) {
    // A handler that asks for the count while the last window closes gets 1, not 0, and must
    // reckon with that. The handlers' status is kept and returned, but the window goes whether
    // they succeeded or not.
    Status s = e->close.Raise();
    std::erase(explorers, e);
    // Another window takes over only if the active one was closed: the one opened longest ago, or
    // none when the list is empty.
    if (active_explorer == e) active_explorer = explorers.empty() ? nullptr : explorers.front();
    return s;
  }
  /// Opens an inspector window; NewInspector is raised.
  std::shared_ptr<FakeInspector> OpenInspector() {
    auto i = std::make_shared<FakeInspector>();
    inspectors.push_back(i);
    // Raised after the inspector is in the list, so a handler already finds it counted. What the
    // handlers return is dropped, since the caller gets the inspector.
    inspectors_->new_inspector.Raise(i).Ignore();
    return i;
  }
  Status CloseInspector(const std::shared_ptr<FakeInspector>& i) {
    Status s = i->close.Raise();
    std::erase(inspectors, i);
    return s;
  }
  /// Sends an item: ItemSend is raised; gives whether a handler cancelled.
  bool Send(const std::shared_ptr<FakeHostItem>& item) {
    // Starts as false, so an item that no handler objects to is sent. Handlers cancel by writing
    // through the pointer; an error they return is ignored and does not cancel by itself.
    bool cancel = false;
    item_send.Raise(item, &cancel).Ignore();
    return cancel;
  }

  // Gives the fake collection without a journaled GetExplorers call, so that a test can script a
  // failure of its Count.
  FakeExplorers& explorers_collection() { return *explorers_; }
  FakeInspectors& inspectors_collection() { return *inspectors_; }

  std::vector<std::shared_ptr<FakeExplorer>> explorers;
  std::vector<std::shared_ptr<FakeInspector>> inspectors;
  std::shared_ptr<FakeExplorer> active_explorer;

 private:
  std::shared_ptr<FakeExplorers> explorers_;
  std::shared_ptr<FakeInspectors> inspectors_;

 public:
  std::shared_ptr<FakeNamespace> ns;
  std::shared_ptr<FakeSyncObject> sync = std::make_shared<FakeSyncObject>();
  bool quit_called = false;
  Event<std::shared_ptr<HostItem>, bool*> item_send;

 private:
  Journal* journal_;
};

// Counted from the application's list at each call, so it follows OpenExplorer and CloseExplorer
// with no number to keep in step. Defined here, where FakeApplication is complete, and inline
// because this is a header.
inline Result<int> FakeExplorers::Count() {
  if (auto f = Call("Count")) return *f;
  return static_cast<int>(app_.explorers.size());
}

inline Result<int> FakeInspectors::Count() {
  if (auto f = Call("Count")) return *f;
  return static_cast<int>(app_.inspectors.size());
}

class FakeAddInInstance final : public AddInInstance, public Scriptable {
 public:
  using Scriptable::Scriptable;
  Result<std::string> ProgId() override {
    if (auto f = Call("ProgId")) return *f;
    return prog_id;
  }
  std::string prog_id = "Quellbox.Connect";
};

}  // namespace qb::fakes
