#include "outgoing/item_send.h"

#include <optional>
#include <string>
#include <vector>

#include "context/mailbox_type.h"
#include "lists/address.h"
#include "lists/list_editing.h"
#include "lists/sender_lists.h"
#include "platform/message_box.h"
#include "platform/safe_items.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

/// One run of the handler, for one item.  Steps between two checks go on
/// past their own failures; the next check reports the one pending (a
/// later failure replacing an earlier one) and ends the handler.
class ItemSend {
 public:
  ItemSend(Context& ctx, std::shared_ptr<HostItem> item) : ctx_(ctx), item_(std::move(item)) {}

  void Run() {
    // The wrapper reads the recipients without the host's security
    // prompt.  Steps on a wrapper that could not be made or given the item
    // are not tried, so the check reports the cause.
    std::unique_ptr<SafeMailItem> safe;
    if (auto created = ctx_.services.safe_items.CreateSafeMailItem(); !created.ok()) {
      Remember(created.status());
    } else if (safe = std::move(created.value()); !safe) {
      Remember(Fail("No safe mail item was made"));
    } else if (Status attached = safe->SetItem(item_); !attached.ok()) {
      Remember(attached);
    } else {
      Remember(safe->Save());
    }
    if (!Check(1)) return;

    // The recipients in order.  Check 2 at the start of every further
    // recipient reports a failed authorisation of the one before.
    auto recipients = safe->Recipients();
    Remember(recipients.status());
    if (!Check(2)) return;
    bool first = true;
    for (const auto& recipient : recipients.value()) {
      if (!first && !Check(2)) return;
      first = false;
      const Next next = Recipient(recipient.get());
      if (next == Next::kStop) return;
      if (next == Next::kLeaveLoop) break;
    }

    Check(12);
  }

 private:
  enum class Next { kRecipient, kLeaveLoop, kStop };

  Next Recipient(SafeRecipient* recipient) {
    if (!recipient) {
      Remember(Fail("A recipient of the item is not available"));
      Check(3);
      return Next::kStop;
    }
    Remember(recipient->Resolve());
    if (!Check(3)) return Next::kStop;

    auto address = recipient->Address();
    Remember(address.status());
    std::string address_text = address.ValueOr(std::string());
    const bool has_at = address_text.find('@') != std::string::npos;

    // The user is a recipient with the display name exactly, or with any
    // of the own addresses in any letter case: mail the user sends to
    // himself must carry the key, or the screening deletes it as forged.
    // A value that cannot be read is reported by check 4.  A display name
    // or own address that is not set is nobody's: a recipient without a
    // display name is not the user because the setup left the name empty.
    auto name = recipient->Name();
    Remember(name.status());
    const LoadedSettings& settings = ctx_.Settings;
    if (!address.ok() || !name.ok() ||
        (!IsUnset(settings.display_name) && name.value() == settings.display_name) ||
        (!IsUnset(settings.own_addresses) && IsOwnAddress(settings.own_addresses, address_text))) {
      if (!Check(4)) return Next::kStop;
      AppendWatermark(kWatermarkMarker);
      if (!Check(5)) return Next::kStop;
      return Next::kLeaveLoop;
    }

    if (has_at) {
      if (!Check(11)) return Next::kStop;
      Authorise(address_text);
      return Next::kRecipient;
    }

    // Without "@": an address-book address, which only an Exchange
    // mailbox resolves.  Anything else (a fax address) is passed over.
    auto kind = GetMailboxType(ctx_);
    if (!kind.ok() || kind.value() != "EXCHANGE") {
      Remember(kind.status());
      return Check(11) ? Next::kRecipient : Next::kStop;
    }
    auto entry = recipient->GetAddressEntry();
    if (!entry.ok() || !entry.value()) return Next::kStop;  // ends silently

    // The primary internet address is the proxy typed "SMTP" in upper
    // case; when several are, the last one wins.
    auto proxies = entry.value()->ProxyAddresses();
    if (!proxies.ok()) {
      // Addresses that cannot be read are taken for the user's own.
      AppendWatermark(kWatermarkMarker);
      return Next::kLeaveLoop;
    }
    for (const std::string& proxy : proxies.value()) {
      if (proxy.starts_with("SMTP")) address_text = proxy.size() > 5 ? proxy.substr(5) : std::string();
    }

    const std::string lowered = LowerCase(address_text);
    if (settings.own_addresses.find(';') != std::string::npos) {
      const std::vector<std::string> own = SplitAddrList(settings.own_addresses);
      if (!Check(8)) return Next::kStop;
      if (own.empty()) {
        Remember(Fail("The own addresses (" + settings.own_addresses + ") hold no address to compare with"));
        Check(9);
        return Next::kStop;
      }
      for (const std::string& own_address : own) {
        if (lowered == own_address) return WatermarkOwnAddress();
        if (!Check(9)) return Next::kStop;
      }
      Authorise(address_text);
      if (!Check(10)) return Next::kStop;
      return Check(11) ? Next::kRecipient : Next::kStop;
    }
    if (!Check(10)) return Next::kStop;
    if (lowered == LowerCase(settings.own_addresses)) return WatermarkOwnAddress();
    Authorise(address_text);
    return Check(11) ? Next::kRecipient : Next::kStop;
  }

