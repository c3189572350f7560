// The IMAP store and the IDLE watcher on a real Dovecot started by the
// test (tests/support/dovecot.h), with what a second IMAP client sees of
// the account afterwards.
#include "platform/linux/imap_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "platform/linux/imap_idle.h"
#include "platform/linux/store_messaging.h"
#include "tests/support/dovecot.h"

namespace qb {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using testsupport::Dovecot;
using testsupport::TestCa;
using std::chrono::milliseconds;

// Every line ends in CRLF and an empty line closes the header block, as mail on the wire has it.
// There is no Date and no Message-ID. The default body "Hello." is what the header test further
// down looks for to show that no body text came along.
std::string Mail(const std::string& from, const std::string& subject, const std::string& body = "Hello.\r\n") {
  return "From: " + from + "\r\nTo: jane@example.com\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// Keeps the order in which Peek gave the messages, so that ElementsAre on the result checks the
// order in the mailbox as well as its content.
std::vector<std::string> Subjects(const std::vector<Dovecot::Peeked>& messages) {
  std::vector<std::string> subjects;
  for (const auto& m : messages) subjects.push_back(m.subject);
  return subjects;
}

// One running server and the settings to reach it. A constructor cannot return a failure, so each
// test first asserts that dovecot.error() is empty. Tests declare the Account before their stores
// and watchers, which are therefore destroyed while the server object still exists.
struct Account {
  explicit Account(Dovecot::Options options = {}) : dovecot(std::move(options)) {}

  // Built anew on each call, so a test can change its copy, such as another ca_file, without
  // touching later connections. The host has to be a name the server's certificate carries; a
  // certificate made out to another name is refused in a test below.
  ImapEndpoint Endpoint() const {
    ImapEndpoint endpoint;
    endpoint.host = "localhost";
    endpoint.port = dovecot.imaps_port();
    endpoint.security = ImapSecurity::kTls;
    endpoint.user = "jane";
    endpoint.ca_file = dovecot.ca_file();
    return endpoint;
  }

  // The lambda holds its own copy of the password and gives the same one on every connect. A
  // connector made before the server's password changes therefore goes on offering the old one,
  // which the test of a refused reconnect needs.
  ImapConnector Connector(ImapEndpoint endpoint, std::string password = "secret") const {
    return MakeImapConnector(std::move(endpoint), [password] { return Result<ImapSecret>(ImapSecret{password, ""}); },
                             ImapTimeouts{std::chrono::seconds(10), std::chrono::seconds(10)});
  }
  ImapConnector Connector() const { return Connector(Endpoint()); }

  // The endpoint in the given config is overwritten; callers set other fields only, such as
  // header_batch or retry_pause. The store is shared because StoredMessage and
  // StoreMessagingLibrary are handed it as well.
  std::shared_ptr<ImapStore> Store(ImapStoreConfig config = {}) const {
    config.endpoint = Endpoint();
    return std::make_shared<ImapStore>(config, Connector());
  }

  // ASSERT_THAT returns from this function only. After a failed delivery the calling test is
  // marked as failed but runs on.
  void Deliver(const std::string& message) { ASSERT_THAT(dovecot.Deliver("jane", message), IsEmpty()); }

  Dovecot dovecot;
};

std::vector<std::string> Identifiers(const StoreMessages& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m->Identifier());
  return ids;
}

// Each number is padded to eight hex digits, UIDVALIDITY first: 0x12AB becomes 000012AB and 42,
// which is 0x2A, becomes 0000002A. The fixed width of 16 keeps different pairs from giving the
// same text, up to the largest 32-bit values.
TEST(ImapIdentifierTest, UidValidityAndUidInUpperCaseHex) {
  EXPECT_EQ(ImapIdentifier(0x12AB, 42), "000012AB0000002A");
  EXPECT_EQ(ImapIdentifier(0xFFFFFFFF, 0xFFFFFFFF), "FFFFFFFFFFFFFFFF");
}

TEST(ImapUidSetTest, RangesExpandInOrderWithinTheBound) {
  // Ranges include both ends, and a range written backwards counts upwards all the same: "9:8"
  // gives 8 and 9.
  EXPECT_THAT(ExpandUidSet("1:3,7,9:8", 100).value(), ElementsAre(1u, 2u, 3u, 7u, 8u, 9u));
  EXPECT_THAT(ExpandUidSet("5", 100).value(), ElementsAre(5u));
  // Zero is no valid UID, "*" names no number that could be expanded, and 4294967296 is 2^32, one
  // more than 32 bits hold.
  for (const char* bad : {"", "1:", ":3", "a", "1,,2", "0", "1:*", "4294967296"}) {
    EXPECT_FALSE(ExpandUidSet(bad, 100).ok()) << bad;
  }
  // Well formed, but it stands for more than four thousand million UIDs. Going over the bound is a
  // failure and not a shortened list, so a short answer from a server cannot make the client fill
  // its memory.
  EXPECT_FALSE(ExpandUidSet("1:4294967295", 1000).ok());
}

TEST(ImapStoreTest, UnreadMessagesStableIdentifiersAndReadingSetsNoSeenFlag) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  // In a new mailbox the deliveries get the UIDs 1, 2 and 3 in this order. The flag command and
  // the patterns below count on it.
  account.Deliver(Mail("a@example.org", "first"));
  account.Deliver(Mail("b@example.org", "already read"));
  account.Deliver(Mail("c@example.org", "third"));
  ASSERT_THAT(account.dovecot.Doveadm({"flags", "add", "-u", "jane", "\\Seen", "mailbox", "INBOX", "uid", "2"}),
              IsEmpty());

