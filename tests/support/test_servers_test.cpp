// The servers the tests start, checked with the curl program as a client:
// aiosmtpd with STARTTLS, with TLS from the first byte and with AUTH, and
// Dovecot with IMAPS and STARTTLS, each on a certificate from a test CA.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakes/temp_dir.h"
#include "tests/support/dovecot.h"
#include "tests/support/run_program.h"
#include "tests/support/smtp_sink.h"

namespace qb::testsupport {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using Tls = SmtpSink::Options::Tls;

// curl's exit codes that matter here.
constexpr int kCurlLoginDenied = 67;
constexpr int kCurlPeerFailedVerification = 60;

// An empty login sends no credentials; require_tls makes curl give up when it cannot switch to
// TLS.
struct CurlMail {
  std::string url;
  std::string login;
  bool require_tls = false;
};

// Sends one fixed message and returns curl's result. The message file needs to live only as long
// as this call, because RunProgram waits for curl to end.
ProgramRun SendWithCurl(const SmtpSink& sink, const CurlMail& mail) {
  fakes::TempDir dir;
  const std::string message = dir / "message.eml";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before curl opens it.
  std::ofstream(message) << "From: jane@example.com\r\nTo: friend@example.net\r\nSubject: hi\r\n\r\nHello\r\n";
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "20", "--url", mail.url,
                                   "--mail-from", "jane@example.com", "--mail-rcpt", "friend@example.net",
                                   "--upload-file", message};
  // Without TLS the sink has no CA and the path is empty, so the option is left out.
  if (!sink.ca_file().empty()) argv.insert(argv.end(), {"--cacert", sink.ca_file()});
  if (mail.require_tls) argv.push_back("--ssl-reqd");
  if (!mail.login.empty()) argv.insert(argv.end(), {"--user", mail.login});
  return RunProgram(argv);
}

std::string Port(int port) { return std::to_string(port); }

SmtpSink::Options WithLogin(Tls tls) {
  SmtpSink::Options options;
  options.login = "jane:pw";
  options.tls = tls;
  return options;
}

TEST(SmtpSinkTest, StartTlsWithALogin) {
  SmtpSink sink(WithLogin(Tls::kStartTls));
  ASSERT_THAT(sink.error(), IsEmpty());
  const ProgramRun sent = SendWithCurl(sink, {"smtp://localhost:" + Port(sink.port()), "jane:pw", true});
  EXPECT_EQ(sent.exit_code, 0) << sent.output;
  ASSERT_THAT(sink.Received(), SizeIs(1));
  EXPECT_EQ(sink.Received()[0].mail_from, "jane@example.com");
}

TEST(SmtpSinkTest, TlsFromTheFirstByteWithALogin) {
  SmtpSink sink(WithLogin(Tls::kImplicit));
  ASSERT_THAT(sink.error(), IsEmpty());
  // smtps already means TLS from the start, so require_tls is not needed.
  const ProgramRun sent = SendWithCurl(sink, {"smtps://localhost:" + Port(sink.port()), "jane:pw", false});
  EXPECT_EQ(sent.exit_code, 0) << sent.output;
  EXPECT_THAT(sink.Received(), SizeIs(1));
}

TEST(SmtpSinkTest, AWrongLoginIsAnsweredAtOnceAndNothingIsTaken) {
  for (const Tls tls : {Tls::kNone, Tls::kStartTls, Tls::kImplicit}) {
    SmtpSink sink(WithLogin(tls));
    ASSERT_THAT(sink.error(), IsEmpty());
    const std::string scheme = tls == Tls::kImplicit ? "smtps://" : "smtp://";
    // Only STARTTLS needs require_tls: plain text has no TLS to ask for, and smtps brings its own.
    const ProgramRun sent =
        SendWithCurl(sink, {scheme + "localhost:" + Port(sink.port()), "jane:wrong", tls == Tls::kStartTls});
    // Refused, not left waiting until curl's own time limit.
    EXPECT_EQ(sent.exit_code, kCurlLoginDenied) << sent.output;
    EXPECT_THAT(sink.Received(), IsEmpty());
  }
}

