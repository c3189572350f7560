// The per-message screening, walked along its order of steps: each row is
// one situation on the fakes (the message, the lists, the own addresses,
// what fails) and its whole outcome (the log lines, the message's fate,
// the process log, the lists, the mail sent, the boxes shown).
//
// Every row that deletes is run a second time with the deletion failing:
// then the deletion text gives way to the failure line with the row's code
// and the message is recorded, everything else unchanged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <source_location>

#include "mail/challenge_record.h"
#include "platform/text_files.h"
#include "screening/process_mail.h"
#include "tests/fakes/fake_world.h"
#include "tests/screening/screening_test_support.h"
#include "tests/support/test_names.h"

namespace qb {
namespace {

using fakes::FakeMessage;
using fakes::FakeWorld;
using testing_support::ListEntries;
using testing_support::LoggedTexts;
using testing_support::RecordedIds;
using testing_support::StampPrefix;
using testing_support::WriteList;

const std::string kKey = FakeWorld::kPersonalKey;
// Given to the fake message when it is created, and what the screening records for a message it
// leaves, unless a row makes that identifier empty or unreadable.
const std::string kId = "00000000A1B2C3D4";
// The trailing blank belongs to the text: log lines are compared whole, and the run with a failing
// deletion finds the line to replace by equality.
const std::string kDeleted = " |++ Message Deleted. ";
// An expected log text ending in this matches any text it begins.
const std::string kAny = "<any>";
// In an expected body, stands for "==|" and the time stamp.
const std::string kStamp = "{T}";

// Address and subject must match in full, while the body only has to contain the given part, so a
// row can pin the piece it is about and ignore the rest of the letter.
struct SentMail {
  std::string to;
  std::string subject;
  /// A part of the body (kStamp for the time stamp).
  std::string body_has;
};

// The rows use designated initialisers, which C++ accepts only in the order of declaration. Moving
// a member here breaks those rows that name it together with one it has passed.
struct Row {
  std::string name{};
  // The message.
  std::string message_class = "IPM.Note";
  std::string subject = "Hello";
  std::string sender = "bob@example.com";
  std::string body = "Hi there";
  // Unset is not the same as empty: an unset property is missing on the fake, so reading it fails.
  // The row for an unreadable display-to relies on this and expects "Property 0x0E04001E not
  // found" without scripting a failure.
  std::optional<std::string> original_subject{};
  std::optional<std::string> display_to{};
  std::optional<std::string> original_message_id{};
  // Addresses of the sender's address-book entry, each with its type in front, in the order in
  // which the screening meets them.
  std::vector<std::string> proxies{};
  // The world.
  std::string own = "me@example.com";
  std::vector<std::string> white{};
  std::vector<std::string> black{};
  /// Anything else: failures, other bodies, settings.
  std::function<void(FakeWorld&, FakeMessage&)> adjust{};
  // The outcome.
  std::vector<std::string> log{};
  // Also selects the row for the second suite, where the same row must end with the message still
  // there.
  bool deleted = false;
  /// The deletion's code, and its text when it succeeds.
  std::string code{};
  // Must equal one line of the log exactly. The rows with code 67c set it, because that path
  // announces the deletion in words of its own.
  std::string deleted_text = kDeleted;
  /// The identifier recorded when the message is left.
  std::string recorded_as = kId;
  /// The failure CDOProcessMail hands back; empty for none.
  std::string unhandled{};
  /// Left for the next run: neither deleted nor recorded.
  bool unrecorded = false;
  /// The list entries afterwards; unset: as before.
  std::optional<std::vector<std::string>> white_after{};
  // An added address is expected at the end, after the entries the row began with.
  std::optional<std::vector<std::string>> black_after{};
  // Compared by position, so an error report that goes out before a challenge has to stand first.
  std::vector<SentMail> sent{};
  // Empty by default, so a message box that a row does not name fails the test.
  std::vector<std::string> boxes{};
};

// Lines that recur: the black-list lookup of a sender that is not on it,
// and the white-list lookup.
std::vector<std::string> NotBlack(const std::string& sender) {
  return {" |++ Checking Black List for " + sender, " |++ Sender is NOT on Black List."};
}
// Lets the rows join blocks of log lines. A braced list cannot be an operand of +, which is why
// the callers spell out std::vector<std::string>{...} on the right.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Seven lines for a sender on neither list: two from the black-list lookup, two from the
// white-list lookup, then the sending, its status and the deletion. The deletion stands last
// because the message goes only after the challenge has been dealt with.
std::vector<std::string> Challenged(const std::string& sender, const std::string& status = "SENT") {
  return NotBlack(sender) + std::vector<std::string>{
                                " |++ Checking White List for " + sender,
                                " |++ Sender is NOT on White List. ",
                                " |#+ Sending Quellbox Message. ",
                                " |++ Status: " + status,
                                kDeleted,
                            };
}
// Five lines and no deletion among them: the message stays in the Inbox, so a row that uses this
// expects its identifier to be recorded.
std::vector<std::string> WhiteListed(const std::string& sender) {
  return NotBlack(sender) + std::vector<std::string>{
                                " |++ Checking White List for " + sender,
                                " |++ " + sender + " is on White List. ",
                                " |++ Message is Authorized. ",
                            };
}
// The challenge quotes the subject of the mail it answers, in brackets on a line of its own. With
// the subject unreadable the row passes "" and the body must hold an empty pair of brackets.
SentMail ChallengeTo(const std::string& sender, const std::string& quoted_subject = "Hello") {
  return {sender, "-=CONFIRM: " + sender, "\r\n[" + quoted_subject + "]\r\n"};
}
// Reports go to the mailbox owner, so this fits only rows that keep the default own address.
SentMail ReportWith(const std::string& error) { return {"me@example.com", "-=ERROR REPORT", "ERROR: " + error}; }

// The default argument is evaluated where FailMessage is called. The location handed to FailOn is
// therefore the row that scripted the failure, not this helper.
void FailMessage(FakeMessage& m, const std::string& operation, const std::string& description,
                 std::source_location scripted_at = std::source_location::current()) {
  m.FailOn(operation, description, scripted_at);
}

// Challenge tokens under kKey (HMAC-SHA-256 of the lower-cased address,
// first 32 hexadecimal digits), as Python's hmac module computes them.
const std::string kTokenOfCarol = "4975C4EC8DF552637859FB8992A41469";
const std::string kTokenOfDave = "D8BC09713978E01B745971E4884E7D9F";
const std::string kTokenOfGone = "4A1AC87436308F407633EAA8A915124D";

// The quoting marks stand for a mail program's reply. Two things in the text steer the screening:
// the product name in this letter case, and the UID, which has to be the token of the replying
// sender.
std::string QuotedChallenge(const std::string& uid) {
  return "> -=From: Mary Major\r\n> The automated Quellbox from Brackwater\r\n> == [UID:" + uid +
         "]\r\n> == Generated by The Quellbox ";
}
// Must stay below the token: constants at this level are initialised from top to bottom, and above
// it the UID would be built from a string not yet constructed.
const std::string kReplyBody = QuotedChallenge(kTokenOfCarol);
// Has the product name and a well-formed UID, but one that is not the token of the sender who uses
// it here.
const std::string kOtherInstallationBody =
    "-=From: Someone Else\r\nThe automated Quellbox\r\n== [UID:FEDCBA9876543210FEDCBA9876543210]";

// Builds a new table on each call, for the two suites and for the check of the deletion codes. The
// rows outlive this function, so a lambda stored in one must capture local values by copy; the
// constants outside the function need no capture.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto add = [&rows](Row r) { rows.push_back(std::move(r)); };