  auto store = account.Store();
  ASSERT_TRUE(store->Open().ok());
  EXPECT_TRUE(store->ServerKind());
  EXPECT_THAT(store->TopFolderNames(), ElementsAre("jane@localhost", "Public Folders"));
  auto unread = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_TRUE(unread.ok()) << unread.description();
  ASSERT_THAT(unread.value(), SizeIs(2));
  // The server picks the UIDVALIDITY, so the first eight digits may be any; the last eight are the
  // UID. UID 2 is left out because it carries \Seen.
  EXPECT_THAT(Identifiers(unread.value()), Contains(MatchesRegex("[0-9A-F]{8}00000001")));
  EXPECT_THAT(Identifiers(unread.value())[1], MatchesRegex("[0-9A-F]{8}00000003"));
  auto all = store->List(StoreFolder::kInbox, StoreWhich::kAll);
  ASSERT_THAT(all.value(), SizeIs(3));
  EXPECT_FALSE(all.value()[1]->Unread());

  // Content has to fetch the message from the server. A plain IMAP fetch of a body sets \Seen by
  // itself, so this read is what gives the flag check at the end its meaning.
  StoredMessage third(store, unread.value()[1]);
  auto content = third.Content();
  ASSERT_TRUE(content.ok()) << content.description();
  EXPECT_EQ(content.value()->Subject(), "third");
  EXPECT_EQ(content.value()->SenderAddress().value(), "c@example.org");

  // Another connection, another run: the same identifiers.
  auto again = account.Store();
  // List is called here without Open before it: the store connects by itself when it has to.
  EXPECT_EQ(Identifiers(again->List(StoreFolder::kInbox, StoreWhich::kUnread).value()), Identifiers(unread.value()));
  for (const auto& m : account.dovecot.Peek("jane", "INBOX")) {
    // The message flagged through doveadm above carries \Seen for that reason and says nothing
    // about the store.
    if (m.subject != "already read") {
      EXPECT_THAT(m.flags, Not(HasSubstr("\\Seen"))) << m.subject;
    }
  }
}

TEST(ImapStoreTest, ListingTheInboxFetchesNoMessageBody) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("a@example.org", "one"));
  account.Deliver(Mail("b@example.org", "two"));
  {
    auto store = account.Store();
    ASSERT_THAT(store->List(StoreFolder::kInbox, StoreWhich::kUnread).value(), SizeIs(2));
    ASSERT_THAT(store->List(StoreFolder::kInbox, StoreWhich::kAll).value(), SizeIs(2));
    // The session has to end before its log line is written, hence the Close before the log is
    // read. Both listings come before it, the unread one and the full one.
    store->Close();
  }
  // Dovecot's log line for the session says what it fetched; it comes
  // once the session's process has ended.
  std::string log;
  // Looks 250 times at most with 20 ms between, about five seconds, and stops at the first "Logged
  // out". If that never comes, the first check after the loop fails.
  for (int i = 0; i < 250 && log.find("Logged out") == std::string::npos; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    log = account.dovecot.Log();
  }
  EXPECT_THAT(log, HasSubstr("Logged out"));
  EXPECT_THAT(log, HasSubstr("body_count=0 body_bytes=0"));
  // Listing asks for no header blocks either. Those are a separate request, HeaderBlocks, which a
  // later test covers.
  EXPECT_THAT(log, HasSubstr("hdr_count=0"));
}

