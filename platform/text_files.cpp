/*
 * Reads, appends to, replaces, moves and deletes files through system calls, and hands errno
 * values back as failures with a kind. Reading goes through ReadChunks and appending through
 * AppendTo, both on descriptors from OpenRegular, which turns away whatever is not a regular file.
 * A FileStamp taken from fstat lets a caller show that a file is still as it was, which spares a
 * look at its last byte or stops an append to a changed file. The one shared state is an atomic
 * counter, raised before a change to a file's content or name begins.
 */
#include "platform/text_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/system_failure.h"

namespace qb::files {
namespace {

// Counts changes begun, not changes done: a change that fails after this was raised stays counted.
// Relaxed order loses no increment, but it orders no other memory between threads.
std::atomic<std::uint64_t> changes_begun{0};

void NoteChange() { changes_begun.fetch_add(1, std::memory_order_relaxed); }

// The qb:: prefix is needed: within this namespace the plain name finds this function and hides
// the outer one.
Failure SystemFailure(std::string_view what, const std::string& path, int error) {
  return qb::SystemFailure(std::string(what) + " " + path, error);
}

// One write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
// other 6. On failure the bytes already written stay in the file, so AppendTo cuts them off and
// ReplaceAtomically deletes its temporary file.
Status WriteAllTo(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemFailure("Cannot write", path, errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// "notes.txt" gives ".", "/notes.txt" gives "/" and "a/notes.txt" gives "a".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// stat() follows symbolic links, so a link whose target is gone counts as absent. So does a path
// that cannot be looked up for another reason, such as a folder on the way that may not be
// searched.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return SystemFailure("Cannot create folder", path, errno);
  return {};
}

// Works from the top down by recursion: for "/a/b" it first makes "/a", whose only slash is at 0
// and ends the recursion. With "a/b/" the parent call already makes "a/b"; the mkdir that follows
// fails, and the IsFolder check turns that into success.
Status CreateFolders(const std::string& path) {
  if (path.empty() || IsFolder(path)) return {};
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Status parent = CreateFolders(path.substr(0, slash)); !parent.ok()) return parent;
  }
  Status made = CreateFolder(path);
  // Another program (a second run starting) may have made it meanwhile.
  if (!made.ok() && IsFolder(path)) return {};
  return made;
}

namespace {

// OpenRegularFile, leaving the file's fstat in `st`.
Result<int> OpenRegular(const std::string& path, int flags, mode_t mode, struct stat& st) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // later.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // Opening a FIFO for writing without a reader fails at once.
    if (errno == ENXIO) return Fail("Cannot open " + path + ": it is not a regular file");
    return SystemFailure("Cannot open", path, errno);
  }
  // Asks the open descriptor, not the path, so the answer holds for the very file that will be
  // used even if the path is renamed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("Cannot open " + path + ": it is not a regular file");
  }
  // O_NONBLOCK stays set: only the open of a FIFO or device heeds it.
  // Reads, writes, pread, ftruncate and fsync of a regular file wait as
  // they would without it (the one exception, mandatory locks, which
  // Linux no longer has, would make them fail with EAGAIN: never wait).
  return fd;
}

}  // namespace

Result<int> OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  struct stat st;
  return OpenRegular(path, flags, mode, st);
}

// Hands the file over in pieces of at most 64 KiB. Each view points into the one buffer and is
// overwritten by the next read, so `take` must copy what it keeps. When `take` returns false,
// reading ends early and still counts as success.
Status ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& take) {
  Result<int> opened = OpenRegularFile(path, O_RDONLY);
  if (!opened) return opened.failure();
  const int fd = opened.value();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close(), which may set errno itself.
      const int error = errno;
      ::close(fd);
      return SystemFailure("Cannot read", path, error);
    }
    if (n == 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  return {};
}

Result<std::string> ReadAll(const std::string& path) {
  std::string text;
  Status read = ReadChunks(path, [&](std::string_view chunk) {
    text.append(chunk);
    return true;
  });
  if (!read.ok()) return read.failure();
  return text;
}

// A line longer than one chunk is put together from several; the first chunk with a line feed ends
// the reading. An empty file gives an empty line, not a failure.
Result<std::string> ReadFirstLine(const std::string& path) {
  std::string line;
  Status read = ReadChunks(path, [&](std::string_view chunk) {
    const auto end = chunk.find('\n');
    line.append(chunk.substr(0, end));
    return end == std::string_view::npos;
  });
  if (!read.ok()) return read.failure();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A final line feed adds no empty last line, but an empty line in between is kept: "a\r\n\nb\n"
// gives "a", "" and "b". One CR before the line feed is dropped.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += kCrLf;
  }
  return text;
}

