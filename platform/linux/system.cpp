/*
 * Implements the host's system services on Linux: time, environment, random identifiers, child
 * processes and console message boxes. The process launcher does most of the work and has two
 * paths. One waits for a program and, at the limit, leaves it running and remembers its pid for
 * later reaping; the other collects output through a pipe and ends the whole process group at the
 * limit. Both wait in steps of at most 20 milliseconds against a steady clock, so changes to the
 * wall clock do not affect the limits.
 */
#include "platform/linux/system.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/system_failure.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace qb {

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  if (now != converted_) {
    local_ = LocalTimeOf(now);
    converted_ = now;
  }
  return local_;
}

LocalTime LocalTimeOf(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, so 125, 0 and 31 give 31 January 2025.
  const year_month_day date{year{tm.tm_year + 1900}, month{unsigned(tm.tm_mon + 1)},
                            day{unsigned(tm.tm_mday)}};
  return LocalTime{sys_days{date}.time_since_epoch()} + hours{tm.tm_hour} + minutes{tm.tm_min} +
         seconds{tm.tm_sec};
}

std::chrono::steady_clock::time_point SystemClock::Monotonic() {
  return std::chrono::steady_clock::now();
}

std::string SystemEnvironment::Get(std::string_view name) {
  // The copy supplies the terminating null that a string_view need not have.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string SystemEnvironment::HomePath() {
  // An unset or empty HOME falls back to the user's password entry; with neither, the result is
  // empty.
  std::string home = Get("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir ? entry->pw_dir : "";
  return {};
}

bool SystemEnvironment::OnTerminal() { return isatty(STDIN_FILENO) == 1; }

Result<Guid> SystemGuidSource::NewGuid() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there.
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("Cannot read the system's random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  // The masks keep the random low bits and fix the high ones: 0xFF becomes 0x4F here and 0xBF in
  // byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  Guid guid;
  // Built with shifts, most significant byte first, so the result does not depend on the machine's
  // byte order: 12 34 56 78 gives 0x12345678.
  guid.data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
  guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
  return guid;
}

// Does not wait: programs still running are left to run.
SystemProcessLauncher::~SystemProcessLauncher() { ReapFinished(); }

void SystemProcessLauncher::ReapFinished() {
  // waitpid gives 0 while a child runs, its pid once reaped and -1 if there is no such child to
  // wait for; the last two both leave the list.
  std::erase_if(still_running_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

Result<int> SystemProcessLauncher::RunAndWait(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit) {
  ReapFinished();
  if (argv.empty() || argv.front().empty()) return Fail("No program to start");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // A host that takes SIGINT and SIGTERM through a signalfd blocks them;
  // the program started here must get them as usual (Ctrl-C in an editor).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // The error number is the return value, not errno. A name without a slash is looked up in PATH.
  const int error = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return SystemFailure("Cannot start " + argv.front(), error);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // The shell's convention: a program killed by SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return kStillRunning;
    }
    if (done < 0 && errno != EINTR) return SystemFailure("Cannot wait", errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      still_running_.push_back(pid);
      return kStillRunning;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

using Steady = std::chrono::steady_clock;

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kStillRunning;
}

std::string SecondsText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) text += "." + std::to_string(ms % 1000 / 100);
  return text + (ms == 1000 ? " second" : " seconds");
}

// Ends a process group that outlived its time: SIGTERM so that it may tidy
// up, SIGKILL when it has not ended two seconds later.  Reaps the leader.
void StopGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto deadline = Steady::now() + std::chrono::seconds(2);
  while (Steady::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      ::kill(-pid, SIGKILL);  // whatever it started and left behind
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The spawn settings of a captured program: its own process group, the
// default handling of the signals a host may block or ignore, standard
// input from /dev/null, and the chosen streams into the pipe.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  SpawnSetup(int pipe_in, CapturedStreams streams) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Caught signals are reset by exec, but ignored ones stay ignored unless named here.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) reach
    // the program and its children.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate loses close-on-exec and so survives into the program, while the pipe's
    // original ends are closed there.
    posix_spawn_file_actions_adddup2(&actions, pipe_in, STDOUT_FILENO);
    if (streams == CapturedStreams::kOutputAndErrors) posix_spawn_file_actions_adddup2(&actions, pipe_in, STDERR_FILENO);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<ProcessOutput> SystemProcessLauncher::RunAndCapture(const std::vector<std::string>& argv,
                                                           std::chrono::milliseconds limit, std::size_t max_bytes,
                                                           CapturedStreams streams) {
  if (argv.empty() || argv.front().empty()) return Fail("No program to start");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return SystemFailure("Cannot make a pipe", errno);
  UniqueFd out(ends[0]);
  UniqueFd in(ends[1]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int error = 0;
  {
    SpawnSetup setup(in.get(), streams);
    error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  }
  // Needed for the end of output to show: while the host kept a writing end, read would not return
  // 0.
  in.reset();  // the program holds the only writing end now
  if (error != 0) return SystemFailure("Cannot start " + argv.front(), error);
  ::fcntl(out.get(), F_SETFL, O_NONBLOCK);

  ProcessOutput result;
  const auto deadline = Steady::now() + limit;
  bool exited = false;
  bool end_of_output = false;
  Steady::time_point exited_at;
  for (;;) {
    if (!exited) {
      // Looked at without reaping, so that the group's number stays its own
      // while whatever the program started and left behind is ended.
      siginfo_t info{};
      // info starts zeroed because waitid also returns 0 when nothing has ended; si_pid tells the
      // two apart.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        exited = true;
        exited_at = Steady::now();
        result.exit_code = ExitCodeOf(status);
      }
    }
    // Once the program has ended, what is still in the pipe is read; a
    // child it left behind may keep the pipe open, so that is not waited for.
    if (exited && (end_of_output || Steady::now() - exited_at > std::chrono::milliseconds(200))) break;
    // No longer applies once the program has exited; at the limit, output collected so far is
    // dropped.
    if (!exited && Steady::now() >= deadline) {
      StopGroup(pid);
      return Fail(FailureKind::kTemporary,
                  argv.front() + " did not finish within " + SecondsText(limit) + " and was stopped");
    }
    pollfd p{out.get(), POLLIN, 0};
    // After the end of output this is just a 20 millisecond sleep; a closed pipe would be reported
    // ready at once and the loop would spin.
    const int ready = end_of_output ? ::poll(nullptr, 0, 20) : ::poll(&p, 1, 20);
    if (ready <= 0 || end_of_output) continue;
    char buffer[4096];
    const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n == 0) {
      end_of_output = true;
    } else if (n > 0) {
      // With max_bytes 10000, 8192 held and 4096 just read, room and keep are 1808 and truncated
      // is set. Reading goes on past the limit, dropping the bytes, so the program does not block
      // on a full pipe.
      const std::size_t room = max_bytes - std::min(max_bytes, result.output.size());
      const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
      result.output.append(buffer, keep);
      if (keep < static_cast<std::size_t>(n)) result.truncated = true;
    }
  }
  return result;
}

MessageAnswer ConsoleMessageBoxes::Show(const MessageBoxRequest& box) {
  const std::string title = box.title.empty() ? kAppTitle : box.title;
  std::fprintf(out_, "%s: %s\n", title.c_str(), box.text.c_str());
  // Makes the text appear now even if the stream is buffered.
  std::fflush(out_);
  return DefaultAnswer(box);
}

}  // namespace qb
