/*
 * Runs a program as a child process under a made-up user's environment, and prepares and reads
 * back the files below that user's temporary home. Start wires three pipes to the child and hands
 * their near ends to a Running, which owns the process number and the descriptors from then on.
 * Output piles up in one Ran as Pump collects it, both while WaitForErr watches and while Wait
 * runs the program to its end. Tests write the host settings and deliver mail first, then run the
 * program and compare names, file contents and log entries.
 */
#include "tests/e2e/quellbox_user.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/glib_keyed_hash.h"
#include "platform/text_files.h"

namespace qb::e2e {
namespace {

using Steady = std::chrono::steady_clock;

// Leaves -1 behind, the mark for a closed descriptor throughout Running, so a second call does
// nothing and cannot close a number since reused.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Reads what `fd` holds into `into`; closes it at its end.
void ReadAvailable(int& fd, std::string& into) {
  char buffer[65536];
  // Relies on the O_NONBLOCK that Start sets: on a blocking pipe the read after the last available
  // byte would hang while the program still runs.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Only 0 means that every writer has closed. A negative result, such as EAGAIN on an empty
    // pipe, keeps the descriptor open for the next poll.
    if (n == 0) CloseFd(fd);
    return;  // the end, or nothing more for now
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// ---------------------------------------------------------------- Running

Running::Running(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}

// The source is left with -1 everywhere, so its destructor neither kills the program nor closes
// pipes that now belong to the new object.
Running::Running(Running&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      ran_(std::move(other.ran_)) {}

Running::~Running() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
}

// Closing the pipe at the end is what lets a program that reads to the end of its input go on.
// Since Start ignores SIGPIPE, a reader that has gone away shows up as a failed write here instead
// of ending the test program.
void Running::Feed(const std::string& input) {
  std::size_t written = 0;
  while (written < input.size() && in_ >= 0) {
    const ssize_t n = ::write(in_, input.data() + written, input.size() - written);
    if (n <= 0) break;  // the program stopped reading
    written += static_cast<std::size_t>(n);
  }
  CloseFd(in_);
}

void Running::Pump(std::chrono::milliseconds limit) {
  // poll skips negative descriptors and reports 0 for them, so a closed stream can keep its place
  // in the array.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return;
  if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0) return;
  // Tests for any event, not just POLLIN: a writer's closing may arrive as POLLHUP alone, and the
  // read that follows is what notices the end.
  if (out_ >= 0 && fds[0].revents != 0) ReadAvailable(out_, ran_.out);
  if (err_ >= 0 && fds[1].revents != 0) ReadAvailable(err_, ran_.err);
}

// Searches everything printed on standard error since the start, so text that came before the call
// counts too. It gives up early once that stream has closed.
bool Running::WaitForErr(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = Steady::now() + limit;
  while (ran_.err.find(text) == std::string::npos) {
    if (Steady::now() >= deadline || (err_ < 0)) return ran_.err.find(text) != std::string::npos;
    Pump(std::chrono::milliseconds(50));
  }
  return true;
}

void Running::Signal(int signal) const { ::kill(pid_, signal); }

Ran Running::Wait(std::chrono::milliseconds limit) {
  CloseFd(in_);
  if (pid_ <= 0) return ran_;  // it never started
  const auto deadline = Steady::now() + limit;
  int status = 0;
  for (;;) {
    // Reading between the checks keeps the pipes from filling up, which would block the program in
    // its write and keep it from ending.
    Pump(std::chrono::milliseconds(20));
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (Steady::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // The process has been reaped, so its number may be reused; -1 keeps the destructor from
      // signalling a stranger.
      pid_ = -1;
      ran_.status = -1;
      ADD_FAILURE() << "the program did not end in time; it printed:\n" << ran_.err;
      return ran_;
    }
  }
  pid_ = -1;
  // What it printed last is still in the pipes.
  const auto drained_by = Steady::now() + std::chrono::seconds(5);
  while ((out_ >= 0 || err_ >= 0) && Steady::now() < drained_by) Pump(std::chrono::milliseconds(50));
  // An exit with 3 gives 3; an end by SIGTERM (15) gives 143.
  ran_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran_;
}

// ---------------------------------------------------------------- the user

QuellboxUser::QuellboxUser() : maildir_(home_ / "Maildir") {
  // The empty entry comes first because it makes the Maildir itself, the parent of the other
  // three.
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    EXPECT_TRUE(files::CreateFolder(maildir_ + sub).ok());
  }
}

std::string QuellboxUser::Home(const std::string& relative) const {
  return relative.empty() ? home_.path() : home_ / relative;
}

// Built from nothing, so of the test program's own variables only PATH gets through. The fixed
// locale and time zone keep dates and texts the same on every machine.
std::vector<std::string> QuellboxUser::Environment() const {
  std::vector<std::string> environment = {
      "HOME=" + home_.path(),
      "XDG_CONFIG_HOME=" + home_ / ".config",
      "XDG_STATE_HOME=" + home_ / ".local/state",
      "LC_ALL=C.UTF-8",
      "TZ=UTC",
  };
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  environment.insert(environment.end(), more_environment_.begin(), more_environment_.end());
  return environment;
}

void QuellboxUser::SetVariable(const std::string& name, const std::string& value) {
  more_environment_.push_back(name + "=" + value);
}

void QuellboxUser::MakeProcessEnvironment() const {
  for (const std::string& variable : Environment()) {
    const auto equals = variable.find('=');
    const std::string name = variable.substr(0, equals);
    // PATH already came from this process. The others are overwritten and stay set after this
    // object is gone.
    if (name != "PATH") ::setenv(name.c_str(), variable.substr(equals + 1).c_str(), 1);
  }
}

Running QuellboxUser::Start(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> arg_pointers;
  // These pointers reach into the strings of argv, as env_pointers does into environment; neither
  // vector may change before posix_spawn returns.
  for (auto& arg : argv) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  std::vector<std::string> environment = Environment();
  std::vector<char*> env_pointers;
  for (auto& variable : environment) env_pointers.push_back(variable.data());
  env_pointers.push_back(nullptr);

  int in[2], out[2], err[2];
  // With O_CLOEXEC the child keeps only the copies made by dup2. Otherwise it would also hold the
  // write end of its own standard input and never see that input end.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, home_.path().c_str());
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << argv[0];
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading its input
  // After a failed spawn the pid is -1, and Wait then returns at once with status -1.
  return Running(spawned == 0 ? pid : -1, in[1], out[0], err[0]);
}

Ran QuellboxUser::Run(const std::vector<std::string>& args, const std::string& input,
                      std::chrono::milliseconds limit) const {
  Running running = Start(args);
  running.Feed(input);
  return running.Wait(limit);
}

// The text in `more` follows directly on the [mailbox] section, so keys before its first section
// header belong to that section.
void QuellboxUser::WriteHostSettings(const std::string& more) const {
  WriteHostFile("[mailbox]\nmaildir = " + maildir_ + "\n" + more);
}

void QuellboxUser::WriteHostFile(const std::string& whole) const {
  const std::string folder = home_ / ".config/quellbox";
  // The parent comes before the child, and folders already there are skipped, so the settings can
  // be written again later.
  for (const std::string& f : {home_ / ".config", folder}) {
    if (!files::IsFolder(f)) {
      EXPECT_TRUE(files::CreateFolder(f).ok());
    }
  }
  EXPECT_TRUE(files::ReplaceAtomically(folder + "/host.ini", whole).ok());
}

std::string QuellboxUser::RegisterAndSetUp(const std::string& server, bool authorize) const {
  const Ran registered = Run({"register"});
  EXPECT_EQ(registered.status, 0) << registered.err;
  const Ran setup = Run({"setup", "--address", "me@example.com", "--display-name", "Jane Doe", "--server",
                         server, "--authorize-recipients", authorize ? "yes" : "no"});
  EXPECT_EQ(setup.status, 0) << setup.err;
  const std::string settings = Read(".config/Quellbox/Quellbox.conf");
  const auto at = settings.find("PKEY=");
  EXPECT_NE(at, std::string::npos) << settings;
  // The key is the 32 characters right after the 5 of "PKEY=": found at 10, it is read from 15 to
  // 46.
  return at == std::string::npos ? "" : settings.substr(at + 5, 32);
}

void QuellboxUser::Deliver(const std::string& sub, const std::string& file_name,
                           const std::string& bytes) const {
  // The name in tmp/ lacks the flags: "1678990801.M9P109.mx.example.com:2," is written without
  // ":2,". A name with no colon is used whole.
  const std::string unique = file_name.substr(0, file_name.find(':'));
  const std::string temporary = maildir_ + "/tmp/" + unique;
  {
    // The inner block closes the stream, and so flushes it, before the rename makes the message
    // visible in its folder.
    std::ofstream out(temporary, std::ios::binary);
    out << bytes;
  }
  EXPECT_EQ(::rename(temporary.c_str(), (maildir_ + "/" + sub + "/" + file_name).c_str()), 0);
}

std::vector<std::string> QuellboxUser::Names(const std::string& folder) const {
  std::vector<std::string> names;
  const std::string path = Home(folder);
  if (DIR* dir = ::opendir(path.c_str())) {
    // Skips "." and "..", and with them dot folders such as .Trash. A missing folder gives an
    // empty list.
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string QuellboxUser::Read(const std::string& relative) const { return ReadFile(Home(relative)); }

std::vector<std::string> QuellboxUser::LogEntries() const {
  std::vector<std::string> entries;
  for (std::string line : files::SplitLines(Read("Quellbox_Files/Logs/log.txt"))) {
    if (line.starts_with("==|")) {
      // The bar in "==|" has no space before it, so the first " |" is the one after the date and
      // time.
      const auto marker = line.find(" |");
      if (marker != std::string::npos) line = line.substr(marker);
    }
    entries.push_back(std::move(line));
  }
  return entries;
}

std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + name + "}";
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

std::string TokenOf(const std::string& key, const std::string& address) {
  std::string lower = address;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return GlibKeyedHash().HmacSha256(key, lower).substr(0, 32);
}

std::string E2eMail(const std::string& name) { return ReadFile(std::string(QB_E2E_MAIL_DIR) + "/" + name); }

}  // namespace qb::e2e
