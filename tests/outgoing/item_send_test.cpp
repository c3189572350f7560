// The send hook on the fake host, with the white list as a real file.
#include "outgoing/item_send.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "lists/list_editing.h"
#include "platform/text_files.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using fakes::FakeAddressEntry;
using fakes::FakeHostItem;
using fakes::FakeRecipient;
using fakes::FakeWorld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each `Send` starts its item with this body, so a test that finds it unchanged has shown that no
// part of a watermark was written.
constexpr const char* kBody = "Hello,\r\nsee you.";
const std::string kKey = FakeWorld::kPersonalKey;
// The two watermarks differ only in the capitals of "For Your Protection", and that tells the
// tests which path wrote the text. This one comes from a match on the recipient's own address or
// display name, and also when the proxies cannot be read.
const std::string kLowerWatermark =
    "\r\n\r\n+++ Quellbox Watermark for your protection:\r\n" + kKey + "\r\n";
// Written when the primary SMTP proxy of an address-book entry turns out to be an own address.
const std::string kTitleWatermark =
    "\r\n\r\n+++ Quellbox Watermark For Your Protection:\r\n" + kKey + "\r\n";

/// A world with a set-up account (display name "Mary Major") and one item
/// being written.
struct Send {
  // `own_addresses` may hold several addresses separated by semicolons. An `authorize` of "1" has
  // recipients added to the white list; "0", "NONE" and an empty string leave that off.
  explicit Send(const std::string& own_addresses = "me@example.com", const std::string& authorize = "1") {
    w.SetUpAccount(own_addresses);
    w.ctx.Settings.authorize_recipients = authorize;
    w.ConnectSession();
    item->body = kBody;
  }

  /// Adds a recipient as the wrapper will give it.
  FakeRecipient& To(const std::string& address, const std::string& name = "Someone") {
    // The list holds shared pointers, so the reference returned stays good when later calls add
    // more recipients. Tests rely on this when they keep one recipient and ask after `Run` what
    // was called on it.
    item->recipients.push_back(std::make_shared<FakeRecipient>(address, name));
    return *item->recipients.back();
  }
  /// An address-book recipient whose entry has these proxy addresses.
  FakeRecipient& ToAddressBook(const std::string& address, std::vector<std::string> proxies) {
    FakeRecipient& r = To(address);
    r.entry = std::make_shared<FakeAddressEntry>(std::move(proxies));
    return r;
  }
  // The extra store is what makes the mailbox count as Exchange, where address-book entries are
  // judged by their proxies. Call it before `Run`.
  void MakeExchange() { w.app->ns->AddStore("Public Folders"); }

  /// Sends the item; the hook must never cancel.
  void Run() {
    bool cancel = false;
    objOutlook_ItemSend(w.ctx, item, &cancel);
    EXPECT_FALSE(cancel);
  }

  // A list that is missing or cannot be read comes back as empty text, so `Listed` then gives 0. A
  // test that must tell a failed read from an address not added has to look at the message boxes
  // too.
  std::string WhiteList() const {
    auto text = files::ReadAll(w.ctx.Settings.white_list_file);
    return text.ok() ? text.value() : "";
  }
  /// How many lines of the white list are exactly `address`.
  int Listed(const std::string& address) const {
    int n = 0;
    for (const auto& line : files::SplitLines(WhiteList())) n += line == address;
    return n;
  }

  // Must stay declared before `item`, whose initializer takes the address of this world's journal;
  // members are built in this order and destroyed in reverse.
  FakeWorld w;
  std::shared_ptr<FakeHostItem> item = std::make_shared<FakeHostItem>("Item", &w.journal);
};

TEST(ItemSendTest, WithoutAutomaticAuthorisationNothingChanges) {
  for (const char* authorize : {"0", "NONE", ""}) {
    SCOPED_TRACE(authorize);
    Send s("me@example.com", authorize);
    s.To("bob@example.org");
    s.To("carol@example.net");
    s.Run();
    // Neither count can be negative, so a sum of 0 means that neither address was added.
    EXPECT_EQ(s.Listed("bob@example.org") + s.Listed("carol@example.net"), 0);
    EXPECT_EQ(s.item->body, kBody);
    // The hook saves the item even when it has nothing to authorise.
    EXPECT_TRUE(s.item->saved);
    EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
  }
}

