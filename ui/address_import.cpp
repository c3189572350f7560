#include "ui/address_import.h"

#include <optional>

#include "lists/address.h"
#include "lists/list_editing.h"
#include "platform/text.h"
#include "ui/window_set.h"

namespace qb {
namespace {

constexpr const char* kCrLf = "\r\n";

using NamespaceResult = Result<std::shared_ptr<Namespace>>;

// The items of one of the namespace's default folders.
Result<std::vector<std::shared_ptr<HostItem>>> ItemsOf(const NamespaceResult& ns, DefaultFolder which) {
  if (!ns) return ns.failure();
  auto folder = ns.value()->GetDefaultFolder(which);
  if (!folder) return folder.failure();
  auto items = folder.value()->GetItems();
  if (!items) return items.failure();
  return items.value()->All();
}

// One press of Import: the addresses added from each source, and the
// failure that no step deals with on the spot.
class ImportRun {
 public:
  explicit ImportRun(Context& ctx) : ctx_(ctx), lists_(ctx) {}

  /// Adds the address of every contact that the white list does not hold.
  /// A folder that cannot be reached is noted ("Error 0: ").  False when
  /// the run stops here: an address that cannot be read.
  bool ImportContacts(const NamespaceResult& ns, Result<std::unique_ptr<SafeContactItem>>& wrapper);
  /// Adds the first To address of every Sent Items message that the white
  /// list does not hold.  A folder that cannot be reached is noted
  /// ("Error 4: ").
  void ImportSentItems(const NamespaceResult& ns, Result<std::unique_ptr<SafeMailItem>>& wrapper);
  /// Whether a ticked folder was read; the notes of those that could not
  /// be, each line ending in CR LF.
  bool any_read() const { return folders_read_ > 0; }
  const std::string& unreachable() const { return unreachable_; }
  /// The failure kept for the check after both folders, if any.
  const std::optional<Failure>& pending() const { return pending_; }
  /// "Error 7: I:" with the contacts added and the pending failure.
  std::string PendingText() const;
  /// What the import did, for the closing box.
  std::string Summary() const;

 private:
  // A failure that no step below deals with stays pending, the last one
  // replacing earlier ones, until the check after both folders.
  void Keep(const Failure& failure) { pending_ = failure; }
  // Whether `address` is new to the white list; a list that cannot be
  // read leaves the address out.
  bool IsNew(const std::string& address);
  bool Add(const std::string& address);

