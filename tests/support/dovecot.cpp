/*
 * Runs a private Dovecot server as a child process and drives it from a test. Construction obtains
 * a certificate, picks two ports, fills in the configuration template and spawns the server, and a
 * failure ends up in error_ rather than in an exception. Later calls reach that server through
 * doveadm, pointed at the same dovecot.conf, or through a Python IMAP client. They share the
 * temporary folder, the user list in options_ and pid_, which is above 0 only while there is a
 * child to signal and reap.
 */
#include "tests/support/dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/smtp_sink.h"

extern char** environ;

namespace qb::testsupport {
namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kDoveadm = "/usr/bin/doveadm";

// What Dovecot 2.3 announces after login; a test may leave some out.
constexpr const char* kCapabilities =
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
    "THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE UIDPLUS LIST-EXTENDED "
    "I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH LIST-STATUS BINARY MOVE "
    "SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE";

// Start uses this as its readiness test: a completed TCP connect is enough, and the connection is
// closed without a byte exchanged. Failing to get a socket counts as not accepting.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The accounts Dovecot's processes run as: as root, its own package's
// users and "nobody" for the mail; otherwise the user running the test.
struct Accounts {
  std::string login, internal, internal_group, mail_user, mail_group;
  uid_t mail_uid = 0;
  gid_t mail_gid = 0;
};

Accounts AccountsToRunAs() {
  Accounts accounts;
  if (::geteuid() == 0) {
    accounts.login = "dovenull";
    accounts.internal = accounts.internal_group = "dovecot";
    accounts.mail_user = "nobody";
    accounts.mail_group = "nogroup";
    if (const passwd* nobody = ::getpwnam("nobody")) {
      accounts.mail_uid = nobody->pw_uid;
      accounts.mail_gid = nobody->pw_gid;
    }
    return accounts;
  }
  // Either lookup may return null, for instance for a user id without a passwd entry; the name is
  // then left empty while the numeric ids are still set.
  const passwd* me = ::getpwuid(::geteuid());
  const group* my_group = ::getgrgid(::getegid());
  accounts.login = accounts.internal = accounts.mail_user = me ? me->pw_name : "";
  accounts.internal_group = accounts.mail_group = my_group ? my_group->gr_name : "";
  accounts.mail_uid = ::geteuid();
  accounts.mail_gid = ::getegid();
  return accounts;
}

}  // namespace

Dovecot::Dovecot() : Dovecot(Options{}) {}

Dovecot::Dovecot(Options options) : options_(std::move(options)) {
  if (!ca_.error().empty()) {
    error_ = ca_.error();
    return;
  }
  certificate_ = ca_.Issue("server", options_.certificate_names);
  // Issue reports failure through the CA's error(), so it is checked a second time here.
  if (!ca_.error().empty()) {
    error_ = ca_.error();
    return;
  }
  // A test running beside this one may take a port between its choice here
  // and Dovecot's bind: such a start is tried again on other ports.
  for (int attempt = 1;; ++attempt) {
    imap_port_ = FreeLoopbackPort();
    // Asking for a port does not reserve it, so the second call may return the first one's number;
    // the loop below draws until they differ.
    imaps_port_ = FreeLoopbackPort();
    while (imaps_port_ == imap_port_) imaps_port_ = FreeLoopbackPort();
    // Written anew on each attempt because the ports are part of the configuration.
    if (std::string written = WriteConfiguration(); !written.empty()) {
      error_ = written;
      return;
    }
    error_ = Start();
    // Success leaves here too, since an empty error_ does not contain the text. Other failures are
    // not retried, and after the fifth attempt the last error stays in error_.
    if (attempt == 5 || error_.find("Address already in use") == std::string::npos) return;
  }
}

Dovecot::~Dovecot() { Stop(); }

std::string Dovecot::MaildirOf(const std::string& user) const { return folder_ / ("mail/" + user); }

