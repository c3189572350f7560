// The least a screener must do per message, as a yardstick for bench/compare:
// read the header block, find From, look the address up in hash sets of
// the two lists, and rename the message into the Trash or leave it.  With
// --smtp it also sends every unknown sender a short challenge over one
// reused SMTP connection, which is what a run's SMTP exchanges alone cost.
//
//   reference_screen MAILDIR TRASH WHITE_LIST BLACK_LIST [--smtp HOST:PORT --from ADDRESS]
//
// Only new/ of MAILDIR is screened.  List files have three header lines,
// then one entry a line: an address, or "*.domain" for a whole domain.
// Prints "kept N, deleted N, challenged N" on standard output.

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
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

struct Upload {
  std::string text;
  std::size_t sent = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  const std::size_t n = std::min(size * count, upload->text.size() - upload->sent);
  std::memcpy(buffer, upload->text.data() + upload->sent, n);
  upload->sent += n;
  return n;
}

// One SMTP connection for the whole run: libcurl keeps it open between
// transfers on the same handle.
class Challenger {
 public:
  Challenger(const std::string& server, std::string from) : from_(std::move(from)) {
    curl_ = curl_easy_init();
    curl_easy_setopt(curl_, CURLOPT_URL, ("smtp://" + server).c_str());
    curl_easy_setopt(curl_, CURLOPT_MAIL_FROM, ("<" + from_ + ">").c_str());
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
  }
  ~Challenger() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(recipients_);
  }
  Challenger(const Challenger&) = delete;
  Challenger& operator=(const Challenger&) = delete;

  bool Send(const std::string& to) {
    curl_slist_free_all(recipients_);
    recipients_ = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, recipients_);
    Upload upload;
    upload.text = "From: <" + from_ + ">\r\nTo: <" + to +
                  ">\r\nSubject: Please confirm your message\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                  "Your message was not delivered yet. Please reply to this message to confirm\r\n"
                  "that you sent it; your address will then be accepted from now on.\r\n";
    curl_easy_setopt(curl_, CURLOPT_READDATA, &upload);
    return curl_easy_perform(curl_) == CURLE_OK;
  }

 private:
  CURL* curl_ = nullptr;
  curl_slist* recipients_ = nullptr;
  std::string from_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 9) {
    std::fprintf(stderr, "usage: %s MAILDIR TRASH WHITE_LIST BLACK_LIST [--smtp HOST:PORT --from ADDRESS]\n",
                 argv[0]);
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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<Challenger> challenger;
  if (argc == 9) challenger = std::make_unique<Challenger>(argv[6], argv[8]);

  std::vector<std::string> names;
  if (DIR* dir = ::opendir(new_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  int kept = 0;
  int deleted = 0;
  int challenged = 0;
  for (const std::string& name : names) {
    const std::string path = new_folder + name;
    const std::string sender = FromAddress(HeaderBlock(path));
    if (!sender.empty() && Holds(white, sender)) {
      ++kept;
      continue;
    }
    const bool unknown = !sender.empty() && !Holds(black, sender);
    if (::rename(path.c_str(), (trash + name).c_str()) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ++deleted;
    if (unknown && challenger) {
      if (!challenger->Send(sender)) {
        std::fprintf(stderr, "cannot send to %s\n", sender.c_str());
        return 1;
      }
      ++challenged;
    }
  }
  challenger.reset();
  curl_global_cleanup();
  std::printf("kept %d, deleted %d, challenged %d\n", kept, deleted, challenged);
  return 0;
}