TEST(ImapStoreTest, AReadIsBoundedByTheLimit) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  // The header block that Mail builds here is 60 bytes long, so a limit of 100 ends inside the
  // body and not at a natural end.
  account.Deliver(Mail("a@example.org", "long", std::string(5000, 'x') + "\r\n"));
  auto store = account.Store();
  auto listed = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_THAT(listed.value(), SizeIs(1));
  auto bytes = listed.value()[0]->Read(100);
  ASSERT_TRUE(bytes.ok()) << bytes.description();
  EXPECT_EQ(bytes.value().size(), 100u);
  // Searching backwards from position 0 can match only at the start, so this means "begins with":
  // the limit cuts off the end of the message and keeps its beginning.
  EXPECT_EQ(bytes.value().rfind("From: a@example.org", 0), 0u);
}

// Deletion on servers with MOVE, with COPY and UIDPLUS, and with neither.
class ImapDeleteTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ImapDeleteTest, DeletionMovesToTheTrashAsASecondClientSees) {
  Dovecot::Options options;
  // The parameter names the capabilities to be hidden from clients, so an empty list leaves the
  // server as it is.
  options.without_capabilities = GetParam();
  Account account(options);
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("spam@example.org", "unwanted"));
  account.Deliver(Mail("friend@example.org", "wanted"));
  // Peek gives an empty list both for an empty mailbox and for one that does not exist; only this
  // flag tells the two apart.
  bool missing = false;
  EXPECT_THAT(account.dovecot.Peek("jane", "Trash", &missing), IsEmpty());
  EXPECT_TRUE(missing) << "the Trash is made when first needed";

  auto store = account.Store();
  auto listed = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_THAT(listed.value(), SizeIs(2));
  Status moved = listed.value()[0]->MoveToTrash();
  ASSERT_TRUE(moved.ok()) << moved.description();
  // Holds for every parameter, even where the server still has the message in the Inbox with
  // \Deleted: the store leaves such messages out of its listings.
  EXPECT_THAT(Identifiers(store->List(StoreFolder::kInbox, StoreWhich::kAll).value()),
              ElementsAre(listed.value()[1]->Identifier()));

  const auto trash = account.dovecot.Peek("jane", "Trash");
  EXPECT_THAT(Subjects(trash), ElementsAre("unwanted"));
  ASSERT_THAT(trash, SizeIs(1));
  EXPECT_THAT(trash[0].flags, Not(HasSubstr("\\Seen")));
  const auto inbox = account.dovecot.Peek("jane", "INBOX");
  // True unless UIDPLUS is hidden, thus false only for the set {"MOVE", "UIDPLUS"}. Removing one
  // chosen message needs UID EXPUNGE, which is part of UIDPLUS. A plain EXPUNGE would also remove
  // whatever other clients have marked \Deleted.
  const bool expunges = std::find(GetParam().begin(), GetParam().end(), "UIDPLUS") == GetParam().end();
  if (expunges) {
    EXPECT_THAT(Subjects(inbox), ElementsAre("wanted"));
  } else {
    // No MOVE, no UID EXPUNGE: the message only carries \Deleted, and no
    // listing gives it again.
    EXPECT_THAT(Subjects(inbox), ElementsAre("unwanted", "wanted"));
    EXPECT_THAT(inbox[0].flags, HasSubstr("\\Deleted"));
  }

  // A message that is gone already cannot be moved.
  Status again = listed.value()[0]->MoveToTrash();
  // Where nothing is expunged the original is still in the Inbox, so the outcome of a second move
  // is left open there.
  if (expunges) {
    EXPECT_EQ(again.kind(), FailureKind::kNotFound) << again.description();
  }
}