  /// An address-book recipient that is one of the user's own addresses:
  /// the title-case watermark, and the handler ends.  A watermark that
  /// could not be written is reported as for any self recipient, since
  /// without the key the user's own mail would not pass the screening.
  Next WatermarkOwnAddress() {
    AppendWatermark(kWatermarkMarkerTitleCase);
    Check(5);
    return Next::kStop;
  }

  /// Adds `address` to the white list when QSA is "1" and the list does
  /// not hold it yet.  A lookup that fails is reported by the next check.
  void Authorise(const std::string& address) {
    if (ctx_.Settings.authorize_recipients != "1") return;
    auto listed = IsListed(ctx_, address, ListKind::kWhite);
    if (!listed.ok()) {
      Remember(listed.status());
      return;
    }
    if (!listed.value()) ListMgr(ctx_).AddToList(address, ListKind::kWhite, AddMode::kAdd);
  }

  /// Appends the watermark to the item's plain-text body in two writes:
  /// the line ends and the marker, then the key.
  void AppendWatermark(std::string_view marker) {
    if (!item_) {
      Remember(Fail("The item being sent is not available"));
      return;
    }
    std::string marker_lines(files::kCrLf);
    marker_lines += files::kCrLf;
    marker_lines += marker;
    marker_lines += files::kCrLf;
    AppendToBody(marker_lines);
    AppendToBody(ctx_.Settings.personal_key + std::string(files::kCrLf));
  }

  void AppendToBody(std::string_view text) {
    auto body = item_->Body();
    if (!body.ok()) {
      Remember(body.status());
      return;
    }
    Remember(item_->SetBody(body.value() + std::string(text)));
  }

  void Remember(const Status& step) {
    if (!step.ok()) pending_ = step.failure();
  }

  /// Check `number`: shows the pending failure, forgets it and tells the
  /// handler to stop; true when nothing is pending.
  bool Check(int number) {
    if (!pending_) return true;
    ctx_.services.message_boxes.Show(
        OkBox("Error " + std::to_string(number) + " at ItemSend: " + pending_->description));
    pending_.reset();
    return false;
  }

  Context& ctx_;
  std::shared_ptr<HostItem> item_;
  std::optional<Failure> pending_;
};

}  // namespace

void objOutlook_ItemSend(Context& ctx, const std::shared_ptr<HostItem>& item, bool* /*cancel*/) {
  // `cancel` is never set: the item leaves whatever happens here.
  ItemSend(ctx, item).Run();
}

}  // namespace qb
