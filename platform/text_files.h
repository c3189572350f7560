// Text files and folders of the user's: lists, logs, the process log, the
// send log, the position file.
//
// Files are written with CR LF line ends and read back accepting CR LF or
// LF, since users edit them with any editor.  A file is opened and closed
// within one call and never held open.  Everything created here is private
// to the user (files 0600, folders 0700).  A file that is rewritten is
// written to a temporary file in the same folder and renamed over the old
// one, so a failure never leaves it half written.  Failures carry the path,
// the system's reason and the kind its error gives (KindOfSystemError: a
// missing file or folder is kNotFound).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb::files {

inline constexpr std::string_view kCrLf = "\r\n";

bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

/// Creates one folder (its parent must exist), private to the user.
Status CreateFolder(const std::string& path);
/// Creates `path` and the folders above it that are missing, each private;
/// a folder that exists is success.
Status CreateFolders(const std::string& path);

/// The whole content of a file.
Result<std::string> ReadAll(const std::string& path);

/// The first line, without its line end; empty for an empty file.
Result<std::string> ReadFirstLine(const std::string& path);

/// The lines of a text: split at CR LF or LF; a last line without a line
/// end counts, an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

/// Joins lines, each followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

enum class IfMissing { kCreate, kFail };

/// Appends `text` to the file; a missing file is created (private) or is a
/// failure, as asked.
Status Append(const std::string& path, std::string_view text, IfMissing if_missing);

/// Makes the file hold exactly `text`: written to a temporary file beside
/// it, flushed, and renamed over it.
Status ReplaceAtomically(const std::string& path, std::string_view text);

/// Renames `from` to `to`; fails when `to` exists already.
Status MoveNoReplace(const std::string& from, const std::string& to);

/// Deletes a file.
Status Remove(const std::string& path);

/// Joins path parts with "/".
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace qb::files
