/*
 * Turns the INI file into a checked HostSettings, writes keys back into it, and derives store
 * configurations, login secrets and SMTP submissions from the result. ReadHostSettings puts a
 * Reader over the file and stops at the first value it cannot use. Its order matters: a security
 * is settled before the port that defaults from it, and the IMAP account before the held folder,
 * whose naming rule depends on the kind of mailbox. HostSettings holds the commands that print
 * secrets, not the secrets; ImapSecretOf and AccountSubmission run them when called.
 * WriteHostSettings edits the file as lines of text rather than through QSettings, which is how
 * comments and order survive.
 */
#include "platform/linux/host_settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cctype>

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
  // An empty path ends up here too, and so does "~name/x": it is not looked up as another user's
  // home but joined to this one like any relative path.
  return files::JoinPath(home, path);
}

// Quotes mean nothing here: an argument that holds a blank has to come as an item of a
// comma-separated list, which Reader::Command handles without this function.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so this is what makes the next word start
      // empty. In a run of blanks the word is already empty and nothing is pushed.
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
  // The switch has no default label, so a compiler can warn when an enumerator is added without a
  // port. This line serves only a value outside the enumeration.
  return 25;
}

// Reads one file's values, each check naming the file and the key.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path), settings_(QString::fromStdString(path), QSettings::IniFormat) {}

  // QSettings reports trouble through its status and does not throw. Keys it could not read would
  // look absent and quietly give their defaults, so ReadHostSettings asks this before the first
  // lookup.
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
    // QSettings splits an unquoted INI value at its commas, so a store name such as Doe, Jane
    // arrives as a list of two items. Calling toString() on a list of two would give an empty
    // text.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ").toStdString();
    return value.toString().toStdString();
  }

  /// A program and its arguments: a list is one argument an item; a
  /// single text is split at blanks.
  std::vector<std::string> Command(std::string_view key) const {
    // The type of the value tells the two forms apart: mbsync inbox is one text and gives the
    // arguments "mbsync" and "inbox", while "/opt/my fetcher", --quiet is a list and gives
    // "/opt/my fetcher" and "--quiet" with the inner blank kept.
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
    // Only an absent key gives the fallback. A key that is present with an empty value goes on,
    // matches neither set of words and fails.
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
    // toLong gives 0 with ok false for text such as "300s" or an empty value. The range alone
    // would not catch that where low is 0, as it is for the challenge limits.
    if (!ok || value < low || value > high) {
      return Invalid(key, text, "is not a number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
  }

  /// Reads a yes/no key into `field`, which also gives the default.
  Status ReadInto(std::string_view key, bool& field) const {
    // The field's present value is the fallback, so an absent key leaves the default from the
    // struct in place; a failure returns before the field is touched.
    auto value = YesNo(key, field);
    if (!value) return value.failure();
    field = value.value();
    return {};
  }

  /// Reads a number key from `low` to `high` into `field`, which also
  /// gives the default.
  Status ReadInto(std::string_view key, int& field, long low, long high) const {
    auto value = Number(key, field, low, high);
    if (!value) return value.failure();
    // The cast loses nothing as long as high fits an int; the largest bound passed here is
    // kMaxChallengesPerDay, 1000000.
    field = static_cast<int>(value.value());
    return {};
  }

  // The text in why continues a sentence whose subject is the key, so it starts with a verb: port
  // 0 gives smtp/port "0" is not a number from 1 to 65535. The value is quoted in the message, so
  // a key that may hold a secret must not be reported through here.
  Failure Invalid(std::string_view key, const std::string& value, const std::string& why) const {
    return Fail("Host settings file " + path_ + ": " + std::string(key) + " \"" + value + "\" " + why);
  }

 private:
  std::string path_;
  QSettings settings_;
};

// STARTTLS begins as a plain connection and is upgraded on it, so it shares port 143 with no
// security at all; only TLS from the first byte has a port of its own.
int DefaultImapPort(ImapSecurity security) { return security == ImapSecurity::kTls ? 993 : 143; }

Result<ImapSecurity> ImapSecurityOf(const Reader& reader, const std::string& text) {
  if (text == "tls") return ImapSecurity::kTls;
  if (text == "starttls") return ImapSecurity::kStartTls;
  if (text == "none") return ImapSecurity::kNone;
  return reader.Invalid(host_keys::kImapSecurity, text, "is not one of tls, starttls, none");
}

// The IMAP account, when the file names one; its host stays empty when not.
Result<ImapAccount> ReadImapAccount(const Reader& reader, const std::string& home) {
  ImapAccount account;
  ImapEndpoint& endpoint = account.endpoint;
  const bool by_url = reader.Has(host_keys::kImap);
  const bool by_parts = reader.Has(host_keys::kImapHost);
  // HostSettings::uses_imap() tests the host, so this untouched account selects the Maildir. A
  // file that sets only mailbox/user or mailbox/port also leaves here, and those keys are then not
  // examined.
  if (!by_url && !by_parts) return account;
  if (by_url && by_parts) {
    return reader.Invalid(host_keys::kImapHost, reader.Text(host_keys::kImapHost, ""),
                          "names a second IMAP server: give either " + std::string(host_keys::kImap) + " or " +
                              std::string(host_keys::kImapHost));
  }
  // Has looks at the file and not at the settings, so the default Maildir that HostSettings
  // carries does not count as a second mailbox.
  if (reader.Has(host_keys::kMaildir)) {
    return reader.Invalid(host_keys::kMaildir, reader.Text(host_keys::kMaildir, ""),
                          "names a Maildir beside the IMAP account: the mailbox is one or the other");
  }
  if (by_url) {
    const std::string url = reader.Text(host_keys::kImap, "");
    if (Status parsed = ParseImapUrl(url, endpoint); !parsed.ok()) {
      return reader.Invalid(host_keys::kImap, url, "cannot be used: " + parsed.description());
    }
  } else {
    endpoint.host = reader.Text(host_keys::kImapHost, "");
    endpoint.security = ImapSecurity::kTls;
  }
  if (reader.Has(host_keys::kImapSecurity)) {
    auto security = ImapSecurityOf(reader, reader.Text(host_keys::kImapSecurity, ""));
    if (!security) return security.failure();
    // A URL has already settled its port in ParseImapUrl, so there the security key replaces the
    // security alone. With mailbox/host the port follows the security: tls gives 993, starttls and
    // none give 143.
    if (!by_url) endpoint.port = DefaultImapPort(security.value());
    endpoint.security = security.value();
  } else if (!by_url) {
    endpoint.port = DefaultImapPort(endpoint.security);
  }
  auto port = reader.Number(host_keys::kImapPort, endpoint.port, 1, 65535);
  if (!port) return port.failure();
  endpoint.port = static_cast<int>(port.value());
  // The SMTP parser serves as the check of the host name. The host has to come back unchanged, so
  // imap.example.com:993 in mailbox/host is refused: its port belongs in mailbox/port.
  if (auto checked = ParseSmtpServer(endpoint.host, endpoint.port); !checked || checked.value().host != endpoint.host) {
    return reader.Invalid(by_url ? host_keys::kImap : host_keys::kImapHost, endpoint.host,
                          "is not a host name or address");
  }
  // The user from the URL is the fallback, so mailbox/user wins when both are given. A URL without
  // a user is accepted by ParseImapUrl and has to be completed by this key.
  endpoint.user = reader.Text(host_keys::kImapUser, endpoint.user);
  if (endpoint.user.empty()) {
    return reader.Invalid(host_keys::kImapUser, "", "is empty: the IMAP account needs the user who logs in");
  }
  if (reader.Has(host_keys::kImapCaFile)) {
    endpoint.ca_file = ExpandPath(reader.Text(host_keys::kImapCaFile, ""), home);
    if (!files::Exists(endpoint.ca_file)) {
      return reader.Invalid(host_keys::kImapCaFile, endpoint.ca_file, "does not exist");
    }
  }
  account.password_command = reader.Command(host_keys::kImapPasswordCommand);
  account.oauth2_token_command = reader.Command(host_keys::kImapOauth2TokenCommand);
  // One command is enough, and both may be set; ImapSecretOf then takes the token command.
  if (account.password_command.empty() && account.oauth2_token_command.empty()) {
    return reader.Invalid(host_keys::kImapPasswordCommand, "",
                          "is not set: name a program that prints the password (or set " +
                              std::string(host_keys::kImapOauth2TokenCommand) + ")");
  }
  account.trash_folder = reader.Text(host_keys::kImapTrash, account.trash_folder);
  account.sent_folder = reader.Text(host_keys::kImapSent, account.sent_folder);
  for (const auto& [key, name] : {std::pair{host_keys::kImapTrash, account.trash_folder},
                                  std::pair{host_keys::kImapSent, account.sent_folder}}) {
    // The names are checked after the defaults are filled in, so whatever leaves here is a
    // non-empty name that ImapQuoted accepts.
    if (name.empty() || !ImapQuoted(name)) return reader.Invalid(key, name, "is not an IMAP folder name");
  }
  return account;
}

Result<std::string> MaildirFolderName(const Reader& reader, std::string_view key, const std::string& fallback) {
  const std::string name = reader.Text(key, fallback);
  if (!IsMaildirFolderName(name)) {
    return reader.Invalid(key, name, "is not a Maildir++ folder name (a \".\" and a name, as \".Sent\")");
  }
  return name;
}

}  // namespace