FileStamp StampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  // Seconds and nanoseconds joined into one number: 2 s and 5 ns become 2000000005. The cast comes
  // first so that the product is formed in 64 bits.
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

namespace {

// Whether the file open at `fd`, `size` bytes long, ends in the middle of
// a line.
Result<bool> EndsWithinLine(int fd, off_t size, const std::string& path) {
  // An empty file has no line to finish, and the offset size - 1 below would be negative.
  if (size == 0) return false;
  char last = '\n';
  for (;;) {
    const ssize_t n = ::pread(fd, &last, 1, size - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemFailure("Cannot read", path, errno);
    // Zero bytes read means the file became shorter since its fstat; that counts as not within a
    // line.
    return n == 1 && last != '\n';
  }
}

// Appends to the open file, whose fstat as opened is `st`: a line end
// first where its last line has none, then the text; all or nothing.  The
// stamp after it only when `stamp_after`.
Result<Appended> AppendTo(int fd, struct stat st, std::string_view text, const std::string& path,
                          const std::optional<FileStamp>& ends_lines, bool stamp_after) {
  Appended appended;
  appended.before = StampFrom(st);
  if (text.empty()) {
    appended.after = appended.before;
    return appended;
  }
  // `ends_lines` is a stamp at which the caller knows the file to end with a whole line. If it
  // equals the current stamp the last byte need not be read; no stamp, or a different one,
  // compares unequal and leads to the check.
  if (ends_lines != appended.before) {
    auto within_line = EndsWithinLine(fd, st.st_size, path);
    if (!within_line) return within_line.failure();
    appended.line_end_added = within_line.value();
  }
  Status written = appended.line_end_added ? WriteAllTo(fd, kCrLf, path) : Status();
  if (written) written = WriteAllTo(fd, text, path);
  // `st` still holds the size from before the write, so the cut also removes a line end added
  // first: a 5-byte file is 5 bytes long again.
  if (!written) {
    // A short write leaves part of a line: cut the file back to where it was.
    if (::ftruncate(fd, st.st_size) != 0) {
      return Fail(written.description() + "; it could not be cut back to its old length: " + std::strerror(errno));
    }
    return written.failure();
  }
  if (stamp_after) {
    if (::fstat(fd, &st) != 0) return SystemFailure("Cannot read", path, errno);
    appended.after = StampFrom(st);
  }
  return appended;
}

Result<Appended> OpenAndAppend(const std::string& path, std::string_view text, IfMissing if_missing,
                               const std::optional<FileStamp>& ends_lines, bool stamp_after) {
  // Raised before the open, since O_CREAT may already make the file there.
  NoteChange();
  int flags = O_RDWR | O_APPEND;
  if (if_missing == IfMissing::kCreate) flags |= O_CREAT;
  struct stat st;
  Result<int> opened = OpenRegular(path, flags, 0600, st);
  if (!opened) return opened.failure();
  const int fd = opened.value();
  Result<Appended> appended = AppendTo(fd, st, text, path, ends_lines, stamp_after);
  // A failed close is reported only if the append went well; otherwise the earlier failure is the
  // one handed back.
  if (::close(fd) != 0 && appended.ok()) return SystemFailure("Cannot write", path, errno);
  return appended;
}

}  // namespace

Result<Appended> AppendStamped(const std::string& path, std::string_view text, IfMissing if_missing,
                               const std::optional<FileStamp>& ends_lines) {
  return OpenAndAppend(path, text, if_missing, ends_lines, true);
}

// Without a stamp the last byte of a file that is not empty is read on each call that has text to
// add; the fstat afterwards is left out, as its stamp would be dropped.
Status Append(const std::string& path, std::string_view text, IfMissing if_missing) {
  return OpenAndAppend(path, text, if_missing, std::nullopt, false).status();
}

// Has three outcomes: the append, an empty optional when nothing was tried, and a failure when the
// write went wrong. A file that cannot be opened, for whatever reason, gives the empty optional,
// as a differing stamp does. With `ends_lines` the caller vouches that the file at `expected` ends
// with a whole line.
Result<std::optional<Appended>> AppendIfUnchanged(const std::string& path, std::string_view text,
                                                  const FileStamp& expected, bool ends_lines) {
  struct stat st;
  Result<int> opened = OpenRegular(path, O_RDWR | O_APPEND, 0, st);
  if (!opened) return std::optional<Appended>();
  const int fd = opened.value();
  if (StampFrom(st) != expected) {
    ::close(fd);
    return std::optional<Appended>();
  }
  NoteChange();
  Result<Appended> appended = AppendTo(fd, st, text, path, ends_lines ? expected : std::optional<FileStamp>(), true);
  if (::close(fd) != 0 && appended.ok()) return SystemFailure("Cannot write", path, errno);
  if (!appended) return appended.failure();
  return std::optional<Appended>(appended.value());
}

// Makes the file when it is missing. One that already has content is left alone and gives an empty
// optional, which is no failure.
Result<std::optional<Appended>> AppendIfEmpty(const std::string& path, std::string_view text) {
  NoteChange();  // the file may be made
  struct stat st;
  Result<int> opened = OpenRegular(path, O_RDWR | O_APPEND | O_CREAT, 0600, st);
  if (!opened) return opened.failure();
  const int fd = opened.value();
  if (st.st_size != 0) {
    ::close(fd);
    return std::optional<Appended>();
  }
  // Empty, so it ends no line: its last byte is not read.
  Result<Appended> appended = AppendTo(fd, st, text, path, StampFrom(st), true);
  if (::close(fd) != 0 && appended.ok()) return SystemFailure("Cannot write", path, errno);
  if (!appended) return appended.failure();
  return std::optional<Appended>(appended.value());
}

// The temporary file lies in the target's own folder because rename() cannot cross file systems.
// Readers of `path` therefore find either the old content or the whole new one.
Status ReplaceAtomically(const std::string& path, std::string_view text) {
  NoteChange();
  std::string temp = JoinPath(FolderOf(path), "." + NameOf(path) + ".XXXXXX");
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return SystemFailure("Cannot create a temporary file for", path, errno);
  Status written = WriteAllTo(fd, text, temp);
  // Must come before the rename, or a crash could leave the new name on content that never reached
  // the disk.
  if (written.ok() && ::fsync(fd) != 0) written = SystemFailure("Cannot flush", temp, errno);
  if (::close(fd) != 0 && written.ok()) written = SystemFailure("Cannot write", temp, errno);
  if (written.ok() && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = SystemFailure("Cannot replace", path, errno);
  }
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

namespace {

// Whether `name` is the name ReplaceAtomically gives the temporary file of
// a file named `of`.
bool IsTemporaryName(std::string_view name, std::string_view of) {
  // The 8 extra characters are two dots and the six that mkstemp puts in place of XXXXXX: for
  // "a.txt" (5) the name ".a.txt.Ab12Cd" has 13.
  if (name.size() != of.size() + 8 || name[0] != '.' || name.substr(1, of.size()) != of ||
      name[of.size() + 1] != '.') {
    return false;
  }
  for (const char c : name.substr(of.size() + 2)) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace

Status RemoveStrayTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return SystemFailure("Cannot read the folder", folder, errno);
  Status removed;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name, name)) continue;
    const std::string stray = JoinPath(folder, entry->d_name);
    // ENOENT means someone else deleted the file first, which serves as well. Other failures do
    // not stop the loop, and the first one is reported.
    if (::unlink(stray.c_str()) != 0 && errno != ENOENT && removed) {
      removed = SystemFailure("Cannot delete", stray, errno);
    }
  }
  ::closedir(listing);
  return removed;
}