TEST_P(ImapDeleteTest, HeldMailGoesToItsFolderAndBackToTheInboxUnread) {
  Dovecot::Options options;
  options.without_capabilities = GetParam();
  Account account(options);
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("stranger@example.org", "held"));
  auto store = account.Store();
  auto listed = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_THAT(listed.value(), SizeIs(1));
  // Check only reports that the folder is absent. The move that follows is what creates it.
  EXPECT_EQ(store->Check(StoreFolder::kHeld).kind(), FailureKind::kNotFound) << "made when first needed";
  Status held = listed.value()[0]->MoveTo(StoreFolder::kHeld);
  ASSERT_TRUE(held.ok()) << held.description();
  // "Quellbox/Held", written with the server's separator.
  EXPECT_THAT(Subjects(account.dovecot.Peek("jane", "Quellbox.Held")), ElementsAre("held"));
  // The full listing is empty even on the server that keeps the original, since that one is marked
  // \Deleted.
  EXPECT_THAT(store->List(StoreFolder::kInbox, StoreWhich::kAll).value(), IsEmpty());

  // Read by the user in the held folder, then brought back: unread again.
  ASSERT_THAT(account.dovecot.Doveadm({"flags", "add", "-u", "jane", "\\Seen", "mailbox", "Quellbox.Held", "all"}),
              IsEmpty());
  // The message has to be listed again in its new folder. A moved message gets a new UID there, so
  // the entry from the Inbox listing does not name it any more.
  auto in_held = store->List(StoreFolder::kHeld, StoreWhich::kAll);
  ASSERT_TRUE(in_held.ok()) << in_held.description();
  ASSERT_THAT(in_held.value(), SizeIs(1));
  // Moving to the Inbox has to take off the \Seen set just above; otherwise a listing of unread
  // mail would pass over the message.
  Status back = in_held.value()[0]->MoveTo(StoreFolder::kInbox);
  ASSERT_TRUE(back.ok()) << back.description();
  const auto inbox = account.dovecot.Peek("jane", "INBOX");
  ASSERT_THAT(Subjects(inbox), Contains("held"));
  const bool expunges = std::find(GetParam().begin(), GetParam().end(), "UIDPLUS") == GetParam().end();
  // The returned copy has the highest UID and comes last. On the server without UIDPLUS the
  // original, marked \Deleted, still stands before it, which is why back() is used here and
  // Contains above.
  EXPECT_THAT(inbox.back().flags, Not(HasSubstr("\\Seen")));
  // One and not two in every case: the leftover original is not counted.
  EXPECT_THAT(store->List(StoreFolder::kInbox, StoreWhich::kUnread).value(), SizeIs(1));
  if (expunges) {
    EXPECT_THAT(account.dovecot.Peek("jane", "Quellbox.Held"), IsEmpty());
  }
}

// Four servers: everything offered; COPY with UIDPLUS; COPY alone; and one that neither tells
// which mailbox serves which purpose nor answers searches in the extended form. On the last the
// Trash has to be found without the server's hint.
INSTANTIATE_TEST_SUITE_P(Servers, ImapDeleteTest,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"MOVE"},
                                           std::vector<std::string>{"MOVE", "UIDPLUS"},
                                           std::vector<std::string>{"SPECIAL-USE", "ESEARCH"}));

TEST(ImapStoreTest, SentCopiesAreAppendedReadAndListedWithTheirHeaders) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  ImapStoreConfig config;
  // Two does not divide the five messages below, so the batches cannot come out even and a single
  // message remains for the end.
  config.header_batch = 2;
  auto store = account.Store(config);
  // Unlike the held folder, Sent passes Check before anything has been put into it.
  ASSERT_TRUE(store->Check(StoreFolder::kSent).ok());
  for (const char* subject : {"one", "two", "three", "four", "five"}) {
    ASSERT_TRUE(store->AddRead(StoreFolder::kSent, Mail("jane@example.com", subject)).ok());
  }
  const auto sent = account.dovecot.Peek("jane", "Sent");
  ASSERT_THAT(Subjects(sent), ElementsAre("one", "two", "three", "four", "five"));
  EXPECT_THAT(sent[0].flags, HasSubstr("\\Seen"));

  auto listed = store->List(StoreFolder::kSent, StoreWhich::kAll);
  ASSERT_THAT(listed.value(), SizeIs(5));
  // The answer has one entry for each message asked for, in the same order. The loop depends on
  // this when it compares block i with sent[i]. An entry is optional, so its presence is asserted
  // before it is dereferenced.
  const auto blocks = store->HeaderBlocks(listed.value(), 1000);
  ASSERT_THAT(blocks, SizeIs(5));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].has_value()) << i;
    EXPECT_THAT(*blocks[i], HasSubstr("Subject: " + sent[i].subject)) << i;
    EXPECT_THAT(*blocks[i], Not(HasSubstr("Hello."))) << "only the header block";
  }
  // The Inbox is selected again for its own listing.
  EXPECT_TRUE(store->List(StoreFolder::kInbox, StoreWhich::kAll).ok());
}

