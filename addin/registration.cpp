/*
 * Builds, writes, reads and removes the small INI file that tells a host about an add-in.
 * FormatRegistration turns the struct into text, WriteRegistration stores that text at
 * RegistrationPath, and ParseRegistration turns such text back into the struct. The writer is
 * strict about what could break the form of one section and one line per key, while the reader
 * puts up with blanks, comment lines and unknown keys.
 */
#include "addin/registration.h"

#include <charconv>
#include <utility>
#include <vector>

#include "addin/module.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

constexpr std::string_view kFriendlyName = "FriendlyName";
constexpr std::string_view kDescription = "Description";
constexpr std::string_view kLoadBehavior = "LoadBehavior";
constexpr std::string_view kModule = "Module";

bool HoldsLineBreak(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

AddinRegistration QuellboxRegistration(std::string module_path) {
  AddinRegistration r;
  r.prog_id = std::string(kConnectProgId);
  r.friendly_name = "Quellbox";
  r.description = "Quellbox E-Mail Service";
  r.load_behavior = kLoadAtStartup;
  r.module_path = std::move(module_path);
  return r;
}

std::string RegistrationFolder(Environment& environment) {
  std::string config = environment.Get("XDG_CONFIG_HOME");
  // A relative value is passed over because it would make the folder depend on the process's
  // working directory.
  if (config.empty() || config.front() != '/') config = files::JoinPath(environment.HomePath(), ".config");
  return files::JoinPath(files::JoinPath(config, "quellbox"), "addins");
}

std::string RegistrationPath(Environment& environment, std::string_view prog_id) {
  return files::JoinPath(RegistrationFolder(environment), std::string(prog_id) + ".ini");
}

Result<std::string> FormatRegistration(const AddinRegistration& r) {
  // The ProgId becomes both a file name and a section line. A slash would lead into another
  // folder, a leading dot would give a file that the loader's folder scan skips, and a bracket or
  // line break would blur the section line.
  if (r.prog_id.empty() || r.prog_id.front() == '.' || r.prog_id.find('/') != std::string::npos ||
      HoldsLineBreak(r.prog_id) || r.prog_id.find_first_of("[]") != std::string::npos) {
    return Fail("\"" + r.prog_id + "\" cannot name an add-in registration");
  }
  for (const std::string* value : {&r.friendly_name, &r.description, &r.module_path}) {
    if (HoldsLineBreak(*value)) return Fail("A registration value of " + r.prog_id + " holds a line break");
  }
  return files::JoinLines({
      "[" + r.prog_id + "]",
      std::string(kFriendlyName) + "=" + r.friendly_name,
      std::string(kDescription) + "=" + r.description,
      std::string(kLoadBehavior) + "=" + std::to_string(r.load_behavior),
      std::string(kModule) + "=" + r.module_path,
  });
}

Result<AddinRegistration> ParseRegistration(std::string_view text) {
  AddinRegistration r;
  bool in_section = false;
  for (const std::string& raw : files::SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw, kWhiteSpace);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails the test for the closing bracket, so the line has at least two characters
      // below and size() - 2 cannot wrap. A second section is refused as well, since one file
      // describes one add-in.
      if (in_section || line.back() != ']') return Fail("Unexpected section line \"" + raw + "\"");
      r.prog_id = std::string(TrimBlanks(line.substr(1, line.size() - 2), kWhiteSpace));
      in_section = true;
      continue;
    }
    // The first "=" splits the line, so a value may hold more of them: "Module=/a=b" gives the
    // path "/a=b". When a key is repeated, the last one wins.
    const auto equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) return Fail("Unexpected line \"" + raw + "\"");
    const std::string_view key = TrimBlanks(line.substr(0, equals), kWhiteSpace);
    const std::string_view value = TrimBlanks(line.substr(equals + 1), kWhiteSpace);
    if (key == kFriendlyName) {
      r.friendly_name = std::string(value);
    } else if (key == kDescription) {
      r.description = std::string(value);
    } else if (key == kModule) {
      r.module_path = std::string(value);
    } else if (key == kLoadBehavior) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), r.load_behavior);
      if (error != std::errc() || end != value.data() + value.size()) {
        return Fail("LoadBehavior \"" + std::string(value) + "\" is not a number");
      }
    }
  }
  if (!in_section) return Fail("The registration names no add-in");
  return r;
}

Status WriteRegistration(Environment& environment, const AddinRegistration& registration) {
  // Formatting comes first because it checks the ProgId: a refused registration creates no folder
  // and its name is not made into a path.
  auto text = FormatRegistration(registration);
  if (!text.ok()) return text.status();
  if (Status folders = files::CreateFolders(RegistrationFolder(environment)); !folders.ok()) return folders;
  return files::ReplaceAtomically(RegistrationPath(environment, registration.prog_id), text.value());
}

Status RemoveRegistration(Environment& environment, std::string_view prog_id) {
  const std::string path = RegistrationPath(environment, prog_id);
  if (!files::Exists(path)) return {};
  return files::Remove(path);
}

}  // namespace qb
