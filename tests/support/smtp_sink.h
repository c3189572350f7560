// A real SMTP server for tests: tests/support/smtp_sink.py (aiosmtpd, run
// with /usr/bin/python3) on a free loopback port, keeping what it receives
// in a temporary folder; with STARTTLS or TLS from the first byte on a
// certificate from a test CA of its own, and with AUTH, when asked.
// Started by the constructor, stopped by the destructor.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/temp_dir.h"
#include "tests/support/test_ca.h"

namespace qb::testsupport {

class SmtpSink {
 public:
  struct Options {
    /// Recipients answered with "550 5.1.1 No such user".
    std::vector<std::string> reject;
    /// Recipients answered with a reply of their own ("address", "451 4.3.0
    /// Try again later").
    std::vector<std::pair<std::string, std::string>> rcpt_replies;
    /// When not empty, the answer to every MAIL FROM.
    std::string mail_reply;
    /// When not empty, the answer to every message's data (nothing is
    /// kept).
    std::string data_reply;
    /// Seconds the server waits before answering a message's data.
    double stall_data_seconds = 0;
    /// When above 0, the server closes a connection idle this many
    /// seconds (as servers do: "421 timeout").
    double idle_seconds = 0;
    /// "user:password" the server requires by AUTH; empty for none.  A
    /// wrong login is answered 535, and the client may try again.
    std::string login;
    enum class Tls {
      kNone,      ///< plain text
      kStartTls,  ///< STARTTLS offered, and required before AUTH and MAIL
      kImplicit,  ///< TLS from the first byte
    };
    Tls tls = Tls::kNone;
    /// Names the server's certificate is for, with TLS.
    std::vector<std::string> certificate_names = {"localhost"};
  };

  /// One accepted message.
  struct Message {
    /// The name the client gave in EHLO.
    std::string helo;
    std::string mail_from;
    std::vector<std::string> rcpt_to;
    /// The bytes as received (dot-escaping undone).
    std::string data;
    /// The connection it came over: 1 for the first that brought a
    /// message, 2 for the next, and so on.
    int connection = 0;
    /// The user the client logged in as; empty without a login.
    std::string login;
  };

  SmtpSink();
  explicit SmtpSink(Options options);
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  /// Empty when the server runs; else why it did not start.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  /// "127.0.0.1:PORT", as a server setting.
  std::string server() const;
  /// What the server accepted so far, oldest first.
  std::vector<Message> Received() const;
  /// The CA of the server's certificate, with TLS; empty without.
  std::string ca_file() const { return ca_ ? ca_->ca_file() : std::string(); }
  /// Whether the server holds a message's data unanswered (stall_data_seconds).
  bool Stalling() const;

 private:
  fakes::TempDir folder_;
  std::unique_ptr<TestCa> ca_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

/// A loopback TCP port nothing listens on at the moment of asking.
int FreeLoopbackPort();

/// Listens on a loopback port and never accepts: the kernel completes the
/// connection, and no one ever greets.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace qb::testsupport
