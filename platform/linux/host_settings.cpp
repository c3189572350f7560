#include "platform/linux/host_settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "~/x" and relative paths are below the home folder.
std::string ExpandPath(const std::string& path, const std::string& home) {
  if (path == "~") return home;
  if (path.rfind("~/", 0) == 0) return files::JoinPath(home, path.substr(2));
  if (!path.empty() && path.front() == '/') return path;
  return files::JoinPath(home, path);
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

int DefaultPort(SmtpSecurity security) {
  switch (security) {
    case SmtpSecurity::kNone:
      return 25;
    case SmtpSecurity::kStartTls:
      return 587;
    case SmtpSecurity::kTls:
      return 465;
  }
  return 25;
}

// Reads one file's values, each check naming the file and the key.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path), settings_(QString::fromStdString(path), QSettings::IniFormat) {}

  Status status() const {
    if (settings_.status() == QSettings::FormatError) return Fail("Host settings file " + path_ + " is not in INI format");
    if (settings_.status() == QSettings::AccessError) return Fail("Cannot read host settings file " + path_);
    return {};
  }

  bool Has(std::string_view key) const { return settings_.contains(ToQt(key)); }

  /// The value as text: a comma-separated value is joined back as written.
  std::string Text(std::string_view key, const std::string& fallback) const {
    const QVariant value = settings_.value(ToQt(key));
    if (!value.isValid()) return fallback;
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ").toStdString();
    return value.toString().toStdString();
  }

  /// A program and its arguments: a list is one argument an item; a
  /// single text is split at blanks.
  std::vector<std::string> Command(std::string_view key) const {
    const QVariant value = settings_.value(ToQt(key));
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QStringList) {
      std::vector<std::string> argv;
      for (const QString& item : value.toStringList()) {
        if (!item.trimmed().isEmpty()) argv.push_back(item.trimmed().toStdString());
      }
      return argv;
    }
    return SplitAtBlanks(value.toString().toStdString());
  }

  /// yes/no (true/false, on/off, 1/0 too).
  Result<bool> YesNo(std::string_view key, bool fallback) const {
    if (!Has(key)) return fallback;
    const std::string text = LowerCase(TrimBlanks(Text(key, ""), " \t"));
    if (text == "yes" || text == "true" || text == "on" || text == "1") return true;
    if (text == "no" || text == "false" || text == "off" || text == "0") return false;
    return Invalid(key, text, "is not yes or no");
  }

  Result<long> Number(std::string_view key, long fallback, long low, long high) const {
    if (!Has(key)) return fallback;
    const std::string text = Text(key, "");
    bool ok = false;
    const long value = QString::fromStdString(text).trimmed().toLong(&ok);
    if (!ok || value < low || value > high) {
      return Invalid(key, text, "is not a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

  Failure Invalid(std::string_view key, const std::string& value, const std::string& why) const {
    return Fail("Host settings file " + path_ + ": " + std::string(key) + " \"" + value + "\" " + why);
  }

 private:
  std::string path_;
  QSettings settings_;
};

Result<std::string> MaildirFolderName(const Reader& reader, std::string_view key, const std::string& fallback) {
  const std::string name = reader.Text(key, fallback);
  if (name.size() < 2 || name.front() != '.' || name.find('/') != std::string::npos || name == "..") {
    return reader.Invalid(key, name, "is not a Maildir++ folder name (a \".\" and a name, as \".Sent\")");
  }
  return name;
}

}  // namespace

std::string HostSettingsPath(Environment& environment) {
  std::string config = environment.Get("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = files::JoinPath(environment.HomePath(), ".config");
  return files::JoinPath(files::JoinPath(config, "quellbox"), "host.ini");
}

HostSettings DefaultHostSettings(Environment& environment) {
  HostSettings settings;
  settings.maildir = files::JoinPath(environment.HomePath(), "Maildir");
  settings.contacts = files::JoinPath(environment.HomePath(), ".contacts");
  return settings;
}

Result<HostSettings> ReadHostSettings(const std::string& path, Environment& environment) {
  HostSettings settings = DefaultHostSettings(environment);
  const std::string home = environment.HomePath();
  // QSettings would wait on a FIFO for ever.
  if (files::Exists(path) && !files::IsFile(path)) {
    return Fail("Host settings file " + path + " is not a regular file");
  }
  Reader reader(path);
  if (auto status = reader.status(); !status) return status.failure();
  if (reader.Has(host_keys::kSmtpPassword)) {
    return Fail("Host settings file " + path + " holds a password (" + std::string(host_keys::kSmtpPassword) +
                "); remove it and name a program that prints it in " +
                std::string(host_keys::kSmtpPasswordCommand));
  }

  settings.maildir = ExpandPath(reader.Text(host_keys::kMaildir, "~/Maildir"), home);
  settings.contacts = ExpandPath(reader.Text(host_keys::kContacts, "~/.contacts"), home);
  auto sent = MaildirFolderName(reader, host_keys::kSentFolder, settings.sent_folder);
  if (!sent) return sent.failure();
  settings.sent_folder = sent.value();
  auto trash = MaildirFolderName(reader, host_keys::kTrashFolder, settings.trash_folder);
  if (!trash) return trash.failure();
  settings.trash_folder = trash.value();
  settings.store_name = reader.Text(host_keys::kStoreName, settings.store_name);
  if (settings.store_name.empty()) return reader.Invalid(host_keys::kStoreName, "", "is empty");

  settings.fetch_command = reader.Command(host_keys::kFetchCommand);
  auto timeout = reader.Number(host_keys::kFetchTimeout, settings.fetch_timeout.count(), 1, 24 * 3600);
  if (!timeout) return timeout.failure();
  settings.fetch_timeout = std::chrono::seconds(timeout.value());
  auto interval = reader.Number(host_keys::kFetchInterval, settings.fetch_interval.count(), 10, 24 * 3600);
  if (!interval) return interval.failure();
  settings.fetch_interval = std::chrono::seconds(interval.value());

  SmtpAccount& smtp = settings.smtp;
  smtp.server = reader.Text(host_keys::kSmtpServer, "");
  const std::string security = reader.Text(host_keys::kSmtpSecurity, "starttls");
  if (security == "none") {
    smtp.security = SmtpSecurity::kNone;
  } else if (security == "starttls") {
    smtp.security = SmtpSecurity::kStartTls;
  } else if (security == "tls") {
    smtp.security = SmtpSecurity::kTls;
  } else {
    return reader.Invalid(host_keys::kSmtpSecurity, security, "is not one of none, starttls, tls");
  }
  auto port = reader.Number(host_keys::kSmtpPort, DefaultPort(smtp.security), 1, 65535);
  if (!port) return port.failure();
  smtp.port = static_cast<int>(port.value());
  if (!smtp.server.empty()) {
    if (auto endpoint = ParseSmtpServer(smtp.server, smtp.port); !endpoint) {
      return reader.Invalid(host_keys::kSmtpServer, smtp.server, "cannot be used: " + endpoint.description());
    }
  }
  smtp.user = reader.Text(host_keys::kSmtpUser, "");
  smtp.password_command = reader.Command(host_keys::kSmtpPasswordCommand);

  ChallengeRules& challenges = settings.challenges;
  auto skip = reader.YesNo(host_keys::kSkipAutomaticMail, challenges.skip_automatic_mail);
  if (!skip) return skip.failure();
  challenges.skip_automatic_mail = skip.value();
  auto days = reader.Number(host_keys::kDaysBetweenChallenges, challenges.days_between, 0, kMaxDaysBetweenChallenges);
  if (!days) return days.failure();
  challenges.days_between = static_cast<int>(days.value());
  auto per_day = reader.Number(host_keys::kChallengesPerDay, challenges.per_day, 0, kMaxChallengesPerDay);
  if (!per_day) return per_day.failure();
  challenges.per_day = static_cast<int>(per_day.value());
  challenges.authserv_id = std::string(TrimBlanks(reader.Text(host_keys::kAuthservId, ""), " \t"));
  if (!challenges.authserv_id.empty() && !IsAuthservId(challenges.authserv_id)) {
    return reader.Invalid(host_keys::kAuthservId, challenges.authserv_id,
                          "is not an authserv-id (a host name, as your mail server writes it in "
                          "Authentication-Results)");
  }
  return settings;
}

bool IsAuthservId(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  for (const char c : id) {
    if (c <= ' ' || c >= 127 || std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Status WriteHostSettings(const std::string& path,
                         const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string text;
  if (files::Exists(path)) {
    auto read = files::ReadAll(path);
    if (!read.ok()) return read.failure();
    text = std::move(read.value());
  } else if (Status made = files::CreateFolders(path.substr(0, path.rfind('/'))); !made.ok()) {
    return made;
  }
  std::vector<std::string> lines = files::SplitLines(text);
  for (const auto& [key, value] : values) {
    const std::size_t slash = key.find('/');
    const std::string group = "[" + std::string(key.substr(0, slash)) + "]";
    const std::string_view name = key.substr(slash + 1);
    const std::string line = std::string(name) + " = " + value;
    // The group's lines: from its heading to the next heading.
    std::size_t heading = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (TrimBlanks(lines[i], " \t") == group) heading = i;
    }
    if (heading == lines.size()) {
      if (!lines.empty() && !TrimBlanks(lines.back(), " \t").empty()) lines.emplace_back();
      lines.push_back(group);
      lines.push_back(line);
      continue;
    }
    std::size_t end = heading + 1;
    while (end < lines.size() && !TrimBlanks(lines[end], " \t").starts_with("[")) ++end;
    bool replaced = false;
    for (std::size_t i = heading + 1; i < end && !replaced; ++i) {
      const std::size_t equals = lines[i].find('=');
      if (equals != std::string::npos && TrimBlanks(lines[i].substr(0, equals), " \t") == name) {
        lines[i] = line;
        replaced = true;
      }
    }
    if (replaced) continue;
    std::size_t at = end;
    while (at > heading + 1 && TrimBlanks(lines[at - 1], " \t").empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return files::ReplaceAtomically(path, joined);
}

MailStoreConfig StoreConfigOf(const HostSettings& settings) {
  MailStoreConfig config;
  config.maildir = settings.maildir;
  config.sent_folder = settings.sent_folder;
  config.trash_folder = settings.trash_folder;
  config.contacts = settings.contacts;
  config.top_folder_name = settings.store_name;
  return config;
}

Result<SmtpSubmission> AccountSubmission(const SmtpAccount& account, ProcessLauncher& launcher) {
  if (account.server.empty()) {
    return Fail("No SMTP account is set up: set " + std::string(host_keys::kSmtpServer) + " in the host settings");
  }
  auto endpoint = ParseSmtpServer(account.server, account.port);
  if (!endpoint) return endpoint.failure();
  SmtpSubmission submission;
  submission.endpoint = std::move(endpoint).value();
  submission.security = account.security;
  submission.connect_timeout = kAccountConnectTimeout;
  submission.exchange_limit = kAccountExchangeLimit;
  if (account.user.empty()) return submission;

  if (account.password_command.empty()) {
    return Fail("The SMTP account names a user but no " + std::string(host_keys::kSmtpPasswordCommand));
  }
  const std::string& program = account.password_command.front();
  auto run = launcher.RunAndCapture(account.password_command, kPasswordCommandLimit, kPasswordCommandMaxBytes,
                                    CapturedStreams::kOutput);
  if (!run) return Fail("The password command failed: " + run.description());
  if (run.value().exit_code != 0) {
    return Fail("The password command " + program + " ended with exit code " + std::to_string(run.value().exit_code));
  }
  const std::string& printed = run.value().output;
  std::string password = printed.substr(0, printed.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return Fail("The password command " + program + " printed no password");
  submission.user = account.user;
  submission.password = std::move(password);
  return submission;
}

}  // namespace qb
