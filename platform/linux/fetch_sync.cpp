/*
 * Chains the external fetch, the store rescan and the end event into one Send/Receive that reports
 * a single failure. Synchronise hands the command to RunFetchCommand, which uses LastLine to
 * shorten a failed program's output for its description. Each stage runs whatever the earlier ones
 * returned.
 */
#include "platform/linux/fetch_sync.h"

#include <string_view>

namespace qb {
namespace {

// What is kept of a fetch command's chatter, and of its last line.
constexpr std::size_t kOutputKept = 16 * 1024;
constexpr std::size_t kLastLineKept = 300;

// The last line with text in it, fit for one log line.
std::string LastLine(std::string_view output) {
  // Trailing blanks and line ends go first, so "working\nno route\r\n\n" gives "no route", not an
  // empty line.
  const auto end = output.find_last_not_of("\r\n\t ");
  if (end == std::string_view::npos) return "";
  output = output.substr(0, end + 1);
  const auto start = output.find_last_of("\r\n");
  const std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
  std::string text;
  for (const char c : line.substr(0, kLastLineKept)) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20 and turn into
    // spaces.
    const auto u = static_cast<unsigned char>(c);
    text += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  return text;
}

}  // namespace

Status RunFetchCommand(ProcessLauncher& launcher, const std::vector<std::string>& argv,
                       std::chrono::milliseconds limit) {
  auto run = launcher.RunAndCapture(argv, limit, kOutputKept, CapturedStreams::kOutputAndErrors);
  if (!run) return Fail("Fetching mail failed: " + run.description());
  if (run.value().exit_code == 0) return {};
  // front() needs a non-empty argv, which Synchronise checks before it calls.
  std::string description =
      "Fetching mail failed: " + argv.front() + " ended with exit code " + std::to_string(run.value().exit_code);
  const std::string last = LastLine(run.value().output);
  if (!last.empty()) description += ": " + last;
  return Fail(std::move(description));
}

FetchSyncObject::FetchSyncObject(ProcessLauncher& launcher, std::vector<std::string> fetch_command,
                                 std::chrono::milliseconds limit, Rescan rescan)
    : launcher_(launcher), fetch_command_(std::move(fetch_command)), limit_(limit), rescan_(std::move(rescan)) {}

Status FetchSyncObject::Synchronise() {
  Status first;
  // Drops later failures, not later steps: if the fetch exits 1 and the rescan fails too, the
  // fetch's failure is returned.
  const auto keep_first = [&first](Status status) {
    if (!status.ok() && first.ok()) first = std::move(status);
  };
  if (!fetch_command_.empty()) keep_first(RunFetchCommand(launcher_, fetch_command_, limit_));
  if (rescan_) keep_first(rescan_());
  keep_first(sync_end_.Raise());
  return first;
}

}  // namespace qb