  // ------------------------------------------------------------ 1: identifier
  add({.name = "identifier unreadable: deleted as corrupt",
       .adjust = [](FakeWorld&, FakeMessage& m) {
         // Both identifiers have to fail. With the long-term one alone unreadable the screening
         // falls back to the entry identifier, as a row below shows. When the deletion fails too,
         // what gets recorded is one empty identifier.
         FailMessage(m, "Field 0x66700102", "MAPI_E_NOT_FOUND");
         FailMessage(m, "Field 0x0FFF0102", "MAPI_E_NOT_FOUND");
       },
       .log = {" |++ Unable to decipher EntryID.", " |++ Message is corrupt (possibly a virus or trojan).", kDeleted},
       .deleted = true, .code = "5a", .recorded_as = ""});
  add({.name = "empty long-term identifier: the entry identifier is recorded",
       .white = {"bob@example.com"},
       .adjust = [](FakeWorld&, FakeMessage& m) {
         // A long-term identifier that reads well but is empty is treated like one that cannot be
         // read: ENTRY0001 is recorded instead of kId.
         m.fields[PropTag::kLongTermEntryIdFromTable] = "";
         m.fields[PropTag::kEntryId] = "ENTRY0001";
       },
       .log = WhiteListed("bob@example.com"), .recorded_as = "ENTRY0001"});
  add({.name = "unreadable long-term identifier: the entry identifier is recorded",
       .white = {"bob@example.com"},
       .adjust = [](FakeWorld&, FakeMessage& m) {
         FailMessage(m, "Field 0x66700102", "MAPI_E_NOT_FOUND");
         m.fields[PropTag::kEntryId] = "ENTRY0002";
       },
       .log = WhiteListed("bob@example.com"), .recorded_as = "ENTRY0002"});

  // ------------------------------------------------------------ 2: class
  add({.name = "class unreadable: deleted, and the log says why",
       .adjust =
           [](FakeWorld&, FakeMessage& m) {
             // The description of the failure has to reach the log unchanged, as it is all that
             // tells the user why the message went.
             FailMessage(m, "Field 0x001A001E", "Not read: /home/u/Maildir/new/1.x is a symbolic link");
           },
       .log = {" |## Unable to read the message. Not read: /home/u/Maildir/new/1.x is a symbolic link",
               kDeleted},
       .deleted = true,
       .code = "5a"});
  // Class and log line of the items that are not mail. They stay in the Inbox and are recorded.
  // The lower-case sticky note shows that these classes are compared without regard to letter
  // case.
  const std::vector<std::pair<std::string, std::string>> skipped = {
      {"IPM.Appointment", " |++ Message is a Calendar Appointment. Skipping."},
      {"IPM.Schedule.Meeting.Request", " |++ Message is a Meeting Request. Skipping."},
      {"IPM.Task", " |++ Message is an Outlook Task. Skipping."},
      {"IPM.TaskRequest", " |++ Message is a Task Request. Skipping."},
      {"IPM.Schedule.Meeting.Canceled", " |++ Message is a meeting cancellation. Skipping."},
      {"IPM.Contact", " |++ Message is an Outlook contact. Skipping."},
      {"IPM.DistList", " |++ Message is a Personal Distribution List. Skipping."},
      {"ipm.stickynote", " |++ Message is a sticky note. Skipping."},
  };
  for (const auto& [message_class, line] : skipped) {
    // Black-listed sender: the item is left before any list is read.
    add({.name = "class " + message_class + " is left", .message_class = message_class,
         .black = {"bob@example.com"}, .log = {line}});
  }
  // The class is compared as a whole: beginning with IPM.Note does not make an item mail. It is
  // left and recorded, without a look at sender or body.
  add({.name = "signed mail is of an unrecognised class", .message_class = "IPM.Note.SMIME.MultipartSigned",
       .log = {" |## !Message has an unrecognized format. Subject: Hello"}});
  // Beginning with REPORT is not enough for the non-delivery path either; this class ends in
  // IPNRN, not NDR, and falls to the unrecognised ones.
  add({.name = "a read receipt is of an unrecognised class", .message_class = "REPORT.IPM.Note.IPNRN",
       .subject = "Read: Hello", .log = {" |## !Message has an unrecognized format. Subject: Read: Hello"}});
  // The log line needs the subject, so its failure comes back as the result of CDOProcessMail.
  // Nothing is logged and nothing recorded. This path reads "Subject", whereas the step for
  // ordinary mail reads field 0x0037001E.
  add({.name = "unrecognised class whose subject cannot be read: handed back", .message_class = "IPM.Post",
       .adjust = [](FakeWorld&, FakeMessage& m) { FailMessage(m, "Subject", "MAPI_E_CORRUPT_DATA"); },
       .unhandled = "MAPI_E_CORRUPT_DATA"});
  add({.name = "class in other letter case is mail", .message_class = "ipm.note", .white = {"bob@example.com"},
       .log = WhiteListed("bob@example.com")});

  // ------------------------------------------------------------ 3, 4: subject
  add({.name = "subject unreadable: reported, screened with an empty subject",
       .adjust = [](FakeWorld&, FakeMessage& m) { FailMessage(m, "Field 0x0037001E", "MAPI_E_NOT_FOUND"); },
       .log = std::vector<std::string>{" |## Unable to Parse Message Subject. MAPI_E_NOT_FOUND"} +
              Challenged("bob@example.com"),
       .deleted = true, .code = "73a",
       .sent = {{"me@example.com", "-=ERROR REPORT",
                 "\r\nERROR: " + kStamp + " |## Unable to Parse Message Subject. MAPI_E_NOT_FOUND\r\n\r\n\r\nPKEY: "},
                ChallengeTo("bob@example.com", "")}});
  // The black-listed sender shows how early this step is: any later and the message would be
  // deleted. It stays without a log line but is recorded all the same.
  add({.name = "error report subject: left without a line", .subject = "-=ERROR REPORT",
       .black = {"bob@example.com"}});
  // The tag counts only at the start of the subject. With "RE: " before it the mail takes the
  // usual way and is challenged, and the challenge quotes the subject, prefix included.
  add({.name = "error report subject after a reply prefix is screened", .subject = "RE: -=ERROR REPORT",
       .log = Challenged("bob@example.com"), .deleted = true, .code = "73a",
       .sent = {ChallengeTo("bob@example.com", "RE: -=ERROR REPORT")}});

  // ------------------------------------------------------------ 5: safe wrapper
  add({.name = "no safe wrapper library: reported and left",
       .adjust = [](FakeWorld& w, FakeMessage&) { w.safe_items.FailOn("CreateSafeMailItem", "Class not registered"); },
       .sent = {ReportWith("Error 5 in CDOProcessMail (Redemption Object): Class not registered\r\n\r\nLog: \r\n\r\n")}});
  // The wrapper exists here but will not take the message. The report has the same heading as for
  // a missing library, and only the description tells the two apart.
  add({.name = "message refused by the wrapper: reported and left",
       .adjust = [](FakeWorld&, FakeMessage& m) { FailMessage(m, "Safe.SetItem", "Not a mail item"); },
       .sent = {ReportWith("Error 5 in CDOProcessMail (Redemption Object): Not a mail item\r\n")}});
  // The 5a in this report belongs to its wording and is not a deletion code: the message stays, is
  // recorded, and the log remains empty.
  add({.name = "sender address unreadable: reported and left",
       .adjust = [](FakeWorld&, FakeMessage& m) { FailMessage(m, "Safe.Field 0x0C1F001E", "Property not found"); },
       .sent = {ReportWith("Error 5a in CDOProcessMail(Sender SMTP): Property not found\r\n")}});

  // ------------------------------------------------------------ 6: forbidden characters
  add({.name = "sender with an asterisk: deleted even when white-listed", .sender = "bo*b@example.com",
       .white = {"bo*b@example.com"}, .log = {" |++ Invalid FROM Address: bo*b@example.com", kDeleted},
       .deleted = true, .code = "5a"});
  add({.name = "sender with a double quote: deleted", .sender = "\"bob\"@example.com",
       .log = {" |++ Invalid FROM Address: \"bob\"@example.com", kDeleted}, .deleted = true, .code = "5a"});