// The kernel checks for `to` and renames in one step, so no file made in between can be
// overwritten. An existing `to` fails with EEXIST, which is kPermanent.
Status MoveNoReplace(const std::string& from, const std::string& to) {
  NoteChange();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return SystemFailure("Cannot move " + from + " to", to, errno);
  }
  return {};
}

Status Remove(const std::string& path) {
  NoteChange();
  if (::unlink(path.c_str()) != 0) return SystemFailure("Cannot delete", path, errno);
  return {};
}

Status Empty(const std::string& path) {
  NoteChange();
  // Cut by a descriptor closed at once, not by truncate(2): ext4 flushes a
  // file cut to nothing at the first close after the cut, which would
  // otherwise be that of the next append's write, a disk write each time.
  struct stat st;
  // Without O_CREAT a missing file is a kNotFound failure and is not made.
  Result<int> opened = OpenRegular(path, O_WRONLY | O_TRUNC, 0, st);
  if (!opened) return opened.failure();
  if (::close(opened.value()) != 0) return SystemFailure("Cannot empty", path, errno);
  return {};
}

std::uint64_t ChangesBegun() { return changes_begun.load(std::memory_order_relaxed); }

// Adds a slash only where one is needed: "a" and "b" give "a/b", "/" and "b" give "/b", and an
// empty folder gives just "b".
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace qb::files
