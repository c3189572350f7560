#include "platform/linux/system.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace qb {

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  using namespace std::chrono;
  const year_month_day date{year{tm.tm_year + 1900}, month{unsigned(tm.tm_mon + 1)},
                            day{unsigned(tm.tm_mday)}};
  return LocalTime{sys_days{date}.time_since_epoch()} + hours{tm.tm_hour} + minutes{tm.tm_min} +
         seconds{tm.tm_sec};
}

std::chrono::steady_clock::time_point SystemClock::Monotonic() {
  return std::chrono::steady_clock::now();
}

std::string SystemEnvironment::Get(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string SystemEnvironment::HomePath() {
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
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("Cannot read the system's random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  Guid guid;
  guid.data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
  guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
  return guid;
}

SystemProcessLauncher::~SystemProcessLauncher() { ReapFinished(); }

void SystemProcessLauncher::ReapFinished() {
  std::erase_if(still_running_, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

Result<int> SystemProcessLauncher::RunAndWait(const std::vector<std::string>& argv,
                                              std::chrono::milliseconds limit) {
  ReapFinished();
  if (argv.empty() || argv.front().empty()) return Fail("No program to start");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) return Fail("Cannot start " + argv.front() + ": " + std::strerror(error));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return kStillRunning;
    }
    if (done < 0 && errno != EINTR) return Fail(std::string("Cannot wait: ") + std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      still_running_.push_back(pid);
      return kStillRunning;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

MessageAnswer ConsoleMessageBoxes::Show(const MessageBoxRequest& box) {
  const std::string title = box.title.empty() ? kAppTitle : box.title;
  std::fprintf(out_, "%s: %s\n", title.c_str(), box.text.c_str());
  std::fflush(out_);
  switch (box.buttons) {
    case MessageButtons::kOk:
      return MessageAnswer::kOk;
    case MessageButtons::kOkCancel:
      return box.default_button == 0 ? MessageAnswer::kOk : MessageAnswer::kCancel;
    case MessageButtons::kYesNo:
      return box.default_button == 0 ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  return MessageAnswer::kOk;
}

}  // namespace qb
