/*
 * Starts the Python SMTP server as a child process, turns the options into its command line, and
 * waits until it prints that it is ready. From then on the two sides share only a temporary
 * folder: the server writes numbered files there, and the reading methods look at them anew on
 * each call. A failure during construction is kept as text in the error member instead of being
 * thrown, so a test checks it first. The destructor ends and reaps the child. A second small class
 * holds a listening socket that nobody serves.
 */
#include "tests/support/smtp_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qb::testsupport {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A loopback socket bound to a port the kernel chose; -1 on failure.
int BoundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0, left by the zeroed address, lets the kernel choose; getsockname then tells which port
  // it was.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int FreeLoopbackPort() {
  int port = 0;
  const int fd = BoundLoopbackSocket(port);
  if (fd < 0) return 0;
  ::close(fd);
  return port;
}

SmtpSink::SmtpSink() : SmtpSink(Options{}) {}

SmtpSink::SmtpSink(Options options) {
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv = {"/usr/bin/python3", QB_SMTP_SINK_SCRIPT, "--port", std::to_string(port_),
                                   "--folder", folder_.path()};
  for (const auto& address : options.reject) {
    argv.insert(argv.end(), {"--reject", address});
  }
  for (const auto& [address, reply] : options.rcpt_replies) {
    argv.insert(argv.end(), {"--rcpt-reply", address + "=" + reply});
  }
  if (!options.mail_reply.empty()) argv.insert(argv.end(), {"--mail-reply", options.mail_reply});
  if (!options.data_reply.empty()) argv.insert(argv.end(), {"--data-reply", options.data_reply});
  // std::to_string writes a double with six decimals, so 0.5 is passed as "0.500000".
  if (options.stall_data_seconds > 0) argv.insert(argv.end(), {"--stall-data", std::to_string(options.stall_data_seconds)});
  if (!options.login.empty()) argv.insert(argv.end(), {"--login", options.login});
  if (options.idle_seconds > 0)
    argv.insert(argv.end(), {"--idle-timeout", std::to_string(options.idle_seconds)});
  if (options.tls != Options::Tls::kNone) {
    // The CA is kept in a member because the issued certificate and key lie in its temporary
    // folder.
    ca_ = std::make_unique<TestCa>();
    const TestCa::Issued issued = ca_->Issue("smtp", options.certificate_names);
    if (!ca_->error().empty()) {
      error_ = ca_->error();
      return;
    }
    argv.insert(argv.end(), {"--tls", options.tls == Options::Tls::kStartTls ? "starttls" : "implicit",
                             "--certificate", issued.certificate, "--key", issued.key});
  }
  std::vector<char*> args;
  // These pointers go into the strings of argv, so argv must not change from here until the spawn.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    // Keeps the destructor from signalling a process that does not exist.
    pid_ = -1;
    ::close(out[0]);
    error_ = "cannot start /usr/bin/python3";
    return;
  }
  // Wait, bounded, for the line that says the server accepts connections.
  std::string said;
  // One deadline covers the whole loop: each round polls only for the time left, so output without
  // the ready line cannot extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (said.find("ready\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      // The pid stays set here, so the destructor still stops the slow server.
      error_ = "the SMTP server did not start in time";
      break;
    }
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) {
      error_ = "the SMTP server ended at start";
      break;
    }
    // Text is gathered across reads, so "rea" followed by "dy\n" is recognised too.
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
}

SmtpSink::~SmtpSink() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Bounded: a server that ignores SIGTERM is killed after five seconds.
  for (int i = 0; i < 250; ++i) {
    // 250 rounds of 20 ms make the five seconds. A match also reaps the child, so no zombie is
    // left.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    ::usleep(20000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string SmtpSink::server() const { return "127.0.0.1:" + std::to_string(port_); }

bool SmtpSink::Stalling() const { return ::access((folder_.path() + "/stalling").c_str(), F_OK) == 0; }

std::vector<SmtpSink::Message> SmtpSink::Received() const {
  std::vector<Message> messages;
  // Messages are numbered from 1 without gaps; the first number that has no envelope file ends the
  // list.
  for (int n = 1;; ++n) {
    const std::string base = folder_.path() + "/" + std::to_string(n);
    if (::access((base + ".envelope").c_str(), F_OK) != 0) break;
    Message message;
    std::istringstream envelope(ReadFile(base + ".envelope"));
    // The envelope has the greeting name on its first line, the sender on its second and one
    // recipient on each further line.
    std::getline(envelope, message.helo);
    std::getline(envelope, message.mail_from);
    for (std::string line; std::getline(envelope, line);) message.rcpt_to.push_back(line);
    message.data = ReadFile(base + ".eml");
    std::istringstream session(ReadFile(base + ".session"));
    std::string connection;
    std::getline(session, connection);
    // A missing or empty session file gives connection 0 and no login.
    message.connection = connection.empty() ? 0 : std::stoi(connection);
    std::getline(session, message.login);
    messages.push_back(std::move(message));
  }
  return messages;
}

SilentListener::SilentListener() {
  fd_ = BoundLoopbackSocket(port_);
  if (fd_ >= 0) ::listen(fd_, 4);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qb::testsupport
