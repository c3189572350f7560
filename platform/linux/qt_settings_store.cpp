#include "platform/linux/qt_settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cerrno>
#include <cstring>

#include "platform/text_files.h"
#include "settings/settings_names.h"

namespace qb {
namespace {

QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Creates the settings folder (0700) and file (0600) before QSettings
// writes: QSettings keeps the permissions of an existing file.
Status PrepareFile(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!folder.empty() && !files::IsFolder(folder)) {
    const std::string parent = FolderOf(folder);
    if (!parent.empty() && !files::IsFolder(parent)) {
      if (auto made = files::CreateFolder(parent); !made) return made;
    }
    if (auto made = files::CreateFolder(folder); !made) return made;
  }
  auto fd = files::OpenRegularFile(path, O_WRONLY | O_CREAT, 0600);
  if (!fd) return Fail("Settings file: " + fd.description());
  ::fchmod(fd.value(), 0600);
  ::close(fd.value());
  return {};
}

// QSettings would wait on a FIFO for ever: anything but a regular file (or
// none) at the path is refused before it looks.
Status CheckRegularOrMissing(const std::string& path) {
  if (files::Exists(path) && !files::IsFile(path))
    return Fail("Settings file " + path + " is not a regular file");
  return {};
}

std::string StatusText(QSettings::Status status, const std::string& path) {
  switch (status) {
    case QSettings::AccessError:
      return "Cannot access settings file " + path;
    case QSettings::FormatError:
      return "Settings file " + path + " is not in INI format";
    case QSettings::NoError:
      break;
  }
  return {};
}

}  // namespace

struct QtSettingsStore::Impl {
  explicit Impl(std::string file) : path(std::move(file)) {}

  // QSettings reads its file as it is made: so it is made at the first
  // read or write, once the path is known to hold no FIFO.
  QSettings& Settings() {
    if (!settings) settings = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    return *settings;
  }

  std::string path;
  std::unique_ptr<QSettings> settings;
};

QtSettingsStore::QtSettingsStore(std::string file_path)
    : path_(std::move(file_path)), impl_(std::make_unique<Impl>(path_)) {}

QtSettingsStore::~QtSettingsStore() = default;

std::string QtSettingsStore::DefaultPath(Environment& environment) {
  std::string config = environment.Get("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = files::JoinPath(environment.HomePath(), ".config");
  return files::JoinPath(files::JoinPath(config, "Quellbox"), "Quellbox.conf");
}

Result<std::optional<std::string>> QtSettingsStore::Read(std::string_view key) {
  if (auto checked = CheckRegularOrMissing(path_); !checked) return checked.failure();
  QSettings& s = impl_->Settings();
  s.sync();  // pick up what another process (the setup) wrote
  if (s.status() != QSettings::NoError) return Fail(StatusText(s.status(), path_));
  const QString name = ToQt(keys::kSection) + "/" + ToQt(key);
  if (!s.contains(name)) return std::optional<std::string>();
  return std::optional<std::string>(s.value(name).toString().toStdString());
}

Status QtSettingsStore::Write(std::string_view key, std::string_view value) {
  if (auto prepared = PrepareFile(path_); !prepared) return prepared;
  QSettings& s = impl_->Settings();
  s.setValue(ToQt(keys::kSection) + "/" + ToQt(key), ToQt(value));
  s.sync();
  if (s.status() != QSettings::NoError) return Fail(StatusText(s.status(), path_));
  ::chmod(path_.c_str(), 0600);
  return {};
}

}  // namespace qb
