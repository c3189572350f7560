// The IMAP command layer over a scripted stream: what a server does that a
// real one is hard to make do (stray and out-of-step answers, a BYE or a
// close in the middle of a command, silence, refusals with their codes),
// and what the layer sends.  The real connection is tested on Dovecot
// (imap_store_test.cpp).
#include "platform/linux/imap_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using std::chrono::milliseconds;

// Hands out the server's bytes in the order given; records what is sent.
class ScriptedStream final : public ImapStream {
 public:
  // Kept outside the stream, because the connection takes ownership of the stream while the test
  // still has to read what was sent.
  struct Shared {
    std::deque<Result<std::string>> replies;
    std::string sent;
  };
  // Holds a reference, so the Shared has to outlive the connection. The tests ensure that by
  // declaring the Server before the connection made from it.
  explicit ScriptedStream(Shared& shared) : shared_(shared) {}

  Status Send(std::string_view bytes, milliseconds) override {
    shared_.sent += bytes;
    return {};
  }
  // One queued entry answers one call, so the way a test cuts up its replies decides where the
  // bytes are split. An entry can also be a failure, which is handed on as it is. The time-out
  // argument is not waited for, so silence costs a test no time.
  Result<std::string> Receive(milliseconds) override {
    if (shared_.replies.empty()) return std::string();  // silence: a time-out
    auto next = std::move(shared_.replies.front());
    shared_.replies.pop_front();
    return next;
  }
  // A fixed number and not an open descriptor. It differs from the -1 that a broken connection
  // reports.
  int fd() const override { return 42; }

 private:
  Shared& shared_;
};

// Plays the server's side from a script that is written before the commands run: a test queues
// what will be said, connects, and then looks at shared.sent.
struct Server {
  // The connection starts on a ready stream, without greeting or login, so the first command a
  // test runs has the tag qb1. The name given here is the one that failure descriptions must
  // contain.
  ImapConnection Connect() {
    return ImapConnection(std::make_unique<ScriptedStream>(shared), "imap.example.com:993",
                          ImapTimeouts{milliseconds(100), milliseconds(100)});
  }
  // One call is one Receive, whether the bytes hold several responses or part of one.
  void Says(std::string bytes) { shared.replies.emplace_back(std::move(bytes)); }
  void Closes() { shared.replies.emplace_back(Fail(FailureKind::kTemporary, "closed")); }
  /// Nothing comes for one Receive.
  void Pauses() { shared.replies.emplace_back(std::string()); }
  ScriptedStream::Shared shared;
};

TEST(ImapConnectionTest, ACommandIsTaggedAndReadUpToItsEnd) {
  Server server;
  server.Says("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nqb1 OK [READ-WRITE] done\r\n");
  // The tagged line is cut after "OK". The command must not end before the rest of the line has
  // come, even though the status can already be read.
  server.Says("* SEARCH 3 4\r\nqb2 OK");
  server.Says(" Search done\r\n");
  ImapConnection connection = server.Connect();
  auto selected = connection.Run("SELECT INBOX");
  ASSERT_TRUE(selected.ok()) << selected.description();
  EXPECT_THAT(selected.value().untagged, SizeIs(2));
  // The second untagged response is "* OK [UIDVALIDITY 7] ok". It has a status but no tag, so it
  // must be collected and not taken for the end of SELECT.
  EXPECT_EQ(selected.value().untagged[1].CodeArgument(), "7");
  auto searched = connection.Run("UID SEARCH UNSEEN");
  ASSERT_TRUE(searched.ok());
  EXPECT_EQ(searched.value().untagged[0].items[1].Number(), 4u);
  // The tags count up by one per command, and the answers above are matched by them.
  EXPECT_EQ(server.shared.sent, "qb1 SELECT INBOX\r\nqb2 UID SEARCH UNSEEN\r\n");
  EXPECT_FALSE(connection.broken());
}

TEST(ImapConnectionTest, RefusalsCarryTheServersTextAndTheirKind) {
  struct Case {
    std::string answer;
    FailureKind kind;
    std::string says;
  };
  // The code in brackets decides the kind: TRYCREATE and NONEXISTENT mean not found, and
  // UNAVAILABLE is worth another try. OVERQUOTA, and a BAD without any code, are permanent.
  const Case cases[] = {
      {"qb1 NO [TRYCREATE] Mailbox doesn't exist: Trash\r\n", FailureKind::kNotFound, "doesn't exist"},
      {"qb1 NO [NONEXISTENT] Unknown Mailbox: Sent\r\n", FailureKind::kNotFound, "Unknown Mailbox"},
      {"qb1 NO [UNAVAILABLE] Temporary backend failure\r\n", FailureKind::kTemporary, "backend"},
      {"qb1 NO [OVERQUOTA] Quota exceeded\r\n", FailureKind::kPermanent, "Quota exceeded"},
      {"qb1 BAD Error in IMAP command\r\n", FailureKind::kPermanent, "Error in IMAP command"},
  };
  for (const Case& c : cases) {
    Server server;
    server.Says(c.answer);
    ImapConnection connection = server.Connect();
    // This form of Run hands untagged responses to a handler and returns just a Status; no handler
    // is given here.
    Status moved = connection.Run("UID MOVE 5 \"Trash\"", {});
    ASSERT_FALSE(moved.ok()) << c.answer;
    EXPECT_EQ(moved.kind(), c.kind) << c.answer;
    EXPECT_THAT(moved.description(), HasSubstr(c.says));
    EXPECT_THAT(moved.description(), HasSubstr("UID MOVE"));
    EXPECT_THAT(moved.description(), HasSubstr("imap.example.com:993"));
    EXPECT_FALSE(connection.broken()) << "a refusal leaves the connection usable";
  }
}