std::string HostSettingsPath(Environment& environment) {
  std::string config = environment.Get("XDG_CONFIG_HOME");
  // The test for empty has to come first, since front() on an empty string is undefined.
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
  for (const auto& [password, command] : {std::pair{host_keys::kSmtpPassword, host_keys::kSmtpPasswordCommand},
                                          std::pair{host_keys::kImapPassword, host_keys::kImapPasswordCommand}}) {
    // Presence alone is refused, even with an empty value. The message is built here rather than
    // by Invalid because Invalid would quote the password; this one names only the key and the
    // command key to use instead.
    if (reader.Has(password)) {
      return Fail("Host settings file " + path + " holds a password (" + std::string(password) +
                  "); remove it and name a program that prints it in " + std::string(command));
    }
  }

  // These fallbacks lead to the same folders as DefaultHostSettings, so a file without the keys
  // and no file at all agree. A change to one default has to be made in both places.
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
  // The limit runs from 1 second to 24 * 3600 = 86400, one day. Zero is refused, so it cannot be
  // used to mean "no limit"; the interval below likewise starts at 10 seconds.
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
  // The security has to be known by now, as it gives the default: tls without a port means 465,
  // starttls 587, none 25.
  auto port = reader.Number(host_keys::kSmtpPort, DefaultPort(smtp.security), 1, 65535);
  if (!port) return port.failure();
  smtp.port = static_cast<int>(port.value());
  if (!smtp.server.empty()) {
    // Parsed only to report a bad value together with its key. The result is dropped and the
    // server kept as written; AccountSubmission parses it again.
    if (auto endpoint = ParseSmtpServer(smtp.server, smtp.port); !endpoint) {
      return reader.Invalid(host_keys::kSmtpServer, smtp.server, "cannot be used: " + endpoint.description());
    }
  }
  smtp.user = reader.Text(host_keys::kSmtpUser, "");
  smtp.password_command = reader.Command(host_keys::kSmtpPasswordCommand);
  if (reader.Has(host_keys::kSmtpCaFile)) {
    smtp.ca_file = ExpandPath(reader.Text(host_keys::kSmtpCaFile, ""), home);
    if (!files::Exists(smtp.ca_file))
      return reader.Invalid(host_keys::kSmtpCaFile, smtp.ca_file, "does not exist");
  }
  // Looks at server, port, security and user together, so it has to follow the lines that set
  // them.
  if (Status login = CheckSmtpLogin(smtp); !login.ok()) {
    return Fail(FailureKind::kRefusedBySettings, "Host settings file " + path + ": " + login.description());
  }

  auto imap = ReadImapAccount(reader, home);
  if (!imap) return imap.failure();
  settings.imap = std::move(imap.value());

  ChallengeRules& challenges = settings.challenges;
  if (Status read = reader.ReadInto(host_keys::kSkipAutomaticMail, challenges.skip_automatic_mail); !read) {
    return read.failure();
  }
  if (Status read =
          reader.ReadInto(host_keys::kDaysBetweenChallenges, challenges.days_between, 0, kMaxDaysBetweenChallenges);
      !read) {
    return read.failure();
  }
  if (Status read = reader.ReadInto(host_keys::kChallengesPerDay, challenges.per_day, 0, kMaxChallengesPerDay);
      !read) {
    return read.failure();
  }
  challenges.authserv_id = std::string(TrimBlanks(reader.Text(host_keys::kAuthservId, ""), " \t"));
  if (!challenges.authserv_id.empty() && !IsAuthservId(challenges.authserv_id)) {
    return reader.Invalid(host_keys::kAuthservId, challenges.authserv_id,
                          "is not an authserv-id (a host name, as your mail server writes it in "
                          "Authentication-Results)");
  }

  HeldRules& held = settings.held;
  if (Status read = reader.ReadInto(host_keys::kHold, held.hold); !read) return read.failure();
  if (Status read = reader.ReadInto(host_keys::kHeldDays, held.days, 0, kMaxHeldDays); !read) return read.failure();
  if (reader.Has(host_keys::kHeldFolder)) {
    // ReadImapAccount must have filled settings.imap by now. "Quellbox/Held" passes for an IMAP
    // account and fails for a Maildir, whose folder names hold no "/". Without the key the folder
    // stays empty, and the store configuration functions put in the default.
    if (settings.uses_imap()) {
      held.folder = reader.Text(host_keys::kHeldFolder, "");
      if (!IsImapFolderPath(held.folder)) {
        return reader.Invalid(host_keys::kHeldFolder, held.folder, "is not an IMAP folder name");
      }
    } else {
      // The fallback is not used, since the key is known to be present; an empty value is refused
      // as no folder name.
      auto folder = MaildirFolderName(reader, host_keys::kHeldFolder, "");
      if (!folder) return folder.failure();
      held.folder = folder.value();
    }
  }
  return settings;
}

