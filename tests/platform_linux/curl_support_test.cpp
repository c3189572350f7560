// libcurl loaded on first use: a library that cannot be loaded makes a
// send or a connection fail with the loader's reason, and nothing crashes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "platform/linux/curl_support.h"
#include "platform/linux/imap_connection.h"
#include "platform/linux/smtp_transport.h"

namespace qb {
namespace {

using testing::AllOf;
using testing::HasSubstr;

struct WrongLibrary {
  const char* name;
  const char* library;
  // What the loader says of it.
  const char* reason;
};

void PrintTo(const WrongLibrary& row, std::ostream* out) { *out << row.library; }

class CurlLoadFailure : public testing::TestWithParam<WrongLibrary> {};

// A port nothing listens on: were the library loaded, the failure would be
// a refused connection instead.
constexpr int kClosedPort = 1;

SmtpSubmission ToClosedPort() {
  SmtpSubmission submission;
  submission.endpoint = {"127.0.0.1", kClosedPort};
  submission.helo_domain = "example.org";
  submission.envelope_from = "me@example.org";
  submission.envelope_to = {"you@example.org"};
  submission.data = "Subject: hi\r\n\r\nhello\r\n";
  return submission;
}

// Runs in a process of its own (the library is loaded once per process):
// sends, connects, and prints both failures and their kinds.  Exits 0 when
// both failed.
[[noreturn]] void SendAndConnectWith(const std::string& library) {
  if (!curl::LoadInsteadForTests(library)) _exit(2);
  const SmtpSubmission submission = ToClosedPort();
  const Status sent = SubmitBySmtp(submission);
  ImapEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = kClosedPort;
  endpoint.security = ImapSecurity::kNone;
  endpoint.user = "me";
  ImapSecret secret;
  secret.password = "secret";
  const auto opened = ImapConnection::Open(endpoint, secret);
  // The failure stays: the library is not looked for again.
  const Status again = SubmitBySmtp(submission);
  std::fprintf(stderr, "[%s] %s\n[%s] %s\n[%s] %s\n", KindName(sent.kind()), sent.description().c_str(),
               KindName(opened.kind()), opened.description().c_str(), KindName(again.kind()),
               again.description().c_str());
  std::fflush(stderr);
  _exit(sent.ok() || opened.ok() || again.ok() ? 1 : 0);
}

TEST_P(CurlLoadFailure, SendAndConnectFailWithTheLoadersReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string library = GetParam().library;
  const std::string load = "Cannot load " + library + ": ";
  EXPECT_EXIT(SendAndConnectWith(library), testing::ExitedWithCode(0),
              AllOf(HasSubstr("[temporary] Cannot send mail by 127.0.0.1:1: " + load),
                    HasSubstr("[temporary] Cannot connect to the IMAP server 127.0.0.1:1: " + load),
                    HasSubstr(GetParam().reason)));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, CurlLoadFailure,
    testing::Values(WrongLibrary{"Missing", "libqb-no-such-curl.so.4", "cannot open shared object file"},
                    WrongLibrary{"NotLibcurl", "libz.so.1", "undefined symbol: curl_global_init"}),
    [](const testing::TestParamInfo<WrongLibrary>& row) { return std::string(row.param.name); });

// Without the replacement, the same send reaches the network and fails
// there: the failures above come from the loading alone.
TEST(CurlLoad, TheBuildsLibraryLoadsAndConnectionsFailOnTheirOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const Status loaded = curl::EnsureInitialized();
        std::fprintf(stderr, "loaded: %s\n", loaded.ok() ? "yes" : loaded.description().c_str());
        std::fprintf(stderr, "replaced later: %s\n", curl::LoadInsteadForTests("libz.so.1") ? "yes" : "no");
        const SmtpSubmission submission = ToClosedPort();
        const Status sent = SubmitBySmtp(submission);
        std::fprintf(stderr, "[%s] %s\n", KindName(sent.kind()), sent.description().c_str());
        std::fflush(stderr);
        _exit(sent.ok() ? 1 : 0);
      },
      testing::ExitedWithCode(0),
      AllOf(HasSubstr("loaded: yes"), HasSubstr("replaced later: no"),
            HasSubstr("[temporary] Cannot send mail by 127.0.0.1:1: "), testing::Not(HasSubstr("Cannot load")),
            testing::Not(HasSubstr("Cannot start"))));
}

}  // namespace
}  // namespace qb
