// One user on a fresh machine, for the end-to-end tests: a temporary HOME
// with its own XDG folders, a Maildir, and the real quellbox program run
// as that user would run it (its own environment, standard input, a time
// limit on everything).
//
//   QuellboxUser user;
//   user.WriteHostSettings("[smtp]\nserver = " + sink.server() + "\n");
//   ASSERT_EQ(user.Run({"register"}).status, 0);
//   user.Deliver("new", "1700000001.M1P1.mx", MailFixture("html_only.eml"));
//   auto run = user.Run({"run", "--summary"});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace qb::e2e {

using namespace std::chrono_literals;

/// How a program ended, and what it printed.
struct Ran {
  /// The exit status; 128 + the signal's number when a signal ended it;
  /// -1 when it had to be killed at the time limit.
  int status = -1;
  std::string out;
  std::string err;
};

/// A program started and still running (or ended, not yet waited for).
class Running {
 public:
  Running(pid_t pid, int in, int out, int err);
  Running(Running&& other) noexcept;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  /// Kills a program still running.
  ~Running();

  /// Writes `input` to its standard input and closes it.
  void Feed(const std::string& input);
  /// Waits until its standard error holds `text`, at most `limit`; true
  /// when it does.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds limit);
  void Signal(int signal) const;
  /// Waits for it to end, at most `limit`; then kills it (status -1).
  Ran Wait(std::chrono::milliseconds limit);

 private:
  /// Reads what is there on both streams, waiting at most `limit`.
  void Pump(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  Ran ran_;
};

class QuellboxUser {
 public:
  QuellboxUser();

  /// Runs `quellbox ARGS` with `input` on standard input; kills it after
  /// `limit`.
  Ran Run(const std::vector<std::string>& args, const std::string& input = "",
          std::chrono::milliseconds limit = 60s) const;
  /// Starts `quellbox ARGS` and leaves it running.
  Running Start(const std::vector<std::string>& args) const;

  /// Runs the program at `path` from now on instead of this build's (a copy
  /// of it placed elsewhere).
  void UseProgram(const std::string& path) { program_ = path; }

  /// Puts NAME=VALUE into the environment of the programs run from now on.
  void SetVariable(const std::string& name, const std::string& value);
  /// Makes this test program see the user's home and XDG folders, for a
  /// host run in the test program itself.
  void MakeProcessEnvironment() const;

  /// Writes $XDG_CONFIG_HOME/quellbox/host.ini: the Maildir and `more`.
  void WriteHostSettings(const std::string& more) const;
  /// Writes $XDG_CONFIG_HOME/quellbox/host.ini as `whole` says, no Maildir
  /// added (an IMAP account's settings).
  void WriteHostFile(const std::string& whole) const;
  /// Registers the add-in and sets up the account as a new user does:
  /// `quellbox register`, then `quellbox setup` with these values.  Gives
  /// the personal key the setup made.
  std::string RegisterAndSetUp(const std::string& server, bool authorize = true) const;

  /// Puts a message into the Maildir's `sub` folder (new or cur) as a
  /// delivery does: written into tmp/, then renamed.
  void Deliver(const std::string& sub, const std::string& file_name, const std::string& bytes) const;
  /// The file names in a folder below HOME, sorted.
  std::vector<std::string> Names(const std::string& folder) const;
  /// A file below HOME; empty when it is missing.
  std::string Read(const std::string& relative) const;

  /// The activity log's entries, each without its "==|date time" prefix:
  /// " |++ Message Deleted. " and so on.  Rule lines and the banner stay
  /// as they are.
  std::vector<std::string> LogEntries() const;

  std::string Home(const std::string& relative = {}) const;
  const std::string& maildir() const { return maildir_; }

 private:
  std::vector<std::string> Environment() const;

  fakes::TempDir home_;
  std::string maildir_;
  std::vector<std::string> more_environment_;
  std::string program_ = QB_PROGRAM;
};

/// Waits at most `limit` for `done`, looking every 50 ms.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

/// `text` with every "{NAME}" replaced by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values);

/// The challenge token of `address` under the personal key `key`.
std::string TokenOf(const std::string& key, const std::string& address);

/// The bytes of tests/e2e/mail/<name>.
std::string E2eMail(const std::string& name);

}  // namespace qb::e2e