  // ------------------------------------------------------------ 7: reports by class
  const std::string kNdr = " |++ Message is a Non-Delivery Report. ";
  // The original subject decides, not the subject of the report. Without the challenge tag in it
  // the report stays, and neither list is consulted for the postmaster.
  add({.name = "report not about a challenge: left", .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable: Hello", .sender = "postmaster@mx.example.net", .original_subject = "Hello",
       .log = {kNdr, " |++ NDR does not reference a Quellbox Confirmation.",
               " |++ NDR left in Inbox. Subject: Undeliverable: Hello"}});
  // Letter case is ignored in the class but counts for the tag in the original subject. The reply
  // step is more lenient and accepts "-=confirm" in the subject of a reply.
  add({.name = "report whose original subject holds the tag in lower case: left",
       .message_class = "Report.IPM.Note.NDR", .subject = "Undeliverable", .sender = "postmaster@mx.example.net",
       .original_subject = "-=confirm: gone@example.org",
       .log = {kNdr, " |++ NDR does not reference a Quellbox Confirmation.",
               " |++ NDR left in Inbox. Subject: Undeliverable"}});
  const std::string kReturnedId = "<" + kTokenOfGone + ".0A1B2C3D@example.com>";
  // Ends in a blank, after which a row adds the address and a full stop.
  const std::string kNoToken =
      " |#! Not added to Black List: the report does not return the token of our "
      "confirmation to ";
  add({.name = "bounced challenge: the unreachable address is black-listed",
       .message_class = "REPORT.IPM.NDR",
       .subject = "Undeliverable: -=CONFIRM: gone@example.org",
       .sender = "postmaster@mx.example.net",
       .original_subject = "-=CONFIRM: gone@example.org",
       .display_to = "gone@example.org",
       .original_message_id = kReturnedId,
       .black = {"someone@example.net"},
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.",
               " |#+ Added gone@example.org to Black List.", kDeleted},
       .deleted = true,
       .code = "9",
       .black_after = std::vector<std::string>{"someone@example.net", "gone@example.org"}});
  add({.name = "bounced challenge whose token is quoted in the text: black-listed, letter case aside",
       .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable",
       .sender = "postmaster@mx.example.net",
       .body = "Your message could not be delivered.\r\n> == [UID:" + kTokenOfGone + "]",
       .original_subject = "-=CONFIRM: Gone@Example.org",
       .display_to = "Gone@Example.org",
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.",
               " |#+ Added Gone@Example.org to Black List.", kDeleted},
       .deleted = true,
       .code = "9",
       .black_after = std::vector<std::string>{"Gone@Example.org"}});
  add({.name = "forged report of a challenge (no token): nothing listed, deleted",
       .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable",
       .sender = "postmaster@mx.example.net",
       .body = "== [UID:" + kTokenOfDave + "]",  // a token, but of another address
       .original_subject = "-=CONFIRM: friend@example.org",
       .display_to = "friend@example.org",
       .original_message_id = kReturnedId,
       .white = {"friend@example.org"},
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.", kNoToken + "friend@example.org.",
               kDeleted},
       .deleted = true,
       .code = "9"});
  // Entries beginning with "*." act as rules for whole domains, so taking them from a report would
  // shut out far more than one sender. The log gives the form of the address as the reason, not
  // the missing token.
  add({.name = "report naming domain rules for the black list: nothing listed, deleted",
       .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable",
       .sender = "postmaster@mx.example.net",
       .original_subject = "-=CONFIRM: x",
       .display_to = "*.gmail.com; *.yahoo.com",
       .original_message_id = kReturnedId,
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.",
               " |#! Not added to Black List: *.gmail.com; *.yahoo.com is not one plain address.", kDeleted},
       .deleted = true,
       .code = "9"});
  // The returned token would fit the first address, yet the field is not split up: two addresses
  // are not one plain address, and neither is listed.
  add({.name = "report naming two failed addresses: nothing listed",
       .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable",
       .sender = "postmaster@mx.example.net",
       .original_subject = "-=CONFIRM: gone@example.org",
       .display_to = "gone@example.org; other@example.org",
       .original_message_id = kReturnedId,
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.",
               " |#! Not added to Black List: gone@example.org; other@example.org is not one plain address.",
               kDeleted},
       .deleted = true,
       .code = "9"});
  add({.name = "bounced challenge whose black-listing fails: deleted all the same",
       .message_class = "REPORT.IPM.Note.NDR",
       .subject = "Undeliverable",
       .sender = "postmaster@mx.example.net",
       .original_subject = "-=CONFIRM: gone@example.org",
       .display_to = "gone@example.org",
       .original_message_id = kReturnedId,
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // A folder where the black list must go.
             files::Remove(w.ctx.Settings.black_list_file).Ignore();
             // Screen() has already written the list when this runs, so the file must go before a
             // folder can take its name. A folder cannot be opened as a list. The wording of that
             // failure depends on the system, hence kAny in the expected lines.
             files::CreateFolder(w.ctx.Settings.black_list_file).Ignore();
           },
       .log = {kNdr, " |++ Quellbox Confirmation returned undeliverable.",
               " |## ERROR Accessing Blacklist file." + kAny,
               " |#! Unable to add gone@example.org to Black List. " + kAny, kDeleted},
       .deleted = true,
       .code = "9"});
  // The report on the failure carries the log so far, which is the one line kNdr behind its time
  // stamp. In the wrapper row further up nothing had been logged, and that part is empty.
  add({.name = "report whose original subject cannot be read: reported and left",
       .message_class = "REPORT.IPM.Note.NDR", .subject = "Undeliverable",
       .adjust = [](FakeWorld&, FakeMessage& m) { FailMessage(m, "Safe.Field 0x0049001E", "Property not found"); },
       .log = {kNdr},
       .sent = {ReportWith("Error 6 in CDOProcessMail (OriginalSubject): Property not found\r\n\r\nLog: " + kStamp +
                           kNdr + "\r\n\r\n")}});
  // Leaving display_to unset is the whole failure. The original subject is readable and names a
  // challenge, so the screening gets one step further than in the row before: error 7 instead of
  // 6.
  add({.name = "bounced challenge whose display-to cannot be read: reported and left",
       .message_class = "REPORT.IPM.Note.NDR", .subject = "Undeliverable",
       .original_subject = "-=CONFIRM: gone@example.org",
       .log = {kNdr},
       .sent = {ReportWith("Error 7 in CDOProcessMail (Original Sender Address): Property 0x0E04001E not found\r\n")}});

  // ------------------------------------------------------------ 8: other installations' confirmations
  add({.name = "final confirmation from another installation: left before the lists",
       .subject = "-=authorized: me@example.com", .sender = "carol@example.org", .black = {"carol@example.org"},
       .log = {" |++ Final Confirmation sent from another Quellbox.", " |++ Left in Inbox."}});

  // ------------------------------------------------------------ 9: address-book senders
  add({.name = "address-book sender: the last SMTP proxy is the address", .sender = "Bob Builder",
       .proxies = {"smtp:old@example.com", "SMTP:first@example.com", "X400:c=US;a= ;p=Org", "SMTP:bob@example.com"},
       .white = {"bob@example.com"}, .log = WhiteListed("bob@example.com")});
  // Its domain is empty: no domain rule covers it, both lookups say so,
  // and it is challenged under the name.
  add({.name = "address-book sender with lower-case proxies keeps its name", .sender = "Bob Builder",
       .proxies = {"smtp:bob@example.com"}, .white = {"*.example.net"}, .black = {"*.example.org"},
       .log = {" |++ Sender is NOT on Black List.", " |++ Sender is NOT on White List. ",
               " |#+ Sending Quellbox Message. ", " |++ Status: SENT", kDeleted},
       .deleted = true, .code = "73a", .sent = {ChallengeTo("Bob Builder")},
       .boxes = {"Error in CheckTwitList: ", "Error in CheckWhiteList: "}});
  // Has to happen in adjust: Screen() writes the row's proxies through this pointer first and
  // would otherwise go through null.
  add({.name = "address-book sender without an entry", .sender = "Bob Builder",
       .adjust = [](FakeWorld&, FakeMessage& m) { m.sender_entry = nullptr; },
       .log = {" |++ Invalid From Address. ", kDeleted}, .deleted = true, .code = "64a"});
  // Same log line as for a missing entry. The code, 64b instead of 64a, is what tells the two
  // apart when the deletion fails.
  add({.name = "address-book sender whose proxies cannot be read", .sender = "Bob Builder",
       .adjust = [](FakeWorld&, FakeMessage& m) { m.sender_entry->FailOn("ProxyAddresses", "MAPI_E_NO_ACCESS"); },
       .log = {" |++ Invalid From Address. ", kDeleted}, .deleted = true, .code = "64b"});
  // With lower-case proxies only, "Bob Builder" is kept as the sender. Here there is no name to
  // keep, so the address ends up empty.
  add({.name = "no sender address and no proxy", .sender = "",
       .log = {" |++ Invalid From Address. ", kDeleted}, .deleted = true, .code = "64c"});
  // An upper-case SMTP proxy replaces the name even if nothing follows the type. What remains is
  // empty, and the mail ends under 64c like one with no sender at all.
  add({.name = "primary proxy with nothing after its type", .sender = "Bob Builder", .proxies = {"SMTP:"},
       .log = {" |++ Invalid From Address. ", kDeleted}, .deleted = true, .code = "64c"});

  // ------------------------------------------------------------ 10: body
  add({.name = "no body at all", .body = "", .log = {" |++ 64d Unable to decipher the message body. ", kDeleted},
       .deleted = true, .code = "64e"});
  // All three sources must fail, because one readable source is enough to go on. The 64d is part
  // of the log text, while the deletion itself has the code 64e.
  add({.name = "every body read fails",
       .adjust = [](FakeWorld&, FakeMessage& m) {
         FailMessage(m, "Safe.Text", "E_FAIL");
         FailMessage(m, "Text", "E_FAIL");
         FailMessage(m, "Safe.HTMLBody", "E_FAIL");
       },
       .log = {" |++ 64d Unable to decipher the message body. ", kDeleted}, .deleted = true, .code = "64e"});
  // No deletion line: own mail with the key stays and is recorded, and neither list is looked up.
  const std::vector<std::string> kOwnWithKey = {" |++ The FROM address matches mailbox owner. ",
                                                " |#+ Personal Key detected. ", " |++ Leaving in Inbox. "};
  // Own address without the key. The mail is deleted, and no challenge is sent, since that would
  // go to the owner.
  const std::vector<std::string> kOwnForged = {" |++ The FROM address matches mailbox owner. ",
                                               " |#+ Personal Key not detected. ",
                                               " |++ Assuming spoofed address attempt. ", kDeleted};
  // The row's body is "Hi there", without the key. The key stands only in the message's own text,
  // so this outcome shows that the second source was read.
  add({.name = "body from the message when the wrapper's text fails", .sender = "me@example.com",
       .adjust = [](FakeWorld&, FakeMessage& m) {
         FailMessage(m, "Safe.Text", "E_FAIL");
         m.text = "Note to self\r\n" + kKey;
       },
       .log = kOwnWithKey});
  // The plain text is absent and the key is found in the HTML body, the last source tried.
  add({.name = "HTML-only own mail with the key", .sender = "me@example.com",
       .adjust = [](FakeWorld&, FakeMessage& m) { m.WithHtmlOnly("<p>Note</p><p>" + kKey + "</p>"); },
       .log = kOwnWithKey});

  // ------------------------------------------------------------ 11: own mail
  add({.name = "own mail with the key stays whatever the lists say", .sender = "me@example.com",
       .body = "Reminder\r\n" + kKey, .black = {"me@example.com"}, .log = kOwnWithKey});
  // Address and key are compared differently: capitals in the address still match, a key in other
  // letter case does not. 65b is the code for a single own address; with several it is 65a.
  add({.name = "own address in capitals without the key (key in lower case): forged", .sender = "ME@EXAMPLE.COM",
       .body = "0123456789abcdef0123456789abcdef", .log = kOwnForged, .deleted = true, .code = "65b"});
  // Blanks around the semicolon and letter case do not matter when several own addresses are
  // stored. The match is on the second one.
  add({.name = "one of several own addresses without the key: forged", .sender = "other@EXAMPLE.org",
       .own = "me@example.com ; Other@Example.org", .log = kOwnForged, .deleted = true, .code = "65a"});
  // Matches the first of the two addresses, where the row before matched the second.
  add({.name = "one of several own addresses with the key", .sender = "ME@example.com",
       .body = kKey, .own = "me@example.com;other@example.org", .log = kOwnWithKey});
  // The default body lacks the key, so a match with the own address would end in deletion as
  // forged. The white-list lines show that the mail passed that step and reached the lists.
  add({.name = "a single own address followed by ; names no own address", .sender = "me@example.com",
       .own = "me@example.com;", .white = {"me@example.com"}, .log = WhiteListed("me@example.com")});
  // The leading blank prevents the match, unlike the blanks around the separator in a list of
  // several addresses. Again the white-list lines show which way the mail took.
  add({.name = "a single own address is compared as stored, blanks included", .sender = "me@example.com",
       .own = " me@example.com", .white = {"me@example.com"}, .log = WhiteListed("me@example.com")});

  // ------------------------------------------------------------ 12: reports by sender or subject
  const std::string kImproper = " |++ Message is an improperly classed NDR. ";
  // Ends in a blank, where the line of the reports recognised by class does not. As whole lines
  // are compared, the two cannot share a constant.
  const std::string kReturned = " |++ Quellbox Confirmation returned undeliverable. ";
  // The message has the ordinary mail class and is taken for a report by its sender or subject.
  // The address is read from behind the tag in the subject, and the attached Message-ID supplies
  // the token for it.
  add({.name = "mailer daemon returns a challenge named in the subject, its headers attached",
       .subject = "Undelivered Mail Returned to Sender: -=CONFIRM: gone@example.org",
       .sender = "MAILER-DAEMON@mx.example.net",
       .body = "Delivery failed.",
       .original_message_id = kReturnedId,
       .log = {kImproper, kReturned, " |#+ Added gone@example.org to Black List.", kDeleted},
       .deleted = true,
       .code = "67a",
       .black_after = std::vector<std::string>{"gone@example.org"}});
  // The subject has no tag, so both the address and the token must come from the quoted challenge
  // in the body.
  add({.name = "automated mailer returns a challenge quoted in the body",
       .subject = "Delivery has failed",
       .sender = "postmaster@outlook.com",
       .body = "Original message:\r\nSubject: -=CONFIRM: gone@example.org\r\n-=From: Mary Major\r\n== [UID:" +
               kTokenOfGone + "]",
       .log = {kImproper, kReturned, " |#+ Added gone@example.org to Black List.", kDeleted},
       .deleted = true,
       .code = "67a",
       .black_after = std::vector<std::string>{"gone@example.org"}});
  add({.name = "forged bounce naming a friend: nothing listed, deleted",
       .subject = "Undeliverable",
       .sender = "MAILER-DAEMON@mx.example.net",
       .body = "Subject: -=CONFIRM: friend@example.org\r\n== [UID:" + kKey + "]",  // even the key is no token
       .white = {"friend@example.org"},
       .log = {kImproper, kReturned, kNoToken + "friend@example.org.", kDeleted},
       .deleted = true,
       .code = "67a"});
  add({.name = "bounce whose subject names an address with a separator: nothing listed",
       .subject = "Undeliverable: -=CONFIRM: gone@example.org; *.example.org",
       .sender = "MAILER-DAEMON@mx.example.net",
       .body = "== [UID:" + kTokenOfGone + "]",
       .log = {kImproper, kReturned,
               " |#! Not added to Black List: gone@example.org; is not one plain address.", kDeleted},
       .deleted = true,
       .code = "67a"});
  // The tag is recognised in lower case here, but there is no address behind it or in the body.
  // With nothing to list, the log goes straight from the recognition to the deletion, under a code
  // of its own.
  add({.name = "returned challenge without any address", .subject = "Undeliverable: -=confirm",
       .sender = "mailer-daemon@mx.example.net", .body = "No address here.",
       .log = {kImproper, kReturned, kDeleted}, .deleted = true, .code = "66"});
  // Its own sender would be listed only with that sender's token, which
  // no challenge of ours carried.
  add({.name = "mailer daemon report with an address: nothing listed",
       .subject = "Returned mail",
       .sender = "MAILER-DAEMON@mx.example.net",
       .body = "Could not deliver to alice@example.org",
       .log = {kImproper, kNoToken + "MAILER-DAEMON@mx.example.net.", kDeleted},
       .deleted = true,
       .code = "67b"});
  add({.name = "report from a white-listed friend's forged address: the friend stays",
       .subject = "Undeliverable",
       .sender = "friend@example.org",
       .body = "Could not deliver to alice@example.org",
       .white = {"friend@example.org"},
       .log = {kImproper, kNoToken + "friend@example.org.", kDeleted},
       .deleted = true,
       .code = "67b"});
  // The sender is unremarkable, so the subject alone makes this a report. Without an address in
  // the body the listing is not attempted, and the path deletes with its own text, which
  // deleted_text has to repeat.
  add({.name = "report recognised by its subject, without an address", .subject = "undeliverable mail",
       .sender = "notices@example.net", .body = "Your message failed.",
       .log = {kImproper, " |#+ NDR message is indecipherable.", " |++ Improperly classed NDR Message Deleted. "},
       .deleted = true, .code = "67c", .deleted_text = " |++ Improperly classed NDR Message Deleted. "});
  add({.name = "report from the other automated mailer, by a delivery notification subject",
       .subject = "Delivery Notification", .sender = "Postmaster@Hotmail.com", .body = "Failed.",
       .log = {kImproper, " |#+ NDR message is indecipherable.", " |++ Improperly classed NDR Message Deleted. "},
       .deleted = true, .code = "67c", .deleted_text = " |++ Improperly classed NDR Message Deleted. "});

  // ------------------------------------------------------------ 13, 14: black list
  add({.name = "black-listed domain rule beats the white list", .white = {"bob@example.com"},
       .black = {"*.Example.com"}, .log = {" |++ Sender's domain is Black Listed.", kDeleted},
       .deleted = true, .code = "68a"});
  // Domain rules are tried first and log no "Checking" line, as in the row above. A match by full
  // address comes after that line and has the code 68b instead of 68a.
  add({.name = "sender on both lists is deleted", .white = {"bob@example.com"}, .black = {"BOB@example.com"},
       .log = {" |++ Checking Black List for bob@example.com", " |++ Sender is on Black List.", kDeleted},
       .deleted = true, .code = "68b"});

  // ------------------------------------------------------------ 15: replies to challenges
  const std::vector<std::string> kReplyLines = {
      " |++ Message is a Quellbox confirmation to authorize carol@example.org",
      " |++ Added carol@example.org to AUTHLIST.", kDeleted};
  // Expected in the successful replies and also when the white-listing or the deletion fails,
  // since neither of these holds the confirmation back.
  const SentMail kConfirmation = {"carol@example.org", "-=AUTHORIZED: carol@example.org", "Dear sender:\r\n"};
  add({.name = "reply to our challenge: its sender is white-listed and confirmed",
       .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org",
       .body = kReplyBody,
       .white = {"someone@example.net"},
       .log = NotBlack("carol@example.org") + kReplyLines +
              std::vector<std::string>{" |++ Sent final confirmation to carol@example.org"},
       .deleted = true,
       .code = "70a",
       .white_after = std::vector<std::string>{"someone@example.net", "carol@example.org"},
       .sent = {kConfirmation}});
  // The reply has no plain text, so tag and token are checked against the text drawn from the
  // HTML. The subject tag may be in lower case, but the token inside keeps its capitals.
  add({.name = "reply in HTML only, tag in lower case", .subject = "Re: -=confirm: carol@example.org",
       .sender = "carol@example.org",
       .adjust = [](FakeWorld&, FakeMessage& m) { m.WithHtmlOnly("<blockquote>" + kReplyBody + "</blockquote>"); },
       .log = NotBlack("carol@example.org") + kReplyLines +
              std::vector<std::string>{" |++ Sent final confirmation to carol@example.org"},
       .deleted = true, .code = "70a", .white_after = std::vector<std::string>{"carol@example.org"},
       .sent = {kConfirmation}});
  // The sending comes last, so its failure undoes nothing: the entry stays on the white list and
  // the reply is deleted. No mail is expected, because the fake does not keep a send that failed.
  add({.name = "reply whose confirmation cannot be sent", .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org", .body = kReplyBody,
       .adjust = [](FakeWorld& w, FakeMessage&) { w.mail_sender.FailOn("Send", "Connection refused"); },
       .log = NotBlack("carol@example.org") + kReplyLines +
              std::vector<std::string>{" |#! SendConfirmation: Connection refused",
                                       " |++ Sent final confirmation to carol@example.org"},
       .deleted = true, .code = "70a", .white_after = std::vector<std::string>{"carol@example.org"}});
  add({.name = "reply whose white-listing fails is still deleted and confirmed",
       .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org",
       .body = kReplyBody,
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             files::Remove(w.ctx.Settings.white_list_file).Ignore();
             // The same device as for the black list. The AUTHLIST line is missing from the
             // expected log, and the list reads as empty afterwards, which is what the row began
             // with.
             files::CreateFolder(w.ctx.Settings.white_list_file).Ignore();
           },
       .log =
           NotBlack("carol@example.org") +
           std::vector<std::string>{" |++ Message is a Quellbox confirmation to authorize carol@example.org",
                                    " |## ERROR Accessing White List file." + kAny, kDeleted,
                                    " |++ Sent final confirmation to carol@example.org"},
       .deleted = true,
       .code = "70a",
       .sent = {kConfirmation}});
  // A valid token does not help a sender who is on the black list, because that lookup comes
  // before the reply is examined. The white list stays as it was and no confirmation goes out.
  add({.name = "reply from a black-listed sender", .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org", .body = kReplyBody, .black = {"carol@example.org"},
       .log = {" |++ Checking Black List for carol@example.org", " |++ Sender is on Black List.", kDeleted},
       .deleted = true, .code = "68b"});
  add({.name = "reply carrying the token of another address: nothing white-listed, left",
       .subject = "RE: -=CONFIRM: dave@example.org",
       .sender = "carol@example.org",
       .body = QuotedChallenge(kTokenOfDave),
       .log =
           NotBlack("carol@example.org") +
           std::vector<std::string>{" |++ Message is from another Quellbox. ", " |#+ Leaving in inbox. "}});
  // The key never counts as a token, not even for the right sender. The reply is treated like one
  // to another installation's challenge.
  add({.name = "reply quoting the personal key instead of a token: not ours, left",
       .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org",
       .body = QuotedChallenge(kKey),
       .log =
           NotBlack("carol@example.org") +
           std::vector<std::string>{" |++ Message is from another Quellbox. ", " |#+ Leaving in inbox. "}});
  // These are the digits of kTokenOfCarol in lower case. Only the address is folded before the
  // comparison; the token must match exactly.
  add({.name = "reply with the token in other letter case: not ours",
       .subject = "RE: -=CONFIRM: carol@example.org",
       .sender = "carol@example.org",
       .body = QuotedChallenge("4975c4ec8df552637859fb8992a41469"),
       .log =
           NotBlack("carol@example.org") +
           std::vector<std::string>{" |++ Message is from another Quellbox. ", " |#+ Leaving in inbox. "}});
  // An incoming challenge has the tag and the product name but no token of ours. It is left
  // unanswered, because a challenge in return would have two installations writing to each other.
  add({.name = "challenge from another installation: left", .subject = "-=CONFIRM: me@example.com",
       .sender = "carol@example.org", .body = kOtherInstallationBody,
       .log = NotBlack("carol@example.org") +
              std::vector<std::string>{" |++ Message is from another Quellbox. ", " |#+ Leaving in inbox. "}});
  // The product name is looked for in its exact letter case, so this is no reply to a challenge
  // and goes on to the lists. The tag in the subject still shows in the code: 72a with it, 73a
  // without.
  add({.name = "tag without the product name: challenged, code 72a", .subject = "RE: -=CONFIRM: x",
       .body = "quellbox, in other letter case", .log = Challenged("bob@example.com"), .deleted = true,
       .code = "72a", .sent = {ChallengeTo("bob@example.com", "RE: -=CONFIRM: x")}});

  // ------------------------------------------------------------ 16, 17, 18: white list and challenge
  add({.name = "white-listed domain rule", .white = {"*.EXAMPLE.com"},
       .log = NotBlack("bob@example.com") +
              std::vector<std::string>{" |++ bob@example.com is authorized by a domain rule. "}});
  // The log names the sender as the message writes it, not as the list spells it.
  add({.name = "white-listed sender in other letter case", .white = {"Bob@Example.COM"},
       .log = WhiteListed("bob@example.com")});
  // The defaults alone, with no header fields at all. This is the plain case from which the rows
  // below depart one condition at a time.
  add({.name = "unknown sender: challenged, code 73a", .log = Challenged("bob@example.com"), .deleted = true,
       .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  // The status line reads the same for a refused address, a timeout and a refused login. Only the
  // "Challenge not sent" line after it carries the actual reason.
  const std::string kNoResponse = "The destination mail server does not respond.";
  // The four lookup lines shared by the rows that end without a challenge. A row adds the
  // "Sending" line only if the screening got as far as trying, so its absence shows that an
  // earlier check stopped it.
  const std::vector<std::string> kToChallenge = NotBlack("bob@example.com") +
                                                std::vector<std::string>{" |++ Checking White List for bob@example.com",
                                                                         " |++ Sender is NOT on White List. "};
  const std::string kLeftForNextRun = " |++ Message left in the Inbox; the next run tries again. ";
  add({.name = "unknown sender whose challenge the server refuses is deleted, with the reason",
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // The kind of failure decides the message's fate, not its text. An address that does
             // not exist will not answer later either, so the mail is deleted as if it had been
             // challenged.
             w.mail_sender.FailOn("Send", Fail(FailureKind::kNotFound, "smtp.example.com: 550 5.1.1 No such user"));
           },
       .log = kToChallenge + std::vector<std::string>{" |#+ Sending Quellbox Message. ", " |++ Status: " + kNoResponse,
                                                      " |#! Challenge not sent: smtp.example.com: 550 5.1.1 No such user",
                                                      kDeleted},
       .deleted = true, .code = "73a"});
  add({.name = "unknown sender whose server does not answer: left, unrecorded, for the next run",
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // A temporary failure says nothing about the sender. The message stays and is not
             // recorded, so that the next run takes it up again.
             w.mail_sender.FailOn("Send", Fail(FailureKind::kTemporary, "smtp.example.com: Connection timed out"));
           },
       .log = kToChallenge + std::vector<std::string>{" |#+ Sending Quellbox Message. ", " |++ Status: " + kNoResponse,
                                                      " |#! Challenge not sent: smtp.example.com: Connection timed out",
                                                      kLeftForNextRun},
       .unrecorded = true});
  add({.name = "unknown sender whose challenge the sending settings refuse: left, unrecorded, until they are mended",
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // The fault lies with the user's own settings, so the sender's mail must not be lost
             // over it. It is left as for a timeout, but the log tells the user what has to
             // change.
             w.mail_sender.FailOn("Send", Fail(FailureKind::kRefusedBySettings, "smtp.example.com: 535 5.7.8 Bad login"));
           },
       .log = kToChallenge + std::vector<std::string>{" |#+ Sending Quellbox Message. ", " |++ Status: " + kNoResponse,
                                                      " |#! Challenge not sent: smtp.example.com: 535 5.7.8 Bad login",
                                                      " |++ Message left in the Inbox until the settings for sending "
                                                      "mail are mended. "},
       .unrecorded = true});
  // The count is set directly instead of letting two sends fail first. At 2 the screening gives up
  // before the "Sending" line, which spares the rest of the run from waiting for the same server.
  add({.name = "unknown sender after two unanswered challenges in the run: left unchallenged",
       .adjust = [](FakeWorld& w, FakeMessage&) { w.ctx.ThisRun.unanswered_sends = 2; },
       .log = kToChallenge + std::vector<std::string>{" |#! The mail server did not answer twice in this run: no "
                                                      "challenge sent; the message is left in the Inbox for the next "
                                                      "run. "},
       .unrecorded = true});
  // The other side of the limit: at 1 the challenge is still tried, and it goes out.
  add({.name = "unknown sender after one unanswered challenge: challenged",
       .adjust = [](FakeWorld& w, FakeMessage&) { w.ctx.ThisRun.unanswered_sends = 1; },
       .log = Challenged("bob@example.com"), .deleted = true, .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  add({.name = "message challenged before (a run that ended before deleting it): deleted, not challenged again",
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // The fields of a record line are address, time and message identifier. The
             // identifier is the one of this message, which is why the log speaks of this message
             // and not of the sender's last challenge. The fake clock stands at 14:05:33 that day,
             // so the entry is five and a half minutes old.
             files::Append(w.Home("Quellbox_Files/Sentlog.txt"), "bob@example.com\t2003-03-14T14:00:00\t" + kId + "\r\n",
                           files::IfMissing::kCreate)
                 .Ignore();
           },
       .log = kToChallenge +
              std::vector<std::string>{" |++ A challenge was sent for this message before; it is not sent again. ",
                                       kDeleted},
       .deleted = true, .code = "73a"});
  // A folder in place of the file makes the reading fail. Without the record nobody can tell
  // whether a challenge went out before, so none is sent, and the "Sending" line does not appear.
  add({.name = "unknown sender whose record of challenges cannot be read: left unchallenged",
       .adjust = [](FakeWorld& w, FakeMessage&) { files::CreateFolder(w.Home("Quellbox_Files/Sentlog.txt")).Ignore(); },
       .log = kToChallenge + std::vector<std::string>{" |## No challenge sent, the message is left in the Inbox: the "
                                                      "record of challenges cannot be read. " + kAny},
       .unrecorded = true});
  add({.name = "unknown sender whose challenge cannot be noted: left unchallenged",
       .adjust =
           [](FakeWorld& w, FakeMessage&) {
             // Blocks only the writing: the record itself is merely absent, which reads as no
             // earlier challenges. The "Sending" line is logged but no mail is expected, so the
             // note is made before the mail leaves.
             files::CreateFolder(w.Home("Quellbox_Files/.Sentlog.txt.sending")).Ignore();
           },
       .log = kToChallenge + std::vector<std::string>{" |#+ Sending Quellbox Message. ",
                                                      " |## No challenge sent, the message is left in the Inbox: the "
                                                      "record of challenges cannot be written. " + kAny},
       .unrecorded = true});

  // ------------------------------------------------------------ 18: when no challenge goes out
  const auto headers = [](std::string block) {
    // The copy of block is needed, as the lambda runs long after headers() has returned. The same
    // holds for the two helpers below.
    return [block](FakeWorld&, FakeMessage& m) { m.fields[PropTag::kTransportMessageHeaders] = block; };
  };
  // Takes pairs of address and age and makes a step that writes them as the record of challenges.
  const auto sent_before = [](std::vector<std::pair<std::string, std::chrono::seconds>> sent) {
    return [sent](FakeWorld& w, FakeMessage&) {
      std::string text;
      // Ages count back from the world's own clock, so 6 days ago becomes 2003-03-08T14:05:33 in
      // each run. The fixed identifier is not kId: these entries test the limits per sender and
      // per day, not the check for a message already challenged.
      for (const auto& [address, ago] : sent) text += address + "\t" + FormatRecordTime(w.clock.Now() - ago) + "\t0000000000000001\r\n";
      // Replaces the whole record. A failed ASSERT leaves only this lambda, and the screening
      // would still run afterwards.
      ASSERT_TRUE(files::ReplaceAtomically(files::JoinPath(w.ctx.Settings.user_files_folder, "Sentlog.txt"), text));
    };
  };
  // Two fields mark this mail as automatic. The log names the empty Return-Path, so that is the
  // reason given when both apply.
  add({.name = "automatic reply: deleted without a challenge",
       .adjust = headers("Return-Path: <>\r\nFrom: bob@example.com\r\nAuto-Submitted: auto-replied\r\n"),
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: the envelope sender is empty "
                                                 "(Return-Path: <>). ",
                                                 kDeleted},
       .deleted = true, .code = "73a"});
  // The envelope sender is not empty here, so List-Id is what stops the challenge. The mail is
  // deleted all the same, and under 72a because of the tag in the subject.
  add({.name = "list mail with the challenge tag: deleted without a challenge, code 72a",
       .subject = "RE: -=CONFIRM: x",
       .adjust = headers("Return-Path: <owner-friends@example.com>\r\nList-Id: <friends.example.com>\r\n"),
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: the message comes from a mailing list "
                                                 "(it carries List-Id). ",
                                                 kDeleted},
       .deleted = true, .code = "72a"});
  add({.name = "automatic mail is challenged when the host says so",
       .adjust =
           [](FakeWorld& w, FakeMessage& m) {
             w.ctx.Challenges.skip_automatic_mail = false;
             // With the setting left on, a field like this marks the mail as automatic. The row
             // turns the check off and expects the ordinary challenge.
             m.fields[PropTag::kTransportMessageHeaders] = "Precedence: bulk\r\n";
           },
       .log = Challenged("bob@example.com"), .deleted = true, .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  // Bob's entry is in capitals and still counts, being 6 days old and thus within the 7. Carol's
  // is more recent but concerns another sender, and one entry in the last day is no obstacle
  // either.
  add({.name = "sender challenged 6 days ago: deleted without a challenge",
       .adjust = sent_before({{"carol@example.org", std::chrono::hours{1}}, {"BOB@example.com", std::chrono::days{6}}}),
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: bob@example.com was challenged on "
                                                 "2003-03-08T14:05:33, less than 7 days ago. ",
                                                 kDeleted},
       .deleted = true, .code = "73a"});
  // 8 days lie beyond the 7, so the old entry no longer stands in the way.
  add({.name = "sender challenged 8 days ago: challenged again",
       .adjust = sent_before({{"bob@example.com", std::chrono::days{8}}}), .log = Challenged("bob@example.com"),
       .deleted = true, .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  add({.name = "daily limit reached: deleted without a challenge",
       .adjust =
           [sent_before](FakeWorld& w, FakeMessage& m) {
             w.ctx.Challenges.challenges_per_day = 2;
             // With the limit at 2, the entries of 23 hours and 1 hour ago use it up, while the
             // one of 25 hours ago falls outside the window. None of them is Bob's, so the limit
             // per sender plays no part.
             sent_before({{"carol@example.org", std::chrono::hours{23}}, {"dave@example.net", std::chrono::hours{1}},
                          {"erin@example.net", std::chrono::hours{25}}})(w, m);
           },
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: 2 challenges went out in the last 24 "
                                                 "hours, the most allowed. ",
                                                 kDeleted},
       .deleted = true, .code = "73a"});
  add({.name = "no limits: a sender challenged an hour ago is challenged again",
       .adjust =
           [sent_before](FakeWorld& w, FakeMessage& m) {
             w.ctx.Challenges.days_between_challenges = 0;
             // Zero switches a limit off instead of allowing nothing. Both must be zero here to
             // show that neither one stops the challenge to Bob an hour after the last.
             w.ctx.Challenges.challenges_per_day = 0;
             sent_before({{"bob@example.com", std::chrono::hours{1}}})(w, m);
           },
       .log = Challenged("bob@example.com"), .deleted = true, .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  // Turns on the authentication check by naming the server whose results count. Without a block
  // the header field stays missing on the fake, and reading it fails.
  const auto authserv = [](std::optional<std::string> block) {
    return [block](FakeWorld& w, FakeMessage& m) {
      w.ctx.Challenges.authserv_id = "mx.example.com";
      if (block) m.fields[PropTag::kTransportMessageHeaders] = *block;
    };
  };
  add({.name = "sender authenticated by the user's server: challenged",
       .adjust = authserv("Authentication-Results: mx.example.com; spf=pass smtp.mailfrom=example.com\r\n"),
       .log = Challenged("bob@example.com"), .deleted = true, .code = "73a", .sent = {ChallengeTo("bob@example.com")}});
  // The field is folded over two lines, and both results must be found. Neither softfail nor none
  // is a pass, and the log lists the two with a comma between them.
  add({.name = "sender not authenticated: deleted without a challenge",
       .adjust = authserv("Authentication-Results: mx.example.com; spf=softfail smtp.mailfrom=example.com;\r\n"
                          "  dkim=none\r\n"),
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: the sender is not authenticated: "
                                                 "mx.example.com found spf=softfail smtp.mailfrom=example.com, "
                                                 "dkim=none, none of them a pass for example.com. ",
                                                 kDeleted},
       .deleted = true, .code = "73a"});
  // Rows without header fields are challenged as long as no server is named. Once authentication
  // is asked for, unreadable fields count as not authenticated.
  add({.name = "header fields unreadable while authentication is asked: deleted without a challenge",
       .adjust = authserv(std::nullopt),
       .log = kToChallenge + std::vector<std::string>{" |++ No challenge sent: the message's header fields cannot be "
                                                 "read: " + kAny,
                                                 kDeleted},
       .deleted = true, .code = "73a"});
  return rows;
}

// Plain copies of what a run left behind, because the world with its files and fakes is gone when
// Screen() returns.
struct Outcome {
  std::vector<std::string> log;
  bool deleted = false;
  std::vector<std::string> recorded;
  // Empty on success, so one comparison covers both the failure and its absence.
  std::string unhandled;
  std::vector<std::string> white, black;
  std::vector<OutgoingMail> sent;
  std::vector<std::string> boxes;
  // Taken from the world of the run, to fill in kStamp in the expected bodies.
  std::string stamp;
};

// Plays one row: account, lists and message first, then the row's own changes, then the screening.
// The expectations stay outside, so the same run serves both suites.
Outcome Screen(const Row& row, bool deletion_fails) {
  FakeWorld w;
  w.SetUpAccount(row.own);
  w.ConnectSession();
  // The heading is not an entry. ListEntries() is expected to return only the addresses, which
  // lets the result be compared with the row directly.
  WriteList(w, w.ctx.Settings.white_list_file, "WHITE LIST CREATED.", row.white);
  WriteList(w, w.ctx.Settings.black_list_file, "BLACK LIST CREATED.", row.black);

  auto message = FakeMessage::Mail(kId, row.sender, row.subject, row.body);
  message->WithClass(row.message_class);
  message->original_subject = row.original_subject;
  message->display_to = row.display_to;
  message->original_message_id = row.original_message_id;
  message->sender_entry->proxies = row.proxies;
  // Comes after the row's plain fields have been applied, so that it can override them, replace a
  // list file or take away the sender's entry.
  if (row.adjust) row.adjust(w, *message);
  // Added last, leaving whatever the row itself scripted in force.
  if (deletion_fails) message->FailOn("Delete", "Access denied");
  w.inbox().Add(message);

  const Status status = CDOProcessMail(w.ctx, message);

  Outcome o;
  o.log = LoggedTexts(w);
  o.deleted = message->deleted;
  o.recorded = RecordedIds(w);
  o.unhandled = status.description();
  o.white = ListEntries(w.ctx.Settings.white_list_file);
  o.black = ListEntries(w.ctx.Settings.black_list_file);
  for (const auto& s : w.mail_sender.sent) o.sent.push_back(s.mail);
  o.boxes = w.message_boxes.Texts();
  o.stamp = StampPrefix(w);
  return o;
}

// Compares line by line, so that a mismatch is reported with its index. The size is asserted
// first, since the loop indexes the actual lines by the length of the expected ones.
void ExpectLog(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with(kAny)) {
      // For an expectation such as " |## ERROR Accessing Blacklist file.<any>" only the part
      // before the mark is compared, and the line may go on in any way.
      const std::string prefix = expected[i].substr(0, expected[i].size() - kAny.size());
      EXPECT_TRUE(actual[i].starts_with(prefix)) << "line " << i << ": " << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]) << "line " << i;
    }
  }
}