// Host, port and user are assigned at the very end, but the security is set as soon as the scheme
// is known, so after a failure the endpoint may be half changed and should be dropped, as
// ReadImapAccount does.
Status ParseImapUrl(std::string_view url, ImapEndpoint& endpoint) {
  if (url.rfind("imaps://", 0) == 0) {
    endpoint.security = ImapSecurity::kTls;
    url.remove_prefix(8);
  } else if (url.rfind("imap://", 0) == 0) {
    endpoint.security = ImapSecurity::kStartTls;
    url.remove_prefix(7);
  } else {
    return Fail("it does not begin with imaps:// or imap://");
  }
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const auto at = url.rfind('@');
  std::string user;
  if (at != std::string_view::npos) {
    const std::string_view encoded = url.substr(0, at);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      // Decodes "%" and two hex digits: in jane%40example.com the digits 40 are 0x40, which is
      // "@". A "%" without two hex digits behind it stays as it is, and checking the digits first
      // means that stoi cannot throw. The casts are needed because isxdigit is undefined for
      // negative char values.
      if (encoded[i] == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
        user += static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        user += encoded[i];
      }
    }
    url.remove_prefix(at + 1);
  }
  // Has to run on the decoded user: "%0D%0A" becomes a line break only there, and IMAP commands
  // end at a line break. Bytes from 0x80 up pass, so UTF-8 names are accepted.
  for (const char c : user) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Fail("the user holds a control character");
  }
  auto server = ParseSmtpServer(url, DefaultImapPort(endpoint.security));
  if (!server) return Fail(server.description());
  endpoint.host = std::move(server.value().host);
  endpoint.port = server.value().port;
  endpoint.user = std::move(user);
  return {};
}

