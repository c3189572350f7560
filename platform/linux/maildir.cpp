#include "platform/linux/maildir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

#include "platform/linux/bounded_read.h"
#include "platform/parsed_files.h"
#include "platform/system_failure.h"
#include "platform/text_files.h"

namespace qb::maildir {
namespace {

constexpr std::string_view kInfoSeparator = ":2,";
// Bounds the suffixes tried when a name is taken in the target folder.
constexpr int kMaxRenameTries = 100;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Appends the entries of one subfolder; a missing subfolder lists nothing.
template <typename Add>
Status ListSub(const std::string& folder, const char* sub, Add&& add) {
  const std::string path = files::JoinPath(folder, sub);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    if (errno == ENOENT) return {};
    return SystemFailure("Cannot list " + path, errno);
  }
  errno = 0;
  while (const dirent* d = ::readdir(dir.get())) {
    if (d->d_name[0] == '.' || d->d_type == DT_DIR) continue;
    // Links, FIFOs and the like are listed: reading them fails with the
    // reason, so the screening logs it and moves them out of the Inbox.
    add(std::string_view(d->d_name), d->d_type == DT_REG);
  }
  if (errno != 0) return SystemFailure("Cannot list " + path, errno);
  return {};
}

// rename() that never replaces; link()+unlink() where the file system
// cannot refuse a replacing rename.
int MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Moves `from`, the file of `e`, into the folder `sub_target` under its
// own name, or with ".1", ".2", ... after its unique name when that is
// taken.  0, or the errno of the failure; `to` is where it went.
int MoveWithFreeName(const std::string& from, const std::string& sub_target, const Entry& e,
                     std::string& to) {
  int error = EEXIST;
  for (int n = 0; n < kMaxRenameTries && error == EEXIST; ++n) {
    std::string name = e.file_name();
    if (n > 0) name.insert(e.unique().size(), "." + std::to_string(n));
    to = files::JoinPath(sub_target, name);
    error = MoveNoReplace(from, to);
  }
  return error;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A unique name as deliveries make them: seconds, then
// "M<microseconds>P<process>Q<count>", then the host name with "/" and ":"
// written as "\057" and "\072".
std::string NewUniqueName() {
  static unsigned counter = 0;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  std::string safe_host;
  for (const char* c = host; *c; ++c) {
    if (*c == '/') {
      safe_host += "\\057";
    } else if (*c == ':') {
      safe_host += "\\072";
    } else {
      safe_host += *c;
    }
  }
  return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" + std::to_string(::getpid()) +
         "Q" + std::to_string(++counter) + "." + safe_host;
}

Status CreateFolderIfMissing(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    Failure failure = SystemFailure("Cannot create folder " + path, error);
    // A file where a folder must go stays in the way until the user moves it.
    if (error == ENOTDIR) failure.kind = FailureKind::kPermanent;
    return failure;
  }
  return {};
}

}  // namespace

std::string_view UniqueName(std::string_view file_name) {
  return file_name.substr(0, file_name.find(kInfoSeparator));
}

std::string_view Flags(std::string_view file_name) {
  const auto at = file_name.find(kInfoSeparator);
  if (at == std::string_view::npos) return {};
  return file_name.substr(at + kInfoSeparator.size());
}

std::string IdentifierOf(std::string_view unique_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id(unique_name.size() * 2, '\0');
  for (std::size_t i = 0; i < unique_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(unique_name[i]);
    id[2 * i] = kHex[c >> 4];
    id[2 * i + 1] = kHex[c & 0x0F];
  }
  return id;
}

namespace {

// Unread: in new/, or in cur/ without the S (seen) flag.
bool IsUnread(bool in_new, std::string_view file_name) {
  return in_new || Flags(file_name).find('S') == std::string_view::npos;
}

}  // namespace

bool Entry::unread() const { return IsUnread(sub_ == "new", file_name_); }

std::string Folder::PathOf(const Entry& entry) const {
  return files::JoinPath(files::JoinPath(path_, entry.sub()), entry.file_name());
}