// With deletion_fails set, the expectation is derived from the row and not written twice: one log
// line changes, the message counts as not deleted, and the rest must come out as before.
void ExpectOutcome(const Row& row, const Outcome& o, bool deletion_fails) {
  std::vector<std::string> log = row.log;
  bool deleted = row.deleted;
  if (deletion_fails) {
    auto at = std::find(log.begin(), log.end(), row.deleted_text);
    // Guards the assignment below. A row whose deleted_text is not in its own log stops here
    // instead of writing past the end.
    ASSERT_NE(at, log.end());
    *at = " |## !" + row.code + " Unable to delete message. Access denied";
    // For a row with code 73a the line now reads " |## !73a Unable to delete message. Access
    // denied". It keeps its place, so lines logged after the deletion, such as that of a
    // confirmation, are still expected there.
    deleted = false;
  }
  ExpectLog(o.log, log);
  EXPECT_EQ(o.deleted, deleted);
  // A message is recorded when the screening is done with it but it is still in the Inbox. A
  // deleted one needs no record, and one handed back or left for the next run must not have one.
  const bool recorded = !deleted && row.unhandled.empty() && !row.unrecorded;
  // An empty recorded_as still means one record, with an empty identifier, which is not the same
  // as no record.
  EXPECT_EQ(o.recorded, recorded ? std::vector<std::string>{row.recorded_as} : std::vector<std::string>{});
  EXPECT_EQ(o.unhandled, row.unhandled);
  // value_or separates unset from empty: unset expects the list as it was, while an empty vector
  // would expect it cleared.
  EXPECT_EQ(o.white, row.white_after.value_or(row.white));
  EXPECT_EQ(o.black, row.black_after.value_or(row.black));
  EXPECT_EQ(o.boxes, row.boxes);

  ASSERT_EQ(o.sent.size(), row.sent.size());
  for (std::size_t i = 0; i < row.sent.size(); ++i) {
    SCOPED_TRACE("mail " + std::to_string(i));
    EXPECT_EQ(o.sent[i].to, row.sent[i].to);
    EXPECT_EQ(o.sent[i].subject, row.sent[i].subject);
    std::string body_has = row.sent[i].body_has;
    // Replaces the first mark only, which is enough as long as an expected body holds no more than
    // one.
    if (auto at = body_has.find(kStamp); at != std::string::npos) body_has.replace(at, kStamp.size(), o.stamp);
    EXPECT_THAT(o.sent[i].text_body, ::testing::HasSubstr(body_has));
  }
}