bool IsMaildirFolderName(std::string_view name) {
  // The size test comes first because it keeps front() off an empty name; it also refuses "."
  // alone. The shortest name that passes is like ".a".
  return name.size() >= 2 && name.front() == '.' && name.find('/') == std::string_view::npos && name != "..";
}

bool IsImapFolderPath(std::string_view name) {
  // "Quellbox/Held" passes, while "/Held", "Held/" and "Quellbox//Held" each have an empty level
  // and fail. The test for empty guards front() and back().
  return !name.empty() && ImapQuoted(std::string(name)) && name.front() != '/' && name.back() != '/' &&
         name.find("//") == std::string_view::npos;
}

bool IsAuthservId(std::string_view id) {
  // all_of is true for an empty range, so an empty id has to be refused separately.
  if (id.empty() || id.size() > 255) return false;
  return std::all_of(id.begin(), id.end(), IsTokenChar);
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
    // "smtp/port" with the value 587 becomes the group "[smtp]" and the line "port = 587". The
    // value goes in as given, without quoting or escaping.
    const std::size_t slash = key.find('/');
    const std::string group = "[" + std::string(key.substr(0, slash)) + "]";
    const std::string_view name = key.substr(slash + 1);
    const std::string line = std::string(name) + " = " + value;
    // The group's lines: from its heading to the next heading.
    std::size_t heading = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The loop does not stop at a match, so when a group's heading occurs twice the last one is
      // used.
      if (TrimBlanks(lines[i], " \t") == group) heading = i;
    }
    // No heading was found. The lines are searched afresh for each value, so a second key of the
    // same new group finds the heading added here and does not add another.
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
      // A commented-out line such as "; port = 25" yields the name "; port", does not match and is
      // kept. The comparison is exact, including case, and the first match in the group is the one
      // replaced.
      if (equals != std::string::npos && TrimBlanks(lines[i].substr(0, equals), " \t") == name) {
        lines[i] = line;
        replaced = true;
      }
    }
    if (replaced) continue;
    // Steps back over the blank lines that end the group, so the new key joins the others. With
    // the lines "[smtp]", "server = a", "" and "[held]", end is 3 and at becomes 2, directly below
    // the server line.
    std::size_t at = end;
    while (at > heading + 1 && TrimBlanks(lines[at - 1], " \t").empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return files::ReplaceAtomically(path, joined);
}