std::string Dovecot::WriteConfiguration() {
  const Accounts accounts = AccountsToRunAs();
  const std::string root = folder_.path();
  // Dovecot's processes run as other users: they must reach the folder.
  ::chmod(root.c_str(), 0711);
  const std::string mail = folder_ / "mail";
  ::mkdir(mail.c_str(), 0700);
  // Only root needs the handover to succeed; for another user the folder already belongs to the
  // account that Dovecot will use.
  if (::chown(mail.c_str(), accounts.mail_uid, accounts.mail_gid) != 0 && ::geteuid() == 0) {
    return "cannot hand the mail folder to " + accounts.mail_user;
  }
  // Sets the first user's password to what it already is, for the side effect: SetPassword writes
  // the passwd file for all users.
  if (!options_.users.empty()) SetPassword(options_.users.front().first, options_.users.front().second);
  std::string capabilities;
  {
    const std::set<std::string> left_out(options_.without_capabilities.begin(), options_.without_capabilities.end());
    std::string all = kCapabilities;
    // Whole words are compared, so leaving out "SORT" drops that word but keeps "SORT=DISPLAY".
    // The last word has no blank after it, and `at` then jumps to the end.
    for (std::size_t at = 0; at < all.size();) {
      const auto blank = all.find(' ', at);
      const std::string word = all.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
      if (left_out.count(word) == 0) capabilities += (capabilities.empty() ? "" : " ") + word;
      at = blank == std::string::npos ? all.size() : blank + 1;
    }
  }
  std::ifstream in(QB_DOVECOT_CONF_TEMPLATE);
  std::string conf(std::istreambuf_iterator<char>(in), {});
  if (conf.empty()) return std::string("cannot read ") + QB_DOVECOT_CONF_TEMPLATE;
  // The closing "@" keeps names apart: "@IMAP_PORT@" does not match inside "@IMAPS_PORT@".
  const std::pair<std::string, std::string> values[] = {
      {"@ROOT@", root},
      {"@IMAP_PORT@", std::to_string(imap_port_)},
      {"@IMAPS_PORT@", std::to_string(imaps_port_)},
      {"@CERTIFICATE@", certificate_.certificate},
      {"@KEY@", certificate_.key},
      {"@LOGIN_USER@", accounts.login},
      {"@INTERNAL_USER@", accounts.internal},
      {"@INTERNAL_GROUP@", accounts.internal_group},
      {"@MAIL_UID@", std::to_string(accounts.mail_uid)},
      {"@MAIL_GID@", std::to_string(accounts.mail_gid)},
      {"@CAPABILITIES@", capabilities},
      {"@MAIL_FSYNC@", "optimized"},
  };
  for (const auto& [name, value] : values) {
    // The search resumes behind the inserted value, so a value containing its own placeholder
    // cannot make this loop endless.
    for (auto at = conf.find(name); at != std::string::npos; at = conf.find(name, at + value.size())) {
      conf.replace(at, name.size(), value);
    }
  }
  std::ofstream out(folder_ / "dovecot.conf");
  out << conf;
  if (!out) return "cannot write the Dovecot configuration";
  return "";
}