  Context& ctx_;
  ListMgr lists_;
  std::optional<Failure> pending_;
  int contacts_added_ = 0;
  int sent_items_added_ = 0;
  // The notes of a source that added nothing, each ending in CR LF.
  std::string nothing_new_;
  int folders_read_ = 0;
  std::string unreachable_;
};

bool ImportRun::IsNew(const std::string& address) {
  auto listed = IsListed(ctx_, address, ListKind::kWhite);
  if (!listed) Keep(listed.failure());
  return listed && !listed.value();
}

bool ImportRun::Add(const std::string& address) {
  return lists_.AddToList(TrimBlanks(LowerCase(address)), ListKind::kWhite, AddMode::kAdd);
}

bool ImportRun::ImportContacts(const NamespaceResult& ns, Result<std::unique_ptr<SafeContactItem>>& wrapper) {
  auto items = ItemsOf(ns, DefaultFolder::kContacts);
  if (!wrapper) items = wrapper.failure();
  if (!items) {
    unreachable_ += "Error 0: " + items.description() + kCrLf;
    return true;
  }
  ++folders_read_;
  SafeContactItem& contact = *wrapper.value();
  for (const auto& item : items.value()) {
    if (Status given = contact.SetItem(item); !given) {
      Keep(given.failure());
      continue;
    }
    auto message_class = contact.MessageClass();
    if (!message_class) {
      Keep(message_class.failure());
      continue;
    }
    if (message_class.value() != "IPM.Contact") continue;
    auto email = contact.Email1Address();
    if (!email) return false;  // stops without a word, the window left open
    std::string address = LowerCase(email.value());
    // GetAddr cannot fail, so the "Error 1b: " of a failing extraction
    // has no cause here.
    if (address.find('@') != std::string::npos) address = GetAddr(address);
    if (address.find('@') != std::string::npos && IsNew(address) && Add(address)) ++contacts_added_;
  }
  if (contacts_added_ == 0) {
    nothing_new_ = "All your Contacts were already on the Quellbox White List.";
    nothing_new_ += kCrLf;
  }
  return true;
}

void ImportRun::ImportSentItems(const NamespaceResult& ns, Result<std::unique_ptr<SafeMailItem>>& wrapper) {
  auto items = ItemsOf(ns, DefaultFolder::kSentItems);
  if (!wrapper) items = wrapper.failure();
  if (!items) {
    unreachable_ += "Error 4: " + items.description() + kCrLf;
    return;
  }
  ++folders_read_;
  SafeMailItem& mail = *wrapper.value();
  for (const auto& item : items.value()) {
    // An item the wrapper refuses (no mail message) is skipped.
    if (!mail.SetItem(item)) continue;
    auto to = mail.To();
    if (!to) {
      Keep(to.failure());
      continue;
    }
    const std::string address = GetAddr(LowerCase(to.value()));
    if (!address.empty() && address.find('@') != std::string::npos && IsNew(address)) {
      Add(address);
      ++sent_items_added_;  // counted whatever the addition gave
    }
  }
  if (sent_items_added_ == 0) {
    nothing_new_ += "All addresses in your Sent Items are already on the Quellbox White List.";
    nothing_new_ += kCrLf;
  }
}

std::string ImportRun::PendingText() const {
  return "Error 7: I:" + std::to_string(contacts_added_) + " - " + (pending_ ? pending_->description : "");
}

std::string ImportRun::Summary() const {
  const std::string contacts = std::to_string(contacts_added_);
  const std::string sent_items = std::to_string(sent_items_added_);
  std::string summary = nothing_new_;
  if (contacts_added_ > 0 && sent_items_added_ > 0) {
    summary += "Imported " + contacts + " addresses from Outlook Contacts and " + sent_items +
               " addresses from your Sent Items into the Quellbox White List.";
    return summary;
  }
  if (contacts_added_ > 0) {
    summary += "Imported " + contacts + " addresses from your Outlook Contacts into the Quellbox White List.";
  }
  if (sent_items_added_ > 0) {
    summary += "Imported " + sent_items + " addresses from your Sent Items into the Quellbox White List.";
  }
  return summary;
}

}  // namespace

void AddressImport::Import() {
  MessageBoxes& boxes = ctx_.services.message_boxes;
  auto contact = ctx_.services.safe_items.CreateSafeContactItem();
  auto mail = ctx_.services.safe_items.CreateSafeMailItem();
  NamespaceResult ns = Fail("The mail host is not connected.");
  if (ctx_.OutlookApp) ns = ctx_.OutlookApp->GetNamespace("MAPI");

  if (!contacts && !sent_items) {
    boxes.Show(OkBox(
        "Quellbox can import addresses only from the two sources listed above. You must select one of the "
        "checkboxes to import addresses.",
        "Invalid Selection"));
    return;
  }

  // A source that cannot be reached is reported with the summary, and the
  // other is imported all the same.
  ImportRun run(ctx_);
  if (contacts && !run.ImportContacts(ns, contact)) return;
  if (sent_items) run.ImportSentItems(ns, mail);
  if (run.pending()) {
    boxes.Show(OkBox(run.PendingText()));
    return;
  }
  if (!run.any_read()) {
    // Nothing could be read: the window stays open.
    std::string_view reasons = run.unreachable();
    reasons.remove_suffix(std::string_view(kCrLf).size());
    boxes.Show(OkBox(std::string(reasons)));
    return;
  }
  boxes.Show(OkBox(run.unreachable() + run.Summary()));

  windows_.flow.Hide(FormId::kImport);
  windows_.white_list.Loadlist();
  if (!windows_.flow.Visible(FormId::kWhiteList)) windows_.flow.ShowNext(FormId::kWhiteList);
}

void AddressImport::Close() { windows_.flow.Hide(FormId::kImport); }

}  // namespace qb