MaildirStoreConfig StoreConfigOf(const HostSettings& settings) {
  MaildirStoreConfig config;
  config.maildir = settings.maildir;
  config.sent_folder = settings.sent_folder;
  config.trash_folder = settings.trash_folder;
  // An empty folder means that the file named none. The default is chosen here and in
  // ImapStoreConfigOf rather than while reading, because it differs with the kind of mailbox.
  config.held_folder =
      settings.held.folder.empty() ? std::string(kDefaultMaildirHeldFolder) : settings.held.folder;
  config.contacts = settings.contacts;
  config.top_folder_name = settings.store_name;
  return config;
}

ImapStoreConfig ImapStoreConfigOf(const HostSettings& settings) {
  ImapStoreConfig config;
  config.endpoint = settings.imap.endpoint;
  config.trash_folder = settings.imap.trash_folder;
  config.sent_folder = settings.imap.sent_folder;
  config.held_folder =
      settings.held.folder.empty() ? std::string(kDefaultImapHeldFolder) : settings.held.folder;
  config.contacts = settings.contacts;
  return config;
}

Result<std::string> RunSecretCommand(const std::vector<std::string>& command, ProcessLauncher& launcher,
                                     std::string_view what) {
  if (command.empty()) return Fail("No program is named to print the " + std::string(what));
  const std::string& program = command.front();
  // Captures standard output alone, so a warning on standard error is not taken for the secret.
  // Both limits are passed to the launcher: 60 seconds and 4096 bytes.
  auto run = launcher.RunAndCapture(command, kPasswordCommandLimit, kPasswordCommandMaxBytes, CapturedStreams::kOutput);
  if (!run) return Fail("The " + std::string(what) + " command failed: " + run.description());
  if (run.value().exit_code != 0) {
    return Fail("The " + std::string(what) + " command " + program + " ended with exit code " +
                std::to_string(run.value().exit_code));
  }
  const std::string& printed = run.value().output;
  // Without a line break find gives npos and the whole output is taken. An output of "abc\r\nnote"
  // is cut to "abc\r" and then to "abc"; blanks stay, since they may belong to a password.
  std::string secret = printed.substr(0, printed.find('\n'));
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  if (secret.empty()) return Fail("The " + std::string(what) + " command " + program + " printed no " + std::string(what));
  return secret;
}