// The rows print as their names.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Takes the rows out of a fresh table, so moving them does no harm to the other suite. The loop
// keeps that temporary table alive until it ends.
std::vector<Row> DeletingRows() {
  std::vector<Row> deleting;
  for (Row& row : Rows()) {
    if (row.deleted) deleting.push_back(std::move(row));
  }
  return deleting;
}

// Has no members of its own; it exists so that the whole table can be attached to this suite and
// the shorter one to the other.
class CDOProcessMailRowTest : public ::testing::TestWithParam<Row> {};

TEST_P(CDOProcessMailRowTest, Screens) {
  const Row& row = GetParam();
  // The flag is passed twice and must be the same in both places: once to script the failure, once
  // to expect it.
  ExpectOutcome(row, Screen(row, false), false);
}

// The test names are made from the rows, and googletest requires them to be unique within a suite,
// so two rows must not share a name. The prefix may recur because the suites differ.
INSTANTIATE_TEST_SUITE_P(OrderOfSteps, CDOProcessMailRowTest, ::testing::ValuesIn(Rows()),
                         testing_support::NamedByRow{});

class CDOProcessMailDeletionFailsTest : public ::testing::TestWithParam<Row> {};

TEST_P(CDOProcessMailDeletionFailsTest, Screens) {
  const Row& row = GetParam();
  // A deleting row without a code would otherwise expect a failure line with a gap after the
  // exclamation mark.
  ASSERT_FALSE(row.code.empty());
  ExpectOutcome(row, Screen(row, true), true);
}

