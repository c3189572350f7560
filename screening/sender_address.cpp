// Steps 5, 6, 9, 10 and 11: the safe wrapper, the sender's address, the
// body, and mail that claims to come from the user.

#include <string>
#include <vector>

#include "lists/address.h"
#include "platform/text.h"
#include "screening/steps.h"
#include "screening/text_match.h"

namespace qb::screening {
namespace {

// The address-book proxy that is the primary internet address: the type
// "SMTP" in upper case, then a colon.
constexpr std::string_view kPrimarySmtpType = "SMTP";
constexpr std::size_t kPrimarySmtpPrefixLength = 5;  // "SMTP:"

// The code reaches the log only when the deletion fails; a deletion that succeeds logs the usual
// text.
Decision InvalidFromAddress(Screening& s, DeletionCode code) {
  Log(s, " |++ Invalid From Address. ");
  return Delete(s, code);
}

// A body read that fails counts as an empty body.
std::string TextOrEmpty(Result<std::string> read) { return read ? std::move(read).value() : std::string(); }

}  // namespace

// Later steps use s.safe without testing it, so each failure here has to end the screening.
// ReportAndLeave mails a report and records the message, unless the failure is temporary: then
// nothing is sent or recorded.
Decision OpenSafeWrapper(Screening& s) {
  Result<std::unique_ptr<SafeMailItem>> safe = s.ctx.services.safe_items.CreateSafeMailItem();
  if (!safe) return ReportAndLeave(s, "Error 5 in CDOProcessMail (Redemption Object): ", safe.failure());
  s.safe = std::move(safe).value();
  if (Status set = s.safe->SetItem(s.message); !set) {
    return ReportAndLeave(s, "Error 5 in CDOProcessMail (Redemption Object): ", set.failure());
  }
  Result<std::string> sender = s.safe->Field(PropTag::kSenderEmailAddress);
  if (!sender) return ReportAndLeave(s, "Error 5a in CDOProcessMail(Sender SMTP): ", sender.failure());
  // May hold an address without "@". KeepMovedBack copies it to read_sender before step 9 can
  // replace it, so the record of mail put aside goes by the address as read here.
  s.ctx.SenderAddress = std::move(sender).value();
  return Decision::GoOn();
}

Decision RejectForbiddenCharacters(Screening& s) {
  const std::string& sender = s.ctx.SenderAddress;
  if (!Contains(sender, "*") && !Contains(sender, "\"")) return Decision::GoOn();
  Log(s, " |++ Invalid FROM Address: " + sender);
  return Delete(s, kCode5a);
}

Decision ResolveAddressBookSender(Screening& s) {
  if (Contains(s.ctx.SenderAddress, "@")) return Decision::GoOn();

  Result<std::shared_ptr<AddressEntry>> entry = s.safe->Sender();
  if (!entry) return InvalidFromAddress(s, kCode64a);
  Result<std::vector<std::string>> proxies = entry.value()->ProxyAddresses();
  if (!proxies) return InvalidFromAddress(s, kCode64b);
  // Every primary proxy is taken in turn: the last one wins.
  for (const std::string& proxy : proxies.value()) {
    if (proxy.compare(0, kPrimarySmtpType.size(), kPrimarySmtpType) == 0) {
      s.ctx.SenderAddress =
          proxy.size() > kPrimarySmtpPrefixLength ? proxy.substr(kPrimarySmtpPrefixLength) : std::string();
    }
  }
  // With no matching proxy the address from step 5 stays, so this is reached when that one was
  // empty or when the last match held nothing after its prefix.
  if (s.ctx.SenderAddress.empty()) return InvalidFromAddress(s, kCode64c);
  return Decision::GoOn();
}

// Tries the wrapper's plain text, then the message's own, then the HTML source; each is read only
// while the body is still empty.
Decision ReadBody(Screening& s) {
  s.body = TextOrEmpty(s.safe->Text());
  if (s.body.empty()) s.body = TextOrEmpty(s.message->Text());
  if (s.body.empty()) s.body = TextOrEmpty(s.safe->HTMLBody());
  if (!s.body.empty()) return Decision::GoOn();
  Log(s, " |++ 64d Unable to decipher the message body. ");
  return Delete(s, kCode64e);
}

// Has to follow ReadBody, since the personal key that tells the user's own mail from a forgery is
// searched for in s.body.
Decision CheckOwnAddress(Screening& s) {
  const std::string& own = s.ctx.Settings.own_addresses;
  if (IsUnset(own)) return Decision::GoOn();

  const std::string& sender = s.ctx.SenderAddress;
  const DeletionCode forgery = Contains(own, ";") ? kCode65a : kCode65b;
  if (!IsOwnAddress(own, sender)) return Decision::GoOn();

  Log(s, " |++ The FROM address matches mailbox owner. ");
  if (CarriesPersonalKey(s)) {
    Log(s, " |#+ Personal Key detected. ");
    Log(s, " |++ Leaving in Inbox. ");
    return Leave(s);
  }
  Log(s, " |#+ Personal Key not detected. ");
  Log(s, " |++ Assuming spoofed address attempt. ");
  return Delete(s, forgery);
}

}  // namespace qb::screening
