#include "settings/account_setup.h"

#include <algorithm>

#include "context/version.h"
#include "lists/address.h"
#include "platform/text.h"
#include "platform/text_files.h"
#include "settings/file_locations.h"
#include "settings/personal_key.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {
namespace {

constexpr const char* kCrLf = "\r\n";

// The character starting at `at` in upper case: ASCII letters and the
// two-byte UTF-8 forms of a-grave to thorn (but not the division sign).
// Gives how many bytes the character takes.
std::size_t UpperCaseAt(std::string& s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c >= 'a' && c <= 'z') {
    s[at] = static_cast<char>(c - 'a' + 'A');
    return 1;
  }
  if (c == 0xC3 && at + 1 < s.size()) {
    const auto next = static_cast<unsigned char>(s[at + 1]);
    if (next >= 0xA0 && next <= 0xBE && next != 0xB7) s[at + 1] = static_cast<char>(next - 0x20);
    return 2;
  }
  return 1;
}

// The stored value of `key`, or "NONE" when it cannot be read either.
std::string Stored(Context& ctx, std::string_view key) {
  return ReadSetting(ctx, key).ValueOr(std::string(keys::kNone));
}

bool IsNone(const std::string& value) { return value == keys::kNone; }

// Whether the text holds a line break or another control character: the
// addresses and the display name go into the headers of every message
// sent, where such a character would end the header line.
bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

}  // namespace

std::string TitleCase(std::string_view text) {
  std::string s(TrimBlanks(text));
  if (s.empty()) return s;
  if (!(s[0] >= '0' && s[0] <= '9')) UpperCaseAt(s, 0);
  // Each blank is marked with a caret while the character after it is
  // raised, so the next search finds the following blank; then the carets
  // (the user's own among them) become blanks again.
  for (auto p = s.find(' '); p != std::string::npos; p = s.find(' ', p + 1)) {
    s[p] = '^';
    if (p + 1 < s.size()) UpperCaseAt(s, p + 1);
  }
  for (char& c : s) {
    if (c == '^') c = ' ';
  }
  return s;
}

std::string SetupVersionText() {
  return "Version " + std::to_string(version::kMajor) + "." + std::to_string(version::kMinor) + " Build " +
         std::to_string(version::kRevision);
}

void AccountSetup::Create() {
  Environment& env = ctx_.services.environment;
  // USERNAME is the Windows name of the login; on Linux it is usually USER.
  std::string login = env.Get("USERNAME");
  if (login.empty()) login = env.Get("USER");

  fields = SetupFields{};
  if (std::string name = Stored(ctx_, keys::kDisplayName); !IsNone(name))
    fields.display_name = std::move(name);
  if (std::string addresses = Stored(ctx_, keys::kOwnAddresses); !IsNone(addresses)) {
    fields.addresses = std::move(addresses);
  } else if (const std::string domain = env.Get("USERDNSDOMAIN"); !domain.empty()) {
    fields.addresses = LowerCase(login + "@" + domain);
  }
  if (std::string user = Stored(ctx_, keys::kMailboxUserName); !IsNone(user)) {
    fields.user_name = std::move(user);
  } else {
    fields.user_name = login;
  }
  if (std::string server = Stored(ctx_, keys::kSmtpServer); !IsNone(server))
    fields.server = std::move(server);
  fields.authorize = true;
  version_label = SetupVersionText();
}

void AccountSetup::AddressesLeft() {
  if (fields.addresses.empty()) return;
  const auto at = fields.addresses.find('@');
  if (at == std::string::npos) {
    ctx_.services.message_boxes.Show(OkBox("You must enter a valid E-Mail Address", "E-Mail Address Required"));
    return;
  }
  fields.user_name = fields.addresses.substr(0, at);
}

void AccountSetup::DisplayNameLeft() {
  if (!fields.display_name.empty()) fields.display_name = TitleCase(fields.display_name);
}

void AccountSetup::Required(std::string_view key, const std::string& value, const char* text,
                            const char* title) {
  if (value.empty()) {
    ctx_.services.message_boxes.Show(OkBox(text, title));
    return;
  }
  WriteSetting(ctx_, key, value).Ignore();  // a failed write is passed over
}

void AccountSetup::Ok() {
  if (fields.addresses.find('@') == std::string::npos) {
    ctx_.services.message_boxes.Show(OkBox("You must enter a valid e-mail address", "Invalid E-Mail Address"));
    return;
  }
  if (HoldsControlCharacter(fields.addresses)) {
    ctx_.services.message_boxes.Show(
        OkBox("Your e-mail addresses must not hold line breaks or other control characters.",
              "Invalid E-Mail Address"));
    return;
  }
  if (HoldsControlCharacter(fields.display_name)) {
    ctx_.services.message_boxes.Show(OkBox(
        "The Display Name must not hold line breaks or other control characters.", "Invalid Display Name"));
    return;
  }
  // Every later step runs even when an earlier one failed.  The own-address
  // list is made from ADR wherever it is needed.
  ctx_.Settings.own_addresses = fields.addresses;
  WriteSetting(ctx_, keys::kOwnAddresses, fields.addresses).Ignore();
  CreatePersonalKeyIfMissing(ctx_);
  Required(keys::kDisplayName, fields.display_name, "You must enter a Display Name.",
           "Display Name Required");
  Required(keys::kMailboxUserName, fields.user_name, "You must enter a Username.", "Username Required");
  Required(keys::kSmtpServer, fields.server, "You must enter a Mail Server.", "Mail Server Required");
  WriteSetting(ctx_, keys::kAuthorizeRecipients, fields.authorize ? "1" : "0").Ignore();
  WriteFileLocations(ctx_);
  hide_();
  GetSettings(ctx_);
  if (!ctx_.StartedForSetup) return;

  std::string text = "Your settings have been registered.";
  text += kCrLf;
  text += kCrLf;
  text +=
      "You can optionally import addresses from your Outlook Contacts and from messages in your Sent Items "
      "folder. The Import button is located in the Quellbox White List Manager.";
  text += kCrLf;
  text += kCrLf;
  text +=
      "Outlook needs to close now to activate the new settings. When you open Outlook again, Quellbox will "
      "become active.";
  ctx_.services.message_boxes.Show(OkBox(text, "Quellbox Setup Complete"));
  hide_();
  // The host shuts down and disconnects the add-in on its way out.
  if (ctx_.OutlookApp) ctx_.OutlookApp->Quit().Ignore();
}

void AccountSetup::Cancel() { hide_(); }

}  // namespace qb
