#include "ui/address_import.h"

#include <optional>

#include "lists/address.h"
#include "lists/list_editing.h"
#include "platform/text.h"
#include "ui/window_set.h"

namespace qb {
namespace {

constexpr const char* kCrLf = "\r\n";

// The items of one of the namespace's default folders.
Result<std::vector<std::shared_ptr<HostItem>>> ItemsOf(const Result<std::shared_ptr<Namespace>>& ns,
                                                       DefaultFolder which) {
  if (!ns) return ns.failure();
  auto folder = ns.value()->GetDefaultFolder(which);
  if (!folder) return folder.failure();
  auto items = folder.value()->GetItems();
  if (!items) return items.failure();
  return items.value()->All();
}

}  // namespace

void AddressImport::Import() {
  MessageBoxes& boxes = ctx_.services.message_boxes;
  // A failure that no step below deals with stays pending, the last one
  // replacing earlier ones, until the check after both folders.
  std::optional<Failure> pending;
  auto keep = [&pending](const Failure& f) { pending = f; };

  auto contact = ctx_.services.safe_items.CreateSafeContactItem();
  auto mail = ctx_.services.safe_items.CreateSafeMailItem();
  Result<std::shared_ptr<Namespace>> ns = Fail("The mail host is not connected.");
  if (ctx_.OutlookApp) ns = ctx_.OutlookApp->GetNamespace("MAPI");

  if (!contacts && !sent_items) {
    boxes.Show(OkBox(
        "Quellbox can import addresses only from the two sources listed above. You must select one of the "
        "checkboxes to import addresses.",
        "Invalid Selection"));
    return;
  }

  ListMgr lists(ctx_);
  // Whether `address` is new to the white list; a list that cannot be read
  // leaves the address out.
  auto is_new = [&](const std::string& address) {
    auto listed = IsListed(ctx_, address, ListKind::kWhite);
    if (!listed) keep(listed.failure());
    return listed && !listed.value();
  };
  auto add = [&](const std::string& address) {
    return lists.AddToList(TrimBlanks(LowerCase(address)), ListKind::kWhite, AddMode::kAdd);
  };

  int c = 0;
  int s = 0;
  std::string m;
  if (contacts) {
    auto items = ItemsOf(ns, DefaultFolder::kContacts);
    if (!contact) items = contact.failure();
    if (!items) {
      boxes.Show(OkBox("Error 0: " + items.description()));
      return;
    }
    SafeContactItem& wrapper = *contact.value();
    for (const auto& item : items.value()) {
      if (Status given = wrapper.SetItem(item); !given) {
        keep(given.failure());
        continue;
      }
      auto message_class = wrapper.MessageClass();
      if (!message_class) {
        keep(message_class.failure());
        continue;
      }
      if (message_class.value() != "IPM.Contact") continue;
      auto email = wrapper.Email1Address();
      if (!email) return;  // stops without a word, the window left open
      std::string e = LowerCase(email.value());
      // GetAddr cannot fail, so the "Error 1b: " of a failing extraction
      // has no cause here.
      if (e.find('@') != std::string::npos) e = GetAddr(e);
      if (e.find('@') != std::string::npos && is_new(e) && add(e)) ++c;
    }
    if (c == 0) {
      m = "All your Contacts were already on the Quellbox White List.";
      m += kCrLf;
    }
  }

  if (sent_items) {
    auto items = ItemsOf(ns, DefaultFolder::kSentItems);
    if (!mail) items = mail.failure();
    if (!items) {
      boxes.Show(OkBox("Error 4: " + items.description()));
      return;
    }
    SafeMailItem& wrapper = *mail.value();
    for (const auto& item : items.value()) {
      // An item the wrapper refuses (no mail message) is skipped.
      if (!wrapper.SetItem(item)) continue;
      auto to = wrapper.To();
      if (!to) {
        keep(to.failure());
        continue;
      }
      const std::string t = GetAddr(LowerCase(to.value()));
      if (!t.empty() && t.find('@') != std::string::npos && is_new(t)) {
        add(t);
        ++s;  // counted whatever the addition gave
      }
    }
    if (s == 0) {
      m += "All addresses in your Sent Items are already on the Quellbox White List.";
      m += kCrLf;
    }
  }

  if (pending) {
    boxes.Show(OkBox("Error 7: I:" + std::to_string(c) + " - " + pending->description));
    return;
  }

  if (c > 0 && s > 0) {
    m += "Imported " + std::to_string(c) + " addresses from Outlook Contacts and " + std::to_string(s) +
         " addresses from your Sent Items into the Quellbox White List.";
  } else {
    if (c > 0) m += "Imported " + std::to_string(c) + " addresses from your Outlook Contacts into the Quellbox White List.";
    if (s > 0) m += "Imported " + std::to_string(s) + " addresses from your Sent Items into the Quellbox White List.";
  }
  boxes.Show(OkBox(m));

  windows_.flow.Hide(FormId::kImport);
  windows_.white_list.Loadlist();
  if (!windows_.flow.Visible(FormId::kWhiteList)) windows_.flow.ShowNext(FormId::kWhiteList);
}

void AddressImport::Close() { windows_.flow.Hide(FormId::kImport); }

}  // namespace qb
