// Reads message files as a screening run reads them: the file (at most the
// limit's bytes of it), the parse, and every read the screening makes.
// Prints, for each file, the seconds that took and what the limits left
// out.  Its peak memory is measured from outside (bench/hostile_mail.py
// runs it under /usr/bin/time -v).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/linux/bounded_read.h"
#include "platform/linux/mime_message.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const qb::MimeLimits limits;
  for (int i = 1; i < argc; ++i) {
    const auto start = Clock::now();
    auto bytes = qb::ReadFilePrefix(argv[i], limits.max_message_bytes + 1, qb::SymbolicLinks::kRefuse);
    if (!bytes.ok()) {
      std::fprintf(stderr, "%s\n", bytes.description().c_str());
      return 1;
    }
    auto message = qb::MimeMessage::Parse(bytes.value(), limits);
    std::size_t read = 0;
    std::string shortened = "unreadable";
    if (message.ok()) {
      const qb::MimeMessage& m = *message.value();
      shortened = m.Shortened();
      read += m.MessageClass().size() + m.Subject().size() + m.SenderAddress().ValueOr("").size() +
              m.OriginalSubject().ValueOr("").size() + m.OriginalMessageId().ValueOr("").size() +
              m.DisplayTo().ValueOr("").size() + m.PlainText().size() + m.Html().size() +
              m.Recipients().size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%.4f\t%zu\t%s\n", seconds, read, shortened.empty() ? "-" : shortened.c_str());
  }
  return 0;
}
