/*
 * Writes the input to a settings file, reads it back through ReadHostSettings and accepts either a
 * failure that describes itself or settings within their ranges. One temporary folder serves the
 * whole run, and each input replaces the file left by the one before. The environment gives fixed
 * answers, so the outcome does not hang on the variables or home folder of the machine.
 */
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/linux/host_settings.h"
#include "platform/text_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {
namespace {

class FixedEnvironment final : public Environment {
 public:
  std::string Get(std::string_view) override { return {}; }
  std::string HomePath() override { return "/home/fuzz"; }
  bool OnTerminal() override { return false; }
};

// One private folder for the whole run, holding the settings file; gone
// when the program ends.
class SettingsFolder {
 public:
  SettingsFolder() {
    // mkdtemp writes the real name over the X characters in place, so folder_ must be writable and
    // names the actual folder only after this call.
    if (!::mkdtemp(folder_.data())) std::abort();
  }
  // rmdir takes only an empty folder, so the file has to go first.
  ~SettingsFolder() {
    ::unlink(path().c_str());
    ::rmdir(folder_.c_str());
  }
  std::string path() const { return folder_ + "/host.ini"; }

 private:
  std::string folder_ = "/tmp/qb-fuzz-XXXXXX";
};

std::string SettingsPath() {
  // Built on the first call and destroyed at normal program exit, so every input shares one
  // folder.
  static const SettingsFolder folder;
  return folder.path();
}

}  // namespace

void HostSettingsReader(std::string_view input) {
  QB_FUZZ_CHECK(files::ReplaceAtomically(SettingsPath(), input).ok());
  FixedEnvironment environment;
  auto read = ReadHostSettings(SettingsPath(), environment);
  if (!read.ok()) {
    QB_FUZZ_CHECK(!read.description().empty());
    return;
  }
  const HostSettings& s = read.value();
  // Paths are absolute; folder names are Maildir++ ones; limits in range.
  QB_FUZZ_CHECK(!s.maildir.empty() && s.maildir.front() == '/');
  QB_FUZZ_CHECK(!s.contacts.empty() && s.contacts.front() == '/');
  // The size test rules out a lone ".", which has the leading dot but no name.
  QB_FUZZ_CHECK(s.sent_folder.size() > 1 && s.sent_folder.front() == '.');
  QB_FUZZ_CHECK(s.trash_folder.size() > 1 && s.trash_folder.front() == '.');
  QB_FUZZ_CHECK(s.fetch_timeout.count() > 0);
  QB_FUZZ_CHECK(s.fetch_interval.count() >= 10 && s.fetch_interval.count() <= 86400);
  (void)StoreConfigOf(s);
}

}  // namespace qb::fuzz