TEST(SmtpSinkTest, WithStartTlsNoLoginOrMailBeforeIt) {
  SmtpSink sink(WithLogin(Tls::kStartTls));
  ASSERT_THAT(sink.error(), IsEmpty());
  // With require_tls off, curl stays in plain text on an smtp URL, so it meets the server's demand
  // for STARTTLS. Which exit code it then gives is left open; what counts is that the sending
  // fails and nothing is kept.
  const ProgramRun sent = SendWithCurl(sink, {"smtp://localhost:" + Port(sink.port()), "jane:pw", false});
  EXPECT_NE(sent.exit_code, 0);
  EXPECT_THAT(sink.Received(), IsEmpty());
}

TEST(DovecotTest, ImapsAndStartTlsLogInAndADeliveryIsSeen) {
  Dovecot dovecot;
  ASSERT_THAT(dovecot.error(), IsEmpty());
  for (const std::string& url : {"imaps://localhost:" + Port(dovecot.imaps_port()) + "/",
                                "imap://localhost:" + Port(dovecot.imap_port()) + "/"}) {
    // --ssl-reqd makes the imap URL use STARTTLS, and changes nothing for imaps. CAPABILITY is
    // sent after the login, so an answer also proves that the password was accepted.
    const ProgramRun run = RunProgram({"curl", "-sS", "--max-time", "20", "--ssl-reqd", "--cacert", dovecot.ca_file(),
                                       "--user", "jane:secret", "--url", url, "--request", "CAPABILITY"});
    EXPECT_EQ(run.exit_code, 0) << url << ": " << run.output;
    EXPECT_THAT(run.output, HasSubstr("IDLE")) << url;
  }
  ASSERT_THAT(dovecot.Deliver("jane", "From: a@example.org\r\nSubject: Hello there\r\n\r\nHi\r\n"), IsEmpty());
  std::string problem;
  // Read after a local delivery and without any client having opened the message, so it must still
  // be unseen.
  const auto inbox = dovecot.Peek("jane", "INBOX", nullptr, &problem);
  ASSERT_THAT(inbox, SizeIs(1)) << problem;
  EXPECT_EQ(inbox[0].subject, "Hello there");
  EXPECT_THAT(inbox[0].flags, Not(HasSubstr("\\Seen")));
  bool missing = false;
  // An empty result alone could also mean an empty folder; the missing flag tells the two apart.
  EXPECT_THAT(dovecot.Peek("jane", "No such folder", &missing), IsEmpty());
  EXPECT_TRUE(missing);
}

TEST(DovecotTest, AWrongPasswordAndAnUnknownCaAreRefused) {
  Dovecot dovecot;
  ASSERT_THAT(dovecot.error(), IsEmpty());
  TestCa other("Some Other CA");
  ASSERT_THAT(other.error(), IsEmpty());
  const std::string url = "imaps://localhost:" + Port(dovecot.imaps_port()) + "/";
  // Right CA and wrong password, so that the login is the one thing that can be refused.
  ProgramRun run = RunProgram({"curl", "-sS", "--max-time", "20", "--cacert", dovecot.ca_file(), "--user",
                               "jane:wrong", "--url", url});
  EXPECT_EQ(run.exit_code, kCurlLoginDenied) << run.output;
  // Now the password is right and the CA is wrong: curl stops in the TLS handshake, before it
  // would send a login.
  run = RunProgram(
      {"curl", "-sS", "--max-time", "20", "--cacert", other.ca_file(), "--user", "jane:secret", "--url", url});
  EXPECT_EQ(run.exit_code, kCurlPeerFailedVerification) << run.output;
}

}  // namespace
}  // namespace qb::testsupport