// The same store reached through the messaging interface: log on, open the Inbox, take its
// messages, narrow them to the unread ones and walk. What was shown for the store itself has to
// come through these layers unchanged.
TEST(ImapStoreTest, TheMessagingSessionWalksAndDeletes) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("a@example.org", "first"));
  StoreMessagingLibrary library(account.Store());
  auto session = library.CreateSession().value();
  ASSERT_TRUE(session->Logon().ok());
  auto messages = session->Inbox().value()->GetMessages().value();
  ASSERT_TRUE(messages->FilterUnread().ok());
  auto walked = messages->Walk().value().TakeAll();
  ASSERT_THAT(walked, SizeIs(1));
  // There are two ways to ask for a message's identifier, and code that compares the two relies on
  // equal answers.
  EXPECT_EQ(walked[0]->ID().value(), walked[0]->Field(PropTag::kEntryId).value());
  EXPECT_EQ(walked[0]->Subject().value(), "first");
  // The usual class of an ordinary mail message. Nothing in the delivered text says so; the
  // messaging layer supplies it.
  EXPECT_EQ(walked[0]->Field(PropTag::kMessageClass).value(), "IPM.Note");
  ASSERT_TRUE(walked[0]->Delete().ok());
  // A second Walk on the same collection no longer gives the deleted message. Delete has moved it
  // to the Trash, as the next check shows.
  EXPECT_TRUE(messages->Walk().value().empty());
  EXPECT_THAT(Subjects(account.dovecot.Peek("jane", "Trash")), ElementsAre("first"));
}

TEST(ImapStoreTest, RefusedLoginsAndCertificatesArePermanent) {
  Dovecot::Options wrong_host;
  wrong_host.certificate_names = {"mail.example.org"};
  Account account;
  Account misnamed(wrong_host);
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  ASSERT_THAT(misnamed.dovecot.error(), IsEmpty());
  // A second authority that has signed neither server's certificate.
  TestCa other("Some Other CA");
  ASSERT_THAT(other.error(), IsEmpty());

  // The connector is what differs between the cases; "says" is a piece of text the failure's
  // description has to contain.
  struct Case {
    std::string name;
    ImapConnector connector;
    std::string says;
  };
  ImapEndpoint unknown_ca = account.Endpoint();
  unknown_ca.ca_file = other.ca_file();
  ImapEndpoint system_store = account.Endpoint();
  // With no CA file named, the connection does not know the test's authority. Verification then
  // has to fail and must not be skipped.
  system_store.ca_file.clear();
  const Case cases[] = {
      {"wrong password", account.Connector(account.Endpoint(), "wrong"), "refused the login of jane"},
      {"unknown CA", account.Connector(unknown_ca), "does not verify"},
      {"a CA only the test knows", account.Connector(system_store), "does not verify"},
      {"certificate for another host", misnamed.Connector(misnamed.Endpoint()), "does not verify"},
  };
  for (const Case& c : cases) {
    // All cases use the same endpoint here, even the one for the misnamed server: the connector
    // carries its own endpoint and decides where the connection goes.
    ImapStoreConfig config;
    config.endpoint = account.Endpoint();
    ImapStore store(config, c.connector);
    Status opened = store.Open();
    ASSERT_FALSE(opened.ok()) << c.name;
    // Trying again would meet the same refusal, so these are kept apart from the temporary
    // failures of a server that is out of reach.
    EXPECT_EQ(opened.kind(), FailureKind::kPermanent) << c.name << ": " << opened.description();
    EXPECT_THAT(opened.description(), HasSubstr(c.says)) << c.name;
    EXPECT_THAT(opened.description(), Not(HasSubstr("secret"))) << c.name;
  }
}

