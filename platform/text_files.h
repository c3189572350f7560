// Text files and folders of the user's: lists, logs, the process log, the
// send log, the position file.
//
// Only regular files are read or appended to: a path that names a FIFO, a
// device or a folder is refused at once, and no open ever waits.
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

#include <sys/types.h>

#include <functional>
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

/// Opens a regular file (open(2) flags; `mode` for a file it creates)
/// without waiting: anything else at the path is refused with a failure
/// ("Cannot open PATH: it is not a regular file").  The caller closes the
/// descriptor.
Result<int> OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

/// Reads the file chunk by chunk, handing each chunk to `take` until it
/// answers false or the file ends.  Failures begin "Cannot open" or
/// "Cannot read".
Status ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& take);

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
