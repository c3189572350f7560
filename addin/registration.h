// How an add-in is registered with its host on Linux: one file per add-in,
// named by its ProgId, in the user's configuration folder:
//
//   $XDG_CONFIG_HOME/quellbox/addins/Quellbox.Connect.ini   (~/.config when unset)
//
//   [Quellbox.Connect]
//   FriendlyName=Quellbox
//   Description=Quellbox E-Mail Service
//   LoadBehavior=3
//   Module=/usr/lib/x86_64-linux-gnu/quellbox/libquellbox_addin.so
//
// A host loads at its start every module whose LoadBehavior is 3
// (connected when the host starts) and creates its connection object by
// the ProgId (module.h).  The file is private to the user and replaced in
// one step; lines end in CR LF, and a reader accepts LF as well.
#pragma once

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/result.h"

namespace qb {

/// LoadBehavior of an add-in that the host connects when it starts.
inline constexpr int kLoadAtStartup = 3;

struct AddinRegistration {
  /// Names the section and the file.
  std::string prog_id;
  std::string friendly_name;
  std::string description;
  int load_behavior = 0;
  /// The module's file, an absolute path.
  std::string module_path;
};

/// The add-in's own registration, for the module at `module_path`:
/// "Quellbox.Connect", "Quellbox", "Quellbox E-Mail Service", load at
/// start-up.
AddinRegistration QuellboxRegistration(std::string module_path);

/// $XDG_CONFIG_HOME/quellbox/addins; $XDG_CONFIG_HOME counts only when it
/// is an absolute path, ~/.config stands in otherwise.
std::string RegistrationFolder(Environment& environment);

/// The registration file of `prog_id` in RegistrationFolder().
std::string RegistrationPath(Environment& environment, std::string_view prog_id);

/// The file's text.  A failure for a ProgId that cannot name a file (empty,
/// with "/", or starting with ".") and for values holding a line break.
Result<std::string> FormatRegistration(const AddinRegistration& registration);

/// Reads a registration file's text.  Keys it does not know are passed
/// over; a missing key leaves its field empty (or 0).  A failure when the
/// text has no section, a line that is neither a section, a key nor blank,
/// or a LoadBehavior that is not a number.
Result<AddinRegistration> ParseRegistration(std::string_view text);

/// Writes the registration file, creating the folders (private) when
/// missing.
Status WriteRegistration(Environment& environment, const AddinRegistration& registration);

/// Removes the registration file of `prog_id`; one that is not there is
/// not a failure.
Status RemoveRegistration(Environment& environment, std::string_view prog_id);

}  // namespace qb