TEST(ImapStoreTest, ALostConnectionIsMadeAgainAndAServerOutOfReachIsTemporary) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("a@example.org", "first"));
  ImapStoreConfig config;
  // Without a pause each call may connect at once. With a longer one, the listing after the
  // restart could still fall into the wait that follows the failed tries.
  config.retry_pause = milliseconds(0);
  auto store = account.Store(config);
  ASSERT_THAT(store->List(StoreFolder::kInbox, StoreWhich::kUnread).value(), SizeIs(1));

  // Kicked out between two operations: the next one connects again.
  ASSERT_THAT(account.dovecot.Kick("jane"), IsEmpty());
  // The store believes it is connected until it uses the connection. It has to notice the loss,
  // connect and list within this one call.
  auto listed = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_TRUE(listed.ok()) << listed.description();
  EXPECT_THAT(listed.value(), SizeIs(1));

  account.dovecot.Stop();
  auto down = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.kind(), FailureKind::kTemporary) << down.description();
  // Reading a message listed earlier fails as temporary too. kNotFound would tell the caller that
  // the message is gone.
  EXPECT_EQ(listed.value()[0]->Read(1000).kind(), FailureKind::kTemporary);

  ASSERT_THAT(account.dovecot.Start(), IsEmpty());
  auto back = store->List(StoreFolder::kInbox, StoreWhich::kUnread);
  ASSERT_TRUE(back.ok()) << back.description();
  // The identifiers outlast a restart of the server, because neither the UIDVALIDITY nor the UIDs
  // have changed.
  EXPECT_EQ(Identifiers(back.value()), Identifiers(listed.value()));
}

TEST(ImapStoreTest, AfterAFailedConnectTheStoreWaitsBeforeTryingAgain) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  int attempts = 0;
  // Wraps the real connector and counts how often the store calls it, which cannot be seen from
  // the results alone.
  const ImapConnector counting = [&attempts, connector = account.Connector()] {
    ++attempts;
    return connector();
  };
  ImapStoreConfig config;
  config.endpoint = account.Endpoint();
  // An hour is longer than the test runs, so the later calls are sure to fall within the pause.
  config.retry_pause = std::chrono::hours(1);
  ImapStore store(config, counting);
  account.dovecot.Stop();
  EXPECT_EQ(store.Open().kind(), FailureKind::kTemporary);
  EXPECT_EQ(store.List(StoreFolder::kInbox, StoreWhich::kUnread).kind(), FailureKind::kTemporary);
  EXPECT_EQ(store.Open().kind(), FailureKind::kTemporary);
  // Three calls, one attempt: the second and third are answered with the same temporary kind
  // without the server being tried.
  EXPECT_EQ(attempts, 1);
}

// Waits at most `limit` for the watcher's descriptor to be readable.
bool Readable(InboxWatcher& watcher, milliseconds limit) {
  // The descriptor is asked for each time, since it is -1 while the watcher is disconnected and a
  // new connection brings its own.
  pollfd p{watcher.fd(), POLLIN, 0};
  // poll skips a negative descriptor and would merely wait out the limit, so that case is answered
  // at once. A connection closed by the server also counts as readable, which is how the tests
  // below notice a loss.
  return watcher.fd() >= 0 && ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// Calls Tick once its time has come.
Result<bool> TickWhenDue(InboxWatcher& watcher) {
  // If no time is set, Tick is called straight away; a time already past does not wait either.
  if (const auto due = watcher.due()) std::this_thread::sleep_until(*due);
  return watcher.Tick();
}

TEST(ImapIdleTest, ADeliveryIsHeardAsItArrives) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  account.Deliver(Mail("a@example.org", "before"));
  auto watcher = ImapIdleWatcher::Open(account.Connector(), "the account", {});
  ASSERT_TRUE(watcher.ok()) << watcher.description();
  InboxWatcher& w = *watcher.value();
  EXPECT_FALSE(w.Drain().value()) << "what was there before is no arrival";
  ASSERT_TRUE(w.due().has_value());
  // While connected, the watcher wants its next Tick only far ahead and is woken by the
  // descriptor, not by polling. IMAP lets a server log out a client that is silent for thirty
  // minutes, so the wait cannot be stretched much further.
  EXPECT_GT(*w.due(), std::chrono::steady_clock::now() + std::chrono::minutes(24));

  account.Deliver(Mail("b@example.org", "during"));
  ASSERT_TRUE(Readable(w, std::chrono::seconds(20)));
  // A readable descriptor does not yet prove new mail, since a lost connection shows in the same
  // way. The value says whether something arrived.
  auto arrived = DrainBurst(w, milliseconds(300), std::chrono::seconds(5));
  ASSERT_TRUE(arrived.ok()) << arrived.description();
  EXPECT_TRUE(arrived.value());
}