std::string Dovecot::Start() {
  if (pid_ > 0) return "";
  const std::string conf = folder_ / "dovecot.conf";
  // With -F the master stays in the foreground, so pid_ is the server itself and waitpid and kill
  // reach it.
  std::vector<std::string> argv = {kDovecot, "-F", "-c", conf};
  std::vector<char*> args;
  // The pointers refer into the strings of argv, which must stay unchanged until the spawn.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = folder_ / "dovecot.out";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // File actions run in the order added: standard output must be the log before standard error is
  // duplicated from it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&pid_, kDovecot, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number, and pid_ is unspecified after a failure, hence the
  // reset.
  if (spawned != 0) {
    pid_ = -1;
    return std::string("cannot start ") + kDovecot + " (is dovecot-imapd installed?)";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Accepts(imaps_port_) || !Accepts(imap_port_)) {
    // The child has ended and is now reaped; clearing pid_ keeps Stop from signalling a number the
    // system may reuse, and lets Start spawn again.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream out(log);
      return "Dovecot ended at start: " + std::string(std::istreambuf_iterator<char>(out), {});
    }
    // pid_ stays set here, so Stop still ends the slow child.
    if (std::chrono::steady_clock::now() > deadline) return "Dovecot did not start in time";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

void Dovecot::Stop() {
  // Makes Stop harmless when the server never started or is already stopped, as when the
  // destructor follows an explicit call.
  if (pid_ <= 0) return;
  // The connections first: the master's children may otherwise answer a
  // little longer.
  for (const auto& user : options_.users) Kick(user.first);
  ::kill(pid_, SIGTERM);
  // Bounded: a server that ignores SIGTERM is killed after ten seconds.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Dovecot::Deliver(const std::string& user, const std::string& message, const std::string& folder) {
  static int count = 0;
  const std::string file = folder_ / ("delivery-" + std::to_string(++count) + ".eml");
  {
    // The inner block closes the stream, so the whole message is in the file before doveadm reads
    // it as standard input.
    std::ofstream out(file, std::ios::binary);
    out << message;
  }
  ::chmod(file.c_str(), 0644);
  const ProgramRun run =
      RunProgram({kDoveadm, "-c", folder_ / "dovecot.conf", "save", "-u", user, "-m", folder}, file);
  ::unlink(file.c_str());
  return run.exit_code == 0 ? "" : "doveadm save failed: " + run.output;
}

std::vector<Dovecot::Peeked> Dovecot::Peek(const std::string& user, const std::string& folder, bool* missing,
                                           std::string* problem) const {
  // SetPassword keeps options_.users current, so the login uses the latest password; an unknown
  // user is tried with an empty one.
  std::string password;
  for (const auto& [name, secret] : options_.users) {
    if (name == user) password = secret;
  }
  const ProgramRun run = RunProgram({"/usr/bin/python3", QB_IMAP_PEEK_SCRIPT, "--port", std::to_string(imaps_port_),
                                     "--ca", ca_file(), "--user", user, "--password", password, "--folder", folder});
  // The script's exit code 2 means there is no such folder. Both out-parameters are written on
  // every call, so no value from an earlier call survives.
  if (missing) *missing = run.exit_code == 2;
  if (problem) *problem = run.exit_code == 0 ? "" : run.output;
  std::vector<Peeked> messages;
  if (run.exit_code != 0) return messages;
  std::size_t at = 0;
  while (at < run.output.size()) {
    const auto end = run.output.find('\n', at);
    const std::string line = run.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? run.output.size() : end + 1;
    const auto tab1 = line.find('\t');
    const auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    // Each message is a line of uid, flags and subject, split at the first two tabs: "7", "\Seen"
    // and "Hello" fill one Peeked. Further tabs stay in the subject, and lines with fewer than two
    // are skipped, as standard error is captured too.
    if (tab2 == std::string::npos) continue;
    messages.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return messages;
}

std::string Dovecot::Kick(const std::string& user) { return Doveadm({"kick", user}); }

std::string Dovecot::Doveadm(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kDoveadm, "-c", folder_ / "dovecot.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramRun run = RunProgram(argv);
  // `arguments` must not be empty: its first element names the command in the failure text.
  return run.exit_code == 0 ? "" : "doveadm " + arguments.front() + " failed: " + run.output;
}

// The list changes before the file is written from it, so Peek and the server agree. An unknown
// user is not added; the file is just rewritten.
void Dovecot::SetPassword(const std::string& user, const std::string& password) {
  for (auto& [name, secret] : options_.users) {
    if (name == user) secret = password;
  }
  std::ofstream passwd(folder_ / "passwd");
  // Gives "jane:{PLAIN}secret::::::" for the default user. The colon separates fields, so neither
  // name nor password may contain one, nor a line break.
  for (const auto& [name, secret] : options_.users) passwd << name << ":{PLAIN}" << secret << "::::::\n";
}

// Reads dovecot.log, not the dovecot.out that Start quotes when the server ends early; an
// unreadable file gives an empty string.
std::string Dovecot::Log() const {
  std::ifstream log(folder_ / "dovecot.log");
  return std::string(std::istreambuf_iterator<char>(log), {});
}

}  // namespace qb::testsupport
