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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct stat;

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

/// What tells one version of a file from another without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

/// The stamp of a file that fstat or stat described.
FileStamp StampFrom(const struct stat& st);

/// What an append met and left behind.
struct Appended {
  /// The file as the append found it, and as it left it.
  FileStamp before;
  FileStamp after;
  /// The file's last line had no line end, so CR LF went before the text.
  bool line_end_added = false;
};

/// Appends `text` (whole lines) to the file.  The text starts on a line of
/// its own: when the file's last line has no line end (a list saved by an
/// editor without a final newline), CR LF is written first.  Either all of
/// it is written or none: on any failure (a full disk, the file-size
/// limit; SIGXFSZ must be ignored) the file is cut back to the length it
/// had.  A missing file is created (private) or is a failure, as asked; an
/// empty text writes nothing.  Two appenders must not overlap: callers that
/// share a file hold its lock.
///
/// `ends_lines`: a stamp of the file whose version the caller knows to end
/// with a line end, or to be empty (say, the one its own last append left).
/// When the file still has that stamp as it is opened, its last byte is not
/// read; otherwise it is, as without it.
Result<Appended> AppendStamped(const std::string& path, std::string_view text, IfMissing if_missing,
                               const std::optional<FileStamp>& ends_lines = std::nullopt);
/// The same, without the stamps.
Status Append(const std::string& path, std::string_view text, IfMissing if_missing);

/// AppendStamped to one version of the file only: the one stamped
/// `expected`, known to end with a line end (or be empty) when
/// `ends_lines`.  When the file as opened has another stamp, or cannot be
/// opened (a missing file included), nothing is written and the result is
/// nothing: the caller looks at the file afresh.  A failure is a write that
/// failed, the file cut back as AppendStamped does.
Result<std::optional<Appended>> AppendIfUnchanged(const std::string& path, std::string_view text,
                                                  const FileStamp& expected, bool ends_lines);

/// AppendStamped to an empty file only, made (private) when missing: a
/// note of one line at a time.  When the file as opened holds anything,
/// nothing is written and the result is nothing.
Result<std::optional<Appended>> AppendIfEmpty(const std::string& path, std::string_view text);

/// Makes the file hold exactly `text`: written to a temporary file beside
/// it (".<name>.XXXXXX"), flushed, and renamed over it.
Status ReplaceAtomically(const std::string& path, std::string_view text);

/// Removes the temporary files that rewrites of `path` left behind when
/// they were interrupted (a kill, a crash): ".<name>." and six letters or
/// digits, in the file's folder.  Only for a file whose rewrites all
/// happen under a lock the caller holds: a rewrite in progress loses its
/// temporary file.  The first failure to remove one.
Status RemoveStrayTemporaries(const std::string& path);

/// Renames `from` to `to`; fails when `to` exists already.
Status MoveNoReplace(const std::string& from, const std::string& to);

/// Deletes a file.
Status Remove(const std::string& path);

/// Cuts a file to nothing; a missing file is a failure (kNotFound).
/// Cheaper than removing it and making it again: its folder is left as it
/// was.
Status Empty(const std::string& path);

/// How many changes this process has begun through AppendStamped, Append,
/// AppendIfUnchanged, AppendIfEmpty, ReplaceAtomically, MoveNoReplace,
/// Remove and Empty, in any thread: a reader that saw the same count twice
/// knows none of them came in between.
std::uint64_t ChangesBegun();

/// Joins path parts with "/".
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace qb::files