TEST(ItemSendTest, RecipientsAreAuthorisedOnceEach) {
  Send s;
  // Carol is on the list before the send, so her count of 1 below shows that she was found and not
  // added a second time.
  ListMgr(s.w.ctx).AddToList("carol@example.net", ListKind::kWhite, AddMode::kAdd);
  s.To("bob@example.org");
  s.To("carol@example.net");
  s.To("Dave@Example.com");
  s.Run();
  EXPECT_EQ(s.Listed("bob@example.org"), 1);
  EXPECT_EQ(s.Listed("carol@example.net"), 1);
  EXPECT_EQ(s.Listed("Dave@Example.com"), 1);
  EXPECT_EQ(s.item->body, kBody);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());

  // Sending to them again adds nothing, also where the list holds the
  // address inside a longer line.
  ASSERT_TRUE(
      files::Append(s.w.ctx.Settings.white_list_file, "Eve <eve@example.org>\r\n", files::IfMissing::kFail)
          .ok());
  Send again;
  // `again` has a world of its own; with the settings copied, its hook reads and writes the first
  // world's white list. That is why the counts below are still taken through `s`.
  again.w.ctx.Settings = s.w.ctx.Settings;
  again.To("bob@example.org");
  again.To("eve@example.org");
  again.Run();
  EXPECT_EQ(s.Listed("bob@example.org"), 1);
  // 0 is the wanted count here: Eve's address was found inside the longer line, so no line of her
  // own was added.
  EXPECT_EQ(s.Listed("eve@example.org"), 0);
}

TEST(ItemSendTest, TheUserByDisplayNameGetsTheWatermarkAndEndsTheLoop) {
  Send s;
  // The address is not an own address, so only the display name can make this recipient the user.
  s.To("mary.private@example.org", "Mary Major");
  FakeRecipient& after = s.To("bob@example.org");
  s.Run();
  EXPECT_EQ(s.item->body, kBody + kLowerWatermark);
  // Not even resolved, which shows that the loop stopped at Mary and did not merely fail to add
  // Bob.
  EXPECT_EQ(after.Calls("Resolve"), 0);
  EXPECT_EQ(s.Listed("bob@example.org"), 0);
  EXPECT_EQ(s.Listed("mary.private@example.org"), 0);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
}

TEST(ItemSendTest, AnyOwnAddressInAnyLetterCaseIsTheUserButTheDisplayNameMustBeExact) {
  struct Case {
    const char* own;
    const char* address;
    const char* name;
    bool watermarked;
  };
  // Without the key, mail the user sends to himself would be deleted as
  // forged by his own screening, so every own address counts.
  const Case cases[] = {
      {"me@example.com", "me@example.com", "Someone", true},
      {"me@example.com", "Me@Example.com", "Someone", true},
      {"me@example.com;me@work.example", "me@example.com", "Someone", true},
      {"me@example.com;me@work.example", "ME@WORK.EXAMPLE", "Someone", true},
      {"me@example.com; me@work.example ", "me@work.example", "Someone", true},
      {"me@example.com;me@work.example", "me@example.com;me@work.example", "Someone", false},
      {"me@example.com;me@work.example", "bob@example.org", "Someone", false},
      {"me@example.com", "bob@example.org", "mary major", false},
      {"me@example.com", "bob@example.org", "Mary Major", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.own) + " / " + c.address + " / " + c.name);
    Send s(c.own);
    s.To(c.address, c.name);
    s.Run();
    EXPECT_EQ(s.item->body, c.watermarked ? kBody + kLowerWatermark : kBody);
    // A recipient is either the user, who gets the watermark and no list entry, or someone else,
    // who gets one entry and no watermark.
    EXPECT_EQ(s.Listed(c.address), c.watermarked ? 0 : 1);
  }
}