INSTANTIATE_TEST_SUITE_P(OrderOfSteps, CDOProcessMailDeletionFailsTest, ::testing::ValuesIn(DeletingRows()),
                         testing_support::NamedByRow{});

// Holds the table to the full set of 17 codes. A row with a new code fails here until the code is
// added to the set, and a code whose last row is removed is noticed as well. 64d is not in it,
// being only part of a log text.
TEST(CDOProcessMailTest, UsesEveryDeletionCode) {
  std::set<std::string> codes;
  for (const Row& row : Rows()) {
    if (row.deleted) codes.insert(row.code);
  }
  EXPECT_EQ(codes, (std::set<std::string>{"5a", "9", "64a", "64b", "64c", "64e", "65a", "65b", "66", "67a", "67b",
                                          "67c", "68a", "68b", "70a", "72a", "73a"}));
}

TEST(CDOProcessMailTest, ReadsNothingButIdentifierAndClassOfAMeetingRequest) {
  FakeWorld w;
  w.SetUpAccount();
  auto m = FakeMessage::Mail(kId, "bob@example.com", "Meeting", "Agenda");
  m->WithClass("IPM.Schedule.Meeting.Request");
  w.inbox().Add(m);
  // Drops what the setup itself has put into the journal, so that the exact comparison below sees
  // only the screening.
  w.journal.Clear();
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  // The long-term identifier can be read, so the entry identifier is not asked for. The class
  // settles the rest: no subject, sender or body is touched.
  EXPECT_THAT(w.journal.entries(), ::testing::ElementsAre("Message[" + kId + "].Field 0x66700102",
                                                          "Message[" + kId + "].Field 0x001A001E"));
  EXPECT_EQ(w.safe_items.Calls("CreateSafeMailItem"), 0);
}

TEST(CDOProcessMailTest, EmptiesTheSenderAtTheStartOfEveryMessage) {
  FakeWorld w;
  w.SetUpAccount();
  // Stands for the sender left over from the message before.
  w.ctx.SenderAddress = "previous@example.com";
  auto m = FakeMessage::Mail(kId, "bob@example.com", "Meeting", "Agenda");
  // A task is left before any sender is read, so only the start of the screening can have emptied
  // the address. With ordinary mail it would have been overwritten, and the test would show
  // nothing.
  m->WithClass("IPM.Task");
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  EXPECT_EQ(w.ctx.SenderAddress, "");
}

}  // namespace
}  // namespace qb