Result<std::string> Folder::Read(const Entry& entry, std::size_t max) const {
  OpenSubfolder& sub = open_[entry.sub() == "cur" ? 1 : 0];
  const bool opened_before = sub.fd.valid();
  if (!opened_before) {
    sub.path = files::JoinPath(path_, entry.sub());
    sub.fd.reset(::open(sub.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Read by its whole path, the file's failure is told as usual.
    if (!sub.fd.valid()) return ReadFilePrefix(PathOf(entry), max, SymbolicLinks::kRefuse);
  }
  auto read = ReadFilePrefixAt(sub.fd.get(), sub.path, entry.file_name(), max, SymbolicLinks::kRefuse,
                               entry.regular ? Listed::kRegular : Listed::kUnknown);
  if (!read.ok() && read.kind() == FailureKind::kNotFound && opened_before) {
    // The subfolder may have been replaced since it was opened.
    sub.fd.reset();
    return Read(entry, max);
  }
  return read;
}

Status Folder::Check() const {
  for (const char* sub : {"cur", "new", "tmp"}) {
    if (!files::IsFolder(files::JoinPath(path_, sub))) {
      return Fail(FailureKind::kNotFound, path_ + " is not a Maildir (it has no " + sub + "/ folder)");
    }
  }
  return {};
}

void Folder::Forget(const Folder& target) const {
  kept_.reset();
  target.kept_.reset();
}

bool Listing::Names::unread(const Place& place) const {
  return IsUnread(place.in_new, file_name(place));
}

Entry Listing::operator[](std::size_t i) const {
  const Names::Place& s = place(i);
  Entry entry(std::string(names_->file_name(s)), s.in_new ? "new" : "cur");
  entry.other_copies = s.other_copies;
  entry.regular = s.regular;
  return entry;
}

std::string_view Listing::unique(std::size_t i) const { return names_->unique(place(i)); }

Result<std::shared_ptr<const Listing::Names>> Folder::Current() const {
  const std::string cur_path = files::JoinPath(path_, "cur");
  const std::string new_path = files::JoinPath(path_, "new");
  const auto cur = files::StampOf(cur_path);
  const auto fresh = files::StampOf(new_path);
  const bool stamped = cur.ok() && fresh.ok();
  if (stamped && kept_ && kept_->cur == cur.value() && kept_->fresh == fresh.value()) return kept_->names;
  kept_.reset();
  auto made = std::make_shared<Listing::Names>();
  bool too_long = false;
  for (const char* sub : {"cur", "new"}) {
    const bool in_new = sub[1] == 'e';
    Status listed = ListSub(path_, sub, [&made, &too_long, in_new](std::string_view name, bool regular) {
      // Names are at most 255 bytes (NAME_MAX); their offsets are 32 bits.
      if (too_long || made->text.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
        too_long = true;
        return;
      }
      made->places.push_back({static_cast<std::uint32_t>(made->text.size()),
                              static_cast<std::uint8_t>(name.size()),
                              static_cast<std::uint8_t>(UniqueName(name).size()), in_new, false, regular});
      made->text += name;
    });
    if (!listed.ok()) return listed.failure();
  }
  if (too_long) return Fail(FailureKind::kPermanent, "Too many messages in " + path_ + " to list them");
  std::vector<Listing::Names::Place>& places = made->places;
  const auto unique_of = [&made](const Listing::Names::Place& s) { return made->unique(s); };
  // Stable: for one unique name the cur/ copy, listed first, stays first.
  std::stable_sort(places.begin(), places.end(),
                   [&](const auto& a, const auto& b) { return unique_of(a) < unique_of(b); });
  for (std::size_t i = 1; i < places.size(); ++i) {
    if (unique_of(places[i]) == unique_of(places[i - 1]))
      places[i - 1].other_copies = places[i].other_copies = true;
  }
  places.erase(std::unique(places.begin(), places.end(),
                          [&](const auto& a, const auto& b) { return unique_of(a) == unique_of(b); }),
              places.end());
  places.shrink_to_fit();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  if (stamped && files::IsSettled(cur.value(), now) && files::IsSettled(fresh.value(), now)) {
    // Kept only when nothing changed while it was made.
    const auto cur_after = files::StampOf(cur_path);
    const auto fresh_after = files::StampOf(new_path);
    if (cur_after.ok() && fresh_after.ok() && cur_after.value() == cur.value() &&
        fresh_after.value() == fresh.value()) {
      kept_ = KeptListing{cur.value(), fresh.value(), made};
    }
  }
  return std::shared_ptr<const Listing::Names>(std::move(made));
}

Result<Listing> Folder::List(Which which) const {
  auto current = Current();
  if (!current.ok()) return current.failure();
  Listing listing;
  listing.names_ = std::move(current.value());
  if (which == Which::kUnread) {
    auto picked = std::make_shared<std::vector<std::uint32_t>>();
    const auto& places = listing.names_->places;
    for (std::uint32_t i = 0; i < places.size(); ++i) {
      if (listing.names_->unread(places[i])) picked->push_back(i);
    }
    // A listing of every message unread (a first run) needs no picks.
    if (picked->size() != places.size()) listing.picked_ = std::move(picked);
  }
  return listing;
}

Status Folder::Survey() const { return Current().status(); }

Result<std::vector<Entry>> Folder::Find(std::string_view unique) const {
  std::vector<Entry> found;
  for (const char* sub : {"cur", "new"}) {
    Status listed = ListSub(path_, sub, [&](std::string_view name, bool regular) {
      if (UniqueName(name) != unique) return;
      found.emplace_back(std::string(name), sub);
      found.back().regular = regular;
    });
    if (!listed.ok()) return listed.failure();
  }
  for (Entry& e : found) e.other_copies = found.size() > 1;
  return found;
}

Status Folder::CreateIfMissing() const {
  if (Check().ok()) return {};
  if (Status s = CreateFolderIfMissing(path_); !s.ok()) return s;
  for (const char* sub : {"cur", "new", "tmp"}) {
    if (Status s = CreateFolderIfMissing(files::JoinPath(path_, sub)); !s.ok()) return s;
  }
  const std::string marker = files::JoinPath(path_, "maildirfolder");
  if (!files::Exists(marker)) {
    if (Status s = files::Append(marker, "", files::IfMissing::kCreate); !s.ok()) return s;
  }
  return {};
}

Result<Entry> Folder::Add(std::string_view message, std::string_view flags) const {
  if (Status s = CreateIfMissing(); !s.ok()) return s.failure();
  const std::string unique = NewUniqueName();
  const Entry e(unique + std::string(kInfoSeparator) + std::string(flags), "cur");
  const std::string written = files::JoinPath(files::JoinPath(path_, "tmp"), unique);
  if (Status s = files::ReplaceAtomically(written, message); !s.ok()) return s.failure();
  if (Status s = files::MoveNoReplace(written, PathOf(e)); !s.ok()) {
    ::unlink(written.c_str());
    return s.failure();
  }
  return e;
}

Status Folder::MoveTo(const Entry& entry, const Folder& target) const {
  Forget(target);
  if (!entry.other_copies) {
    // The common case needs no scan: a run deletes thousands of messages
    // from a folder of thousands.
    std::string to;
    const std::string sub_target = files::JoinPath(target.path(), entry.sub());
    int error = MoveWithFreeName(PathOf(entry), sub_target, entry, to);
    if ((error == ENOENT || error == ENOTDIR) && !files::IsFolder(sub_target)) {
      // The target is made by the first message that goes there, so a
      // move into an existing folder costs the rename alone.
      if (Status s = target.CreateIfMissing(); !s.ok()) return s;
      error = MoveWithFreeName(PathOf(entry), sub_target, entry, to);
    }
    if (error == 0) return {};
    if (error != ENOENT) return SystemFailure("Cannot move " + PathOf(entry) + " to " + target.path(), error);
  }
  return MoveTo(entry.unique(), target);
}

Status Folder::MoveTo(std::string_view unique, const Folder& target) const {
  Forget(target);
  if (Status s = target.CreateIfMissing(); !s.ok()) return s;
  // A file can move between the scan and the rename (an MUA marking it
  // read); look again a few times before giving up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto copies = Find(unique);
    if (!copies.ok()) return copies.status();
    if (copies.value().empty()) {
      return Fail(FailureKind::kNotFound, "The message " + std::string(unique) + " is no longer in " + path_);
    }
    bool vanished = false;
    std::string moved_path;
    for (const Entry& e : copies.value()) {
      const std::string from = PathOf(e);
      if (!moved_path.empty() && SameFile(from, moved_path)) {
        ::unlink(from.c_str());
        continue;
      }
      const std::string sub_target = files::JoinPath(target.path(), e.sub());
      std::string to;
      const int error = MoveWithFreeName(from, sub_target, e, to);
      if (error == ENOENT && files::IsFolder(sub_target)) {
        // This copy moved away meanwhile: look again, unless a copy of the
        // message already reached the target.
        vanished = moved_path.empty();
        if (vanished) break;
        continue;
      }
      if (error != 0) return SystemFailure("Cannot move " + from + " to " + sub_target, error);
      if (moved_path.empty()) moved_path = to;
    }
    if (!vanished) return {};
  }
  return Fail(FailureKind::kTemporary, "The message " + std::string(unique) + " kept moving in " + path_);
}

Status Folder::MoveUnreadTo(const Entry& entry, const Folder& target) const {
  Forget(target);
  Entry e = entry;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      auto copies = Find(entry.unique());
      if (!copies.ok()) return copies.status();
      if (copies.value().empty()) {
        return Fail(FailureKind::kNotFound,
                    "The message " + std::string(entry.unique()) + " is no longer in " + path_);
      }
      e = copies.value().front();
    }
    Entry unread = e;
    if (e.sub() == "cur") {
      std::string flags(Flags(e.file_name()));
      std::erase(flags, 'S');
      unread = Entry(std::string(e.unique()) + std::string(kInfoSeparator) + flags, e.sub());
    }
    std::string to;
    const int error = MoveWithFreeName(PathOf(e), files::JoinPath(target.path(), unread.sub()), unread, to);
    if (error == 0) return {};
    if (error != ENOENT) return SystemFailure("Cannot move " + PathOf(e) + " to " + target.path(), error);
  }
  return Fail(FailureKind::kTemporary,
              "The message " + std::string(entry.unique()) + " kept moving in " + path_);
}

}  // namespace qb::maildir