TEST(ItemSendTest, AnUnsetDisplayNameOrAddressMatchesNobody) {
  for (const char* unset : {"", "NONE"}) {
    SCOPED_TRACE(unset);
    // Before the settings are loaded, or when the setup left them unset, a
    // recipient without a display name must not get a watermark.
    Send s;
    s.w.ctx.Settings.display_name = unset;
    s.w.ctx.Settings.own_addresses = unset;
    // The name equals the unset display name and, below, the address equals the unset own address.
    // Had the first been taken for the user, the loop would have ended with a watermark and Bob
    // would not be listed.
    s.To("bob@example.org", unset);
    s.To(unset, "Bob");
    s.Run();
    EXPECT_EQ(s.item->body, kBody) << '"' << unset << '"';
    EXPECT_EQ(s.Listed("bob@example.org"), 1);
  }
}

TEST(ItemSendTest, AnExchangeAddressBookRecipientIsJudgedByItsPrimarySmtpProxy) {
  struct Case {
    const char* name;
    std::string own;
    std::vector<std::string> proxies;
    std::string body;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"primary proxy is the own address", "me@example.com",
       {"X400:c=US;a= ;p=Org;o=Ex;s=Major;", "smtp:alias@example.com", "SMTP:ME@example.com"},
       kBody + kTitleWatermark, {}},
      {"primary proxy is one of several own addresses", "me@example.com;mary@work.example",
       {"SMTP:Mary@Work.example"}, kBody + kTitleWatermark, {}},
      {"primary proxy of someone else", "me@example.com", {"smtp:me@example.com", "SMTP:bob@example.org"}, kBody,
       {"bob@example.org"}},
      {"someone else, several own addresses", "me@example.com;mary@work.example", {"SMTP:bob@example.org"}, kBody,
       {"bob@example.org"}},
      {"the last primary proxy wins", "me@example.com", {"SMTP:me@example.com", "SMTP:bob@example.org"}, kBody,
       {"bob@example.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send s(c.own);
    s.MakeExchange();
    s.ToAddressBook("/o=Org/ou=Site/cn=Recipients/cn=someone", c.proxies);
    FakeRecipient& after = s.To("carol@example.net");
    s.Run();
    EXPECT_EQ(s.item->body, c.body);
    for (const auto& address : c.listed) EXPECT_EQ(s.Listed(address), 1) << address;
    // The own address ends the handler: the next recipient is not looked at.
    EXPECT_EQ(after.Calls("Resolve"), c.body == kBody ? 1 : 0);
    EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
  }
}

TEST(ItemSendTest, ALowerCaseSmtpProxyIsNotThePrimaryAddress) {
  Send s("me@example.com");
  s.MakeExchange();
  // The own address stands only behind a lower-case "smtp:", so it must bring neither a watermark
  // nor a list entry.
  s.ToAddressBook("/o=Org/cn=me", {"smtp:me@example.com"});
  s.Run();
  // The address-book address is what is looked up; the list takes only
  // internet addresses, so it is not added.
  EXPECT_EQ(s.item->body, kBody);
  EXPECT_EQ(s.Listed("/o=Org/cn=me"), 0);
  EXPECT_EQ(s.Listed("me@example.com"), 0);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
}

TEST(ItemSendTest, OnOtherMailboxesAnAddressWithoutAtIsPassedOver) {
  Send s;
  FakeRecipient& fax = s.To("FAX:+1 555 0100");
  s.To("bob@example.org");
  s.Run();
  // Without `MakeExchange` an address lacking "@" is dropped before its address-book entry is
  // asked for, and the loop goes on to Bob.
  EXPECT_EQ(fax.Calls("GetAddressEntry"), 0);
  EXPECT_EQ(s.item->body, kBody);
  EXPECT_EQ(s.Listed("bob@example.org"), 1);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
}

TEST(ItemSendTest, EachRecipientTakesThePathOfItsOwnAddress) {
  Send s;
  s.MakeExchange();
  s.To("bob@example.org");
  s.ToAddressBook("/o=Org/cn=carol", {"SMTP:carol@example.net"});
  s.To("dave@example.com");
  // The user has to come last: a match ends the loop, and recipients after it would not be listed.
  s.ToAddressBook("/o=Org/cn=mary", {"SMTP:me@example.com"});
  s.Run();
  EXPECT_EQ(s.Listed("bob@example.org"), 1);
  EXPECT_EQ(s.Listed("carol@example.net"), 1);
  EXPECT_EQ(s.Listed("dave@example.com"), 1);
  EXPECT_EQ(s.item->body, kBody + kTitleWatermark);
}

TEST(ItemSendTest, TwoSendsToTheUserGetOneWatermarkEach) {
  Send s;
  s.To("me@example.com");
  s.Run();
  auto second = std::make_shared<FakeHostItem>("Second", &s.w.journal);
  second->body = "Again";
  // Both items share the same recipient objects, so this also shows that nothing left on them by
  // the first send keeps the second from getting its watermark.
  second->recipients = s.item->recipients;
  bool cancel = false;
  objOutlook_ItemSend(s.w.ctx, second, &cancel);
  EXPECT_EQ(s.item->body, kBody + kLowerWatermark);
  EXPECT_EQ(second->body, "Again" + kLowerWatermark);
}

TEST(ItemSendTest, AnAddressBookEntryThatCannotBeReadEndsTheHandlerSilently) {
  Send s;
  s.MakeExchange();
  // No entry means no watermark and no box, yet the loop still ends, so Bob is not reached.
  s.To("/o=Org/cn=gone").FailOn("GetAddressEntry", "MAPI_E_NOT_FOUND");
  FakeRecipient& after = s.To("bob@example.org");
  s.Run();
  EXPECT_EQ(after.Calls("Resolve"), 0);
  EXPECT_EQ(s.item->body, kBody);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
}

TEST(ItemSendTest, ProxiesThatCannotBeReadCountAsTheUser) {
  Send s;
  s.MakeExchange();
  // Here the entry is found and only its proxies fail. The result is the lower-case watermark,
  // although the recipient came by the address-book path.
  s.ToAddressBook("/o=Org/cn=someone", {}).entry->FailOn("ProxyAddresses", "MAPI_E_NO_ACCESS");
  FakeRecipient& after = s.To("bob@example.org");
  s.Run();
  EXPECT_EQ(s.item->body, kBody + kLowerWatermark);
  EXPECT_EQ(after.Calls("Resolve"), 0);
  EXPECT_THAT(s.w.message_boxes.shown, IsEmpty());
}

struct FailureCase {
  const char* name;
  std::function<void(Send&)> arrange;
  // Only the start of the box text is compared, so a row can leave the description open, as the
  // one for error 9 does.
  std::string box;
  std::string body;
};

TEST(ItemSendTest, AFailureEndsTheHandlerWithItsNumberedBoxAndTheItemIsStillSent) {
  const FailureCase cases[] = {
      {"no wrapper", [](Send& s) { s.w.safe_items.FailOn("CreateSafeMailItem", "Class not registered"); },
       "Error 1 at ItemSend: Class not registered", kBody},
      {"item not saved", [](Send& s) { s.item->FailOn("Safe.Save", "The item is read-only"); },
       "Error 1 at ItemSend: The item is read-only", kBody},
      {"no recipients", [](Send& s) { s.item->FailOn("Safe.Recipients", "Out of memory"); },
       "Error 2 at ItemSend: Out of memory", kBody},
      {"not resolved", [](Send& s) { s.To("bob@example.org").FailOn("Resolve", "Ambiguous name"); },
       "Error 3 at ItemSend: Ambiguous name", kBody},
      {"display name unreadable",
       [](Send& s) { s.To("me@example.com").FailOn("Name", "Property not found"); },
       "Error 4 at ItemSend: Property not found", kBody},
      {"address unreadable", [](Send& s) { s.To("x@example.org").FailOn("Address", "Property not found"); },
       "Error 4 at ItemSend: Property not found", kBody},
      // The second write still happens: the key ends the body without its marker.
      {"watermark marker not written",
       [](Send& s) {
         s.To("me@example.com");
         // Fails the first write only. The marker and the key are written separately, so the key
         // still follows the body.
         s.item->FailOnce("SetBody", "The item is locked");
       },
       "Error 5 at ItemSend: The item is locked", kBody + kKey + "\r\n"},
      {"own-address list without addresses",
       [](Send& s) {
         // The first entry of the list is empty, and that alone leads to error 9; the matching
         // address after the semicolon brings no watermark.
         s.w.ctx.Settings.own_addresses = ";me@example.com";
         s.MakeExchange();
         s.ToAddressBook("/o=Org/cn=mary", {"SMTP:me@example.com"});
       },
       "Error 9 at ItemSend: ", kBody},
      {"mailbox kind unknown",
       [](Send& s) {
         s.w.app->ns->FailOn("Folders", "The store is offline.");
         // The address has no "@", so the handler needs to know the kind of mailbox, and that
         // question is what fails.
         s.To("/o=Org/cn=bob");
       },
       "Error 11 at ItemSend: The store is offline.", kBody},
      {"title-case watermark not written",
       [](Send& s) {
         s.MakeExchange();
         s.ToAddressBook("/o=Org/cn=mary", {"SMTP:me@example.com"});
         // This fails on every use, not once, so neither marker nor key reaches the body.
         s.item->FailOn("Body", "The item is locked");
       },
       "Error 5 at ItemSend: The item is locked", kBody},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Send s;
    c.arrange(s);
    s.Run();
    // Stops the test when there is no box, because the lines below read the first one.
    ASSERT_EQ(s.w.message_boxes.shown.size(), 1u);
    EXPECT_THAT(s.w.message_boxes.shown[0].text, ::testing::StartsWith(c.box));
    EXPECT_EQ(s.w.message_boxes.shown[0].title, "Quellbox");
    EXPECT_EQ(s.w.message_boxes.shown[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(s.item->body, c.body);
  }
}

TEST(ItemSendTest, AFailedWhiteListLookupSurfacesAtTheNextCheck) {
  // A folder where the white list must be: it cannot be read.
  auto unreadable = [](Send& s) { ASSERT_TRUE(files::CreateFolder(s.w.ctx.Settings.white_list_file).ok()); };
  {
    Send s;
    unreadable(s);
    s.To("bob@example.org");
    // The failed lookup for Bob is reported only as the loop turns to this second recipient, as
    // error 2 and before she is resolved.
    FakeRecipient& second = s.To("carol@example.net");
    s.Run();
    ASSERT_EQ(s.w.message_boxes.shown.size(), 1u);
    EXPECT_THAT(s.w.message_boxes.shown[0].text, ::testing::StartsWith("Error 2 at ItemSend: "));
    EXPECT_EQ(second.Calls("Resolve"), 0);
  }
  {
    Send s;
    unreadable(s);
    s.To("bob@example.org");
    s.Run();
    // With a single recipient there is no next turn of the loop, so the same failure is reported
    // by the check after it, as error 12.
    EXPECT_THAT(s.w.message_boxes.Texts(), ElementsAre(::testing::StartsWith("Error 12 at ItemSend: ")));
  }
  // Bob matches neither setting, so both runs go on to the white list; only the number of own
  // addresses changes which check reports the failure.
  for (const char* own : {"me@example.com", "me@example.com;mary@work.example"}) {
    SCOPED_TRACE(own);
    Send s(own);
    unreadable(s);
    s.MakeExchange();
    s.ToAddressBook("/o=Org/cn=bob", {"SMTP:bob@example.org"});
    s.Run();
    // One own address: check 11 after the authorisation; several: check 10.
    const std::string number = std::string(own).find(';') == std::string::npos ? "11" : "10";
    EXPECT_THAT(s.w.message_boxes.Texts(), ElementsAre(::testing::StartsWith("Error " + number + " at ItemSend: ")));
  }
}

}  // namespace
}  // namespace qb