Result<ImapSecret> ImapSecretOf(const ImapAccount& account, ProcessLauncher& launcher) {
  ImapSecret secret;
  // The token command has precedence, and when it fails the login fails: the password command is
  // not tried in its place.
  if (!account.oauth2_token_command.empty()) {
    auto token = RunSecretCommand(account.oauth2_token_command, launcher, "token");
    if (!token) return token.failure();
    secret.oauth2_token = std::move(token.value());
    return secret;
  }
  auto password = RunSecretCommand(account.password_command, launcher, "password");
  if (!password) return password.failure();
  secret.password = std::move(password.value());
  return secret;
}

Status CheckSmtpLogin(const SmtpAccount& account) {
  if (account.user.empty() || account.security != SmtpSecurity::kNone) return {};
  auto endpoint = ParseSmtpServer(account.server, account.port);
  // A server that cannot be parsed falls through to the refusal as well, so plain text is allowed
  // only where the host is known to be this machine.
  if (endpoint.ok() && IsLoopbackHost(endpoint.value().host)) return {};
  return Fail(FailureKind::kRefusedBySettings,
              "The SMTP account logs in as " + account.user + " over plain text (" +
                  std::string(host_keys::kSmtpSecurity) + " = none) to " + account.server +
                  ", which is not this machine: the password would cross the network unprotected. Set " +
                  std::string(host_keys::kSmtpSecurity) + " to starttls or tls");
}

Result<SmtpSubmission> AccountSubmission(const SmtpAccount& account, ProcessLauncher& launcher) {
  if (account.server.empty()) {
    return Fail("No SMTP account is set up: set " + std::string(host_keys::kSmtpServer) + " in the host settings");
  }
  auto endpoint = ParseSmtpServer(account.server, account.port);
  if (!endpoint) return endpoint.failure();
  // ReadHostSettings has made this check already, but an SmtpAccount can also be filled in by
  // other means, so it is made again here.
  if (Status login = CheckSmtpLogin(account); !login.ok()) return login.failure();
  SmtpSubmission submission;
  submission.endpoint = std::move(endpoint).value();
  submission.security = account.security;
  submission.ca_file = account.ca_file;
  submission.connect_timeout = kAccountConnectTimeout;
  submission.exchange_limit = kAccountExchangeLimit;
  // Without a user the submission goes out with no login, and a password command that is set is
  // not run.
  if (account.user.empty()) return submission;

  // ReadHostSettings accepts a user without a password command, so the gap is reported here, at
  // the first submission.
  if (account.password_command.empty()) {
    return Fail("The SMTP account names a user but no " + std::string(host_keys::kSmtpPasswordCommand));
  }
  auto password = RunSecretCommand(account.password_command, launcher, "password");
  if (!password) return password.failure();
  submission.user = account.user;
  submission.password = std::move(password.value());
  return submission;
}

}  // namespace qb