TEST(ImapConnectionTest, ALostConnectionIsTemporaryAndBreaksIt) {
  struct Case {
    std::function<void(Server&)> script;
    std::string says;
  };
  // Three ways to lose a server: it says BYE, it closes after 7 of the 100 bytes it announced, or
  // it says nothing at all. The description has to tell them apart, although the kind is the same.
  const Case cases[] = {
      {[](Server& s) { s.Says("* BYE Server shutting down.\r\n"); }, "Server shutting down"},
      {[](Server& s) {
         s.Says("* 1 FETCH (UID 5 BODY[]<0> {100}\r\npartial");
         s.Closes();
       },
       "closed"},
      {[](Server&) {}, "did not answer"},
  };
  for (const Case& c : cases) {
    Server server;
    c.script(server);
    ImapConnection connection = server.Connect();
    Status fetched = connection.Run("UID FETCH 5 (BODY.PEEK[])", {});
    ASSERT_FALSE(fetched.ok()) << c.says;
    EXPECT_EQ(fetched.kind(), FailureKind::kTemporary) << c.says;
    EXPECT_THAT(fetched.description(), HasSubstr(c.says));
    EXPECT_TRUE(connection.broken());
    // The descriptor is given up with the connection, so a caller that waits on fd() has to check
    // for -1.
    EXPECT_EQ(connection.fd(), -1);
    // Nothing more goes over a broken connection.
    const std::string sent = server.shared.sent;
    // The second command fails at once, and the unchanged record of sent bytes shows that it did
    // not reach the stream.
    EXPECT_EQ(connection.Run("NOOP", {}).kind(), FailureKind::kTemporary);
    EXPECT_EQ(server.shared.sent, sent);
  }
}

// A request for more data that NOOP has no use for, and a line that cannot be parsed, both leave
// it unknown where the next answer starts. So the connection is given up, unlike after a plain NO.
TEST(ImapConnectionTest, AStreamOutOfStepBreaksTheConnection) {
  Server server;
  server.Says("+ send more\r\n");
  ImapConnection connection = server.Connect();
  EXPECT_FALSE(connection.Run("NOOP", {}).ok());
  EXPECT_TRUE(connection.broken());

  Server garbage;
  garbage.Says("* X (((\r\n");
  ImapConnection other = garbage.Connect();
  EXPECT_FALSE(other.Run("NOOP", {}).ok());
  EXPECT_TRUE(other.broken());
}

// "A001" is not the tag of the running command. Such a line is passed over, and reading goes on to
// "qb1 OK".
TEST(ImapConnectionTest, StrayTaggedAnswersAreNotTakenForTheCommandsEnd) {
  Server server;
  server.Says("A001 OK left over from the login\r\nqb1 OK NOOP done\r\n");
  ImapConnection connection = server.Connect();
  EXPECT_TRUE(connection.Run("NOOP", {}).ok());
}

// A handler may fail in the middle of an answer. The command then fails with the handler's
// message, but the rest of the answer still has to be read, or the next command would find it in
// its way.
TEST(ImapConnectionTest, AHandlersFailureEndsTheCommandInStep) {
  Server server;
  server.Says("* SEARCH 1\r\n* SEARCH 2\r\nqb1 OK\r\nqb2 OK\r\n");
  ImapConnection connection = server.Connect();
  int seen = 0;
  Status searched = connection.Run("UID SEARCH ALL", [&seen](ImapResponse&&) {
    ++seen;
    return Status(Fail("too many"));
  });
  // The second SEARCH was read without being handed over, so the handler ran once. NOOP then gets
  // "qb2 OK" as its answer.
  EXPECT_THAT(searched.description(), HasSubstr("too many"));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(connection.Run("NOOP", {}).ok()) << "the rest of the answer was read";
}

