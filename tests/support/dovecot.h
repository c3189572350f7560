// A real IMAP server for tests: Dovecot (package dovecot-imapd) started by
// the test with its own configuration in a temporary folder, on free
// loopback ports (IMAP with STARTTLS, and IMAPS), with passwd-file users
// whose mail is a Maildir in that folder and a certificate from a test CA
// made for it.  Nothing depends on a system service: the server runs in
// the foreground as the test's child, as root or as any user.  Started by
// the constructor, stopped by the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/temp_dir.h"
#include "tests/support/test_ca.h"

namespace qb::testsupport {

class Dovecot {
 public:
  struct Options {
    /// User names and their passwords.
    std::vector<std::pair<std::string, std::string>> users = {{"jane", "secret"}};
    /// Names the server's certificate is for.
    std::vector<std::string> certificate_names = {"localhost"};
    /// Capabilities the server does not announce after login ("MOVE",
    /// "UIDPLUS", "SPECIAL-USE", "ESEARCH"), to try what a client does
    /// with a plainer server.
    std::vector<std::string> without_capabilities;
  };

  Dovecot();
  explicit Dovecot(Options options);
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  /// Empty when the server runs; else why it did not start.
  const std::string& error() const { return error_; }
  /// The port of IMAP with STARTTLS, and of IMAP over TLS.
  int imap_port() const { return imap_port_; }
  int imaps_port() const { return imaps_port_; }
  /// The CA the server's certificate comes from.
  std::string ca_file() const { return ca_.ca_file(); }
  /// Where a user's mail is: a Maildir++ tree ("INBOX" its root).
  std::string MaildirOf(const std::string& user) const;

  /// Delivers `message` into a folder of `user` as a local delivery does
  /// (doveadm save); IDLE clients hear of it.  An empty string on
  /// success, else what went wrong.
  std::string Deliver(const std::string& user, const std::string& message, const std::string& folder = "INBOX");
  /// One message as a second IMAP client sees it.
  struct Peeked {
    std::string uid;
    std::string flags;  ///< as the server lists them: "\Seen \Deleted"
    std::string subject;
  };
  /// What `folder` of `user` holds, read by a second IMAP client (Python's
  /// imaplib, over TLS, read-only).  `missing` is set when there is no
  /// such folder; `problem` says what else went wrong.
  std::vector<Peeked> Peek(const std::string& user, const std::string& folder, bool* missing = nullptr,
                           std::string* problem = nullptr) const;
  /// Closes every connection of `user` (doveadm kick).
  std::string Kick(const std::string& user);
  /// Runs doveadm with these arguments on this server ("flags", "add",
  /// ...); an empty string on success, else what it said.
  std::string Doveadm(const std::vector<std::string>& arguments);
  /// Gives `user` a new password (the server reads the file anew).
  void SetPassword(const std::string& user, const std::string& password);
  /// The server's log so far.
  std::string Log() const;
  /// Stops the server (every connection closed first), and starts it
  /// again on the same ports.
  void Stop();
  std::string Start();

 private:
  std::string WriteConfiguration();

  Options options_;
  fakes::TempDir folder_;
  TestCa ca_;
  TestCa::Issued certificate_;
  int imap_port_ = 0;
  int imaps_port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace qb::testsupport