TEST(ImapIdleTest, ALostConnectionIsReportedOnceAndMadeAgainWithBackOff) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  std::vector<std::string> reports;
  auto watcher = ImapIdleWatcher::Open(account.Connector(), "imaps://jane@localhost",
                                       [&reports](const std::string& what) { reports.push_back(what); });
  ASSERT_TRUE(watcher.ok()) << watcher.description();
  // Kept as the concrete type for connected() and retry_delay(), which the two tests holding an
  // InboxWatcher do not use.
  ImapIdleWatcher& w = *watcher.value();

  account.dovecot.Stop();
  ASSERT_TRUE(Readable(w, std::chrono::seconds(20)));
  // Losing the connection is no failure of Drain: it answers that nothing arrived and leaves the
  // reconnecting to Tick. Until then fd() is -1, so a caller must not hold on to the old
  // descriptor.
  EXPECT_FALSE(w.Drain().value());
  EXPECT_FALSE(w.connected());
  EXPECT_EQ(w.fd(), -1);
  ASSERT_THAT(reports, SizeIs(1));
  EXPECT_THAT(reports[0], AllOf(HasSubstr("imaps://jane@localhost"), HasSubstr("lost"), HasSubstr("reconnecting")));
  EXPECT_EQ(w.retry_delay(), std::chrono::seconds(1));

  // Still down: the next try comes twice as late, and nothing more is said.
  EXPECT_FALSE(TickWhenDue(w).value());
  EXPECT_EQ(w.retry_delay(), std::chrono::seconds(2));
  EXPECT_THAT(reports, SizeIs(1));

  ASSERT_THAT(account.dovecot.Start(), IsEmpty());
  // Deliveries made while the connection was down were not announced to the watcher. Tick
  // therefore answers true after reconnecting, so that the caller looks at the Inbox itself.
  auto back = TickWhenDue(w);
  ASSERT_TRUE(back.ok()) << back.description();
  EXPECT_TRUE(back.value()) << "mail may have come meanwhile";
  EXPECT_TRUE(w.connected());
  ASSERT_THAT(reports, SizeIs(2));
  EXPECT_THAT(reports[1], HasSubstr("Reconnected to imaps://jane@localhost"));

  // Shows that the new connection is really listening and not merely logged in.
  account.Deliver(Mail("b@example.org", "after"));
  ASSERT_TRUE(Readable(w, std::chrono::seconds(20)));
  EXPECT_TRUE(DrainBurst(w, milliseconds(300), std::chrono::seconds(5)).value());
}

TEST(ImapIdleTest, ALoginRefusedOnReconnectingEndsTheWatch) {
  Account account;
  ASSERT_THAT(account.dovecot.error(), IsEmpty());
  auto watcher = ImapIdleWatcher::Open(account.Connector(), "the account", {});
  ASSERT_TRUE(watcher.ok()) << watcher.description();
  InboxWatcher& w = *watcher.value();
  // A session already logged in is not touched by a new password. The Kick forces a new login, for
  // which the connector still offers the old one.
  account.dovecot.SetPassword("jane", "changed");
  ASSERT_THAT(account.dovecot.Kick("jane"), IsEmpty());
  ASSERT_TRUE(Readable(w, std::chrono::seconds(20)));
  // At this point it looks like any other loss; only the attempt to log in again shows the
  // difference.
  EXPECT_FALSE(w.Drain().value());
  auto refused = TickWhenDue(w);
  // A server that is down makes Tick answer false and try later. A refused login makes it fail,
  // because the same password would be refused each time.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.kind(), FailureKind::kPermanent);
  EXPECT_THAT(refused.description(), HasSubstr("refused the login"));
}

}  // namespace
}  // namespace qb
