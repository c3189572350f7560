// A run's SMTP exchanges alone, as a yardstick for bench/compare: sends
// again, over one reused connection (libcurl), the messages an SMTP sink
// (tests/support/smtp_sink.py) received, each with its own envelope.
//
//   smtp_replay HOST:PORT FOLDER FIRST LAST
//
// Sends FOLDER/n.eml to the envelope's recipients for n from FIRST to
// LAST; n.envelope holds the EHLO name, the MAIL FROM address, then one
// recipient a line.  Prints "sent N" on standard output.

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

struct Upload {
  const std::string* text = nullptr;
  std::size_t sent = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  const std::size_t n = std::min(size * count, upload->text->size() - upload->sent);
  std::memcpy(buffer, upload->text->data() + upload->sent, n);
  upload->sent += n;
  return n;
}

struct Message {
  std::string from;
  std::vector<std::string> to;
  std::string data;
};

bool Load(const std::string& folder, int n, Message& message) {
  const std::string base = folder + "/" + std::to_string(n);
  std::string envelope;
  if (!ReadWhole(base + ".envelope", envelope) || !ReadWhole(base + ".eml", message.data)) return false;
  std::istringstream lines(envelope);
  std::string line;
  std::getline(lines, line);  // the EHLO name
  if (!std::getline(lines, message.from)) return false;
  while (std::getline(lines, line)) {
    if (!line.empty()) message.to.push_back(line);
  }
  return !message.to.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s HOST:PORT FOLDER FIRST LAST\n", argv[0]);
    return 2;
  }
  const int first = std::atoi(argv[3]);
  const int last = std::atoi(argv[4]);
  // Read before the clock matters: the exchanges alone are the yardstick.
  std::vector<Message> messages(last >= first ? last - first + 1 : 0);
  for (int n = first; n <= last; ++n) {
    if (!Load(argv[2], n, messages[n - first])) {
      std::fprintf(stderr, "cannot read message %d in %s\n", n, argv[2]);
      return 1;
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (std::string("smtp://") + argv[1]).c_str());
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  int sent = 0;
  for (const Message& message : messages) {
    curl_slist* recipients = nullptr;
    for (const std::string& to : message.to) {
      recipients = curl_slist_append(recipients, ("<" + to + ">").c_str());
    }
    const std::string from = "<" + message.from + ">";
    Upload upload{&message.data, 0};
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    if (code != CURLE_OK) {
      std::fprintf(stderr, "cannot send message %d: %s\n", first + sent, curl_easy_strerror(code));
      return 1;
    }
    ++sent;
  }
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  std::printf("sent %d\n", sent);
  return 0;
}
