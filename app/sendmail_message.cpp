/*
 * Turns a command line and a byte stream into the options and message text that RunSendmail works
 * on, and supplies header fields a message lacks. RunSendmail parses the options first, since
 * ignore_dots decides where reading stops. No state is shared between the functions, and problems
 * go back to the caller as a failed Result, with nothing printed here.
 */
#include "app/sendmail_message.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace qb {
namespace {

/// Options mail programs pass that change nothing here: delivery modes,
/// error modes, "deliver mail".
constexpr std::array<std::string_view, 8> kQuietOptions = {"-bm",  "-oem", "-oep", "-oeq",
                                                           "-oew", "-oee", "-odi", "-odb"};

}  // namespace

Result<SendmailOptions> ParseSendmailOptions(const std::vector<std::string>& args) {
  SendmailOptions options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument is shorter than two characters and so counts as a recipient.
    if (options_ended || arg.size() < 2 || arg.front() != '-') {
      options.recipients.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "-oi") {
      options.ignore_dots = true;
    } else if (std::find(kQuietOptions.begin(), kQuietOptions.end(), arg) != kQuietOptions.end()) {
      // Whole-word matches come before the letter loop below, which would reject the "o" or "b" of
      // these options as unknown.
      continue;
    } else if (arg[1] == 'f' || arg[1] == 'r' || arg[1] == 'F') {
      std::string& value = arg[1] == 'F' ? options.full_name : options.envelope_from;
      if (arg.size() > 2) {
        value = arg.substr(2);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so "-f --" sets the sender to "--"
        // and does not end the options.
        value = args[++i];
      } else {
        return Fail("option " + arg + (arg[1] == 'F' ? " needs a name" : " needs an address"));
      }
    } else {
      // Letters may be joined: "-ti" sets both flags. One unknown letter fails the whole argument.
      for (std::size_t j = 1; j < arg.size(); ++j) {
        if (arg[j] == 't') {
          options.extract_recipients = true;
        } else if (arg[j] == 'i') {
          options.ignore_dots = true;
        } else if (arg[j] != 'v') {  // -v (verbose) has nothing more to say here
          return Fail("unknown option " + arg);
        }
      }
    }
  }
  return options;
}

// Reads the descriptor directly, so nothing may have been read from `in` through stdio beforehand:
// bytes in its buffer would be missed.
Result<std::string> ReadSubmittedMessage(std::FILE* in, bool ignore_dots, std::size_t limit) {
  // Whatever the pipe holds, as it comes (read(2) does not wait for a full
  // buffer), so that a lone "." ends the message while the caller keeps
  // the pipe open.
  const int fd = ::fileno(in);
  std::string message;
  std::size_t line_start = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("cannot read the message: ") + std::strerror(errno));
    }
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
    if (!ignore_dots) {
      // line_start survives from one read to the next, so a line split between two buffers is
      // still seen whole. With "Hi\n.\n" it moves to 3, the line there is ".", and the message is
      // cut to "Hi\n".
      for (std::size_t end; (end = message.find('\n', line_start)) != std::string::npos;
           line_start = end + 1) {
        const std::string_view line(message.data() + line_start, end - line_start);
        if (line == "." || line == ".\r") {
          message.resize(line_start);
          return message;
        }
      }
    }
    if (message.size() > limit)
      return Fail("the message is larger than " + std::to_string(limit >> 20) + " MiB");
  }
  // Input may end right after the dot, with no line end for the loop to find.
  if (!ignore_dots && std::string_view(message).substr(line_start) == ".") message.resize(line_start);
  return message;
}

bool HasHeaderField(std::string_view message, std::string_view name) {
  std::size_t start = 0;
  while (start < message.size()) {
    const std::size_t end = message.find('\n', start);
    std::string_view line =
        message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The name is compared up to the colon with leading blanks kept, so a folded continuation line
    // such as " From: x" does not match.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;  // the end of the header block
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), name)) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string AddMissingFields(std::string message, const std::string& from, const std::string& date,
                             const std::string& message_id) {
  // Gathered apart from the message, so each test sees only what was submitted. Putting them in
  // front keeps them inside the header block, before the empty line that ends it.
  std::string fields;
  if (!HasHeaderField(message, "From")) fields += "From: " + from + "\r\n";
  if (!HasHeaderField(message, "Date")) fields += "Date: " + date + "\r\n";
  if (!HasHeaderField(message, "Message-ID")) fields += "Message-ID: " + message_id + "\r\n";
  return fields + message;
}

}  // namespace qb