TEST(ImapConnectionTest, ALiteralGoesOnlyOnceTheServerAsksForIt) {
  Server server;
  server.Says("+ OK\r\n");
  server.Says("qb1 OK [APPENDUID 7 12] Append completed.\r\n");
  ImapConnection connection = server.Connect();
  auto appended = connection.RunWithLiteral("APPEND \"Sent\" (\\Seen)", "Subject: x\r\n\r\nHi\r\n");
  ASSERT_TRUE(appended.ok()) << appended.description();
  // The 18 counts the bytes of the literal: 10 for "Subject: x", 2 for its line end, 2 for the
  // empty line, 2 for "Hi" and 2 for the line end. The last "\r\n" is not part of the literal; it
  // ends the command.
  EXPECT_EQ(server.shared.sent, "qb1 APPEND \"Sent\" (\\Seen) {18}\r\nSubject: x\r\n\r\nHi\r\n\r\n");

  // Refused before the literal: the literal is never sent.
  Server refusing;
  // The server answers the announcement with a NO instead of "+", which ends the command there.
  refusing.Says("qb1 NO [TRYCREATE] Mailbox doesn't exist: Sent\r\n");
  ImapConnection other = refusing.Connect();
  auto refused = other.RunWithLiteral("APPEND \"Sent\" (\\Seen)", "secret body");
  EXPECT_EQ(refused.kind(), FailureKind::kNotFound);
  EXPECT_THAT(refusing.shared.sent, Not(HasSubstr("secret body")));
}

// The script holds a single answer. If Has asked again, it would meet silence, and the record of
// sent bytes would show a second CAPABILITY. The names are found although the server wrote "idle"
// and "Move".
TEST(ImapConnectionTest, CapabilitiesAreAskedOnceInUpperCase) {
  Server server;
  server.Says("* CAPABILITY IMAP4rev1 idle Move UIDPLUS\r\nqb1 OK\r\n");
  ImapConnection connection = server.Connect();
  EXPECT_TRUE(connection.Has("IDLE"));
  EXPECT_TRUE(connection.Has("MOVE"));
  EXPECT_FALSE(connection.Has("SPECIAL-USE"));
  EXPECT_EQ(server.shared.sent, "qb1 CAPABILITY\r\n");
}

TEST(ImapConnectionTest, IdleTellsWhatArrivesAndEndsWithDone) {
  Server server;
  server.Says("+ idling\r\n");
  server.Says("* 3 EXISTS\r\n* 1 RECENT\r\n");
  // Separates the two responses that TakeIdleResponses is to return from the EXISTS that arrives
  // while the idle is being ended.
  server.Pauses();
  server.Says("* 4 EXISTS\r\nqb1 OK Idle completed.\r\n");
  ImapConnection connection = server.Connect();
  ASSERT_TRUE(connection.StartIdle().ok());
  EXPECT_TRUE(connection.idling());
  // Until DONE is sent the server expects no other command. The bytes compared at the end show
  // that NOOP was refused without being sent.
  EXPECT_FALSE(connection.Run("NOOP", {}).ok()) << "no command while idling";
  auto came = connection.TakeIdleResponses();
  ASSERT_TRUE(came.ok());
  ASSERT_THAT(came.value(), SizeIs(2));
  EXPECT_EQ(came.value()[0].name, "EXISTS");
  std::vector<std::string> on_the_way;
  // Between DONE and the tagged answer the server may still report changes. They go to this
  // handler, so that a message arriving just then is not missed.
  ASSERT_TRUE(connection.EndIdle([&on_the_way](ImapResponse&& r) {
    on_the_way.push_back(r.name);
    return Status();
  }).ok());
  EXPECT_THAT(on_the_way, ElementsAre("EXISTS"));
  EXPECT_FALSE(connection.idling());
  EXPECT_EQ(server.shared.sent, "qb1 IDLE\r\nDONE\r\n");
}

// A server may hang up on an idle client. That comes back as a temporary failure with the server's
// reason in it.
TEST(ImapConnectionTest, ABrokenIdleIsTemporary) {
  Server server;
  server.Says("+ idling\r\n");
  server.Says("* BYE Disconnected for inactivity.\r\n");
  ImapConnection connection = server.Connect();
  ASSERT_TRUE(connection.StartIdle().ok());
  auto came = connection.TakeIdleResponses();
  ASSERT_FALSE(came.ok());
  EXPECT_EQ(came.kind(), FailureKind::kTemporary);
  EXPECT_THAT(came.description(), HasSubstr("inactivity"));
}

// The refusal comes from the endpoint alone, so the test needs no network and the password is not
// sent anywhere.
TEST(ImapConnectionTest, APlainTextLoginOffThisMachineIsRefusedBeforeConnecting) {
  ImapEndpoint endpoint;
  endpoint.host = "imap.example.com";
  endpoint.port = 143;
  endpoint.security = ImapSecurity::kNone;
  endpoint.user = "jane";
  auto opened = ImapConnection::Open(endpoint, ImapSecret{"pw", ""});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.kind(), FailureKind::kRefusedBySettings);
  EXPECT_THAT(opened.description(), HasSubstr("plain text"));
  for (const char* host : {"localhost", "127.0.0.1", "127.4.5.6", "::1", "[::1]", "LOCALHOST"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "localhost.example.com", "10.0.0.1", "imap.example.com"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace qb
