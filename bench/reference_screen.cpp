// The least a screener must do per message, as a yardstick for bench/compare:
// read the header block, find From, look the address up in hash sets of
// the two lists, and rename the message into the Trash or leave it.  (What
// a run's challenges cost over SMTP alone is bench/smtp_replay.cpp's.)
//
//   reference_screen MAILDIR TRASH WHITE_LIST BLACK_LIST
//
// Only new/ of MAILDIR is screened.  List files have three header lines,
// then one entry a line: an address, or "*.domain" for a whole domain.
// Prints "kept N, deleted N, of them unknown N" on standard output.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

struct Lists {
  std::unordered_set<std::string> addresses;
  std::unordered_set<std::string> domains;
};

bool Load(const char* path, Lists& lists) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number <= 3 || line.empty()) continue;
    if (line.starts_with("*.")) {
      lists.domains.insert(Lower(line.substr(2)));
    } else {
      lists.addresses.insert(Lower(line));
    }
  }
  return true;
}

bool Holds(const Lists& lists, const std::string& address) {
  if (lists.addresses.contains(address)) return true;
  const auto at = address.rfind('@');
  return at != std::string::npos && lists.domains.contains(address.substr(at + 1));
}

// The header block of the file: up to the first empty line, at most 64 KiB.
std::string HeaderBlock(const std::string& path) {
  std::string block;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return block;
  char buffer[8192];
  while (block.size() < 65536) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const std::size_t searched_from = block.size() < 3 ? 0 : block.size() - 3;
    block.append(buffer, static_cast<std::size_t>(n));
    const auto end = block.find("\n\n", searched_from);
    const auto crlf_end = block.find("\r\n\r\n", searched_from);
    const auto cut = std::min(end, crlf_end);
    if (cut != std::string::npos) {
      block.resize(cut + 1);
      break;
    }
  }
  ::close(fd);
  return block;
}

// The address of the From field (unfolded), in lower case; "" if none.
std::string FromAddress(std::string_view block) {
  std::size_t at = 0;
  while (at < block.size()) {
    const auto end = block.find('\n', at);
    const std::string_view line = block.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.size() > 5 && Lower(line.substr(0, 5)) == "from:") {
      std::string value(line.substr(5));
      for (std::size_t next = end; next != std::string_view::npos && next + 1 < block.size() &&
                                   (block[next + 1] == ' ' || block[next + 1] == '\t');) {
        const auto more = block.find('\n', next + 1);
        value += block.substr(next + 1, more == std::string_view::npos ? more : more - next - 1);
        next = more;
      }
      const auto open = value.rfind('<');
      const auto close = value.rfind('>');
      std::string address;
      if (open != std::string::npos && close != std::string::npos && close > open) {
        address = value.substr(open + 1, close - open - 1);
      } else {
        const auto first = value.find_first_not_of(" \t\r");
        const auto last = value.find_last_not_of(" \t\r");
        if (first != std::string::npos) address = value.substr(first, last - first + 1);
      }
      return Lower(address);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MAILDIR TRASH WHITE_LIST BLACK_LIST\n", argv[0]);
    return 2;
  }
  const std::string new_folder = std::string(argv[1]) + "/new/";
  const std::string trash = std::string(argv[2]) + "/new/";
  Lists white;
  Lists black;
  if (!Load(argv[3], white) || !Load(argv[4], black)) {
    std::fprintf(stderr, "cannot read the lists\n");
    return 1;
  }

  std::vector<std::string> names;
  if (DIR* dir = ::opendir(new_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  int kept = 0;
  int deleted = 0;
  int unknown = 0;
  for (const std::string& name : names) {
    const std::string path = new_folder + name;
    const std::string sender = FromAddress(HeaderBlock(path));
    if (!sender.empty() && Holds(white, sender)) {
      ++kept;
      continue;
    }
    if (!sender.empty() && !Holds(black, sender)) ++unknown;
    if (::rename(path.c_str(), (trash + name).c_str()) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ++deleted;
  }
  std::printf("kept %d, deleted %d, of them unknown %d\n", kept, deleted, unknown);
  return 0;
}
