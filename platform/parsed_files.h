// Parsed forms of text files (list indexes, the process log's identifiers)
// kept between lookups, so that a lookup in an unchanged file costs the
// same whatever the file's size.  A parsed form need not keep the text it
// was made from: what is kept of a file besides it is its stamp, a digest
// of its bytes and whether it ends with a line end.
//
// A kept form is used only while the file is unchanged: every Get looks
// at the file's device, inode, size, and modification and change times
// (in nanoseconds), and reads and parses the file afresh when any of them
// differs.  A file read soon after its last change (50 ms; two seconds on
// a file system that keeps whole seconds) is read again at the next Get,
// and parsed again only when its bytes differ (by a 128-bit digest of
// them): a change in the same clock tick as the read can leave every stamp
// as it was (the "racily clean" case).  So a Get answers as reading the
// file would.
//
// Within a Look a file is looked at once: the checks of one
// message see one state of each file, the state at their first Get, at
// one stat per file (a file found missing stays missing).  A change this
// process begins (files::ChangesBegun) ends that: the next Get looks
// again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "platform/clock.h"
#include "platform/result.h"
#include "platform/text_files.h"
#include "platform/unique_fd.h"

namespace qb::files {

/// The stamp of the file at `path` now (following symbolic links).
Result<FileStamp> StampOf(const std::string& path);

/// The local calendar date of the file's last modification.
Result<Date> ModificationDate(const std::string& path);

/// A file's content with the stamp it had while it was read.
struct StampedText {
  std::string text;
  FileStamp stamp;
  /// True when the file did not change while it was read and its last
  /// change is old enough that any later change shows in its stamp.
  bool settled = false;
  /// The file as it was read, still open for reading: a parsed form that
  /// keeps it reads that version again (see NumberedLines).
  UniqueFd file;
};

/// A digest of a file's bytes: two independent 64-bit hashes.
struct TextDigest {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const TextDigest&) const = default;
};
TextDigest DigestOf(std::string_view text);

/// Whether a file with this stamp, looked at `now_ns` (nanoseconds since
/// the epoch, real time), changed long enough ago that any later change
/// will show in its stamp.
bool IsSettled(const FileStamp& stamp, std::int64_t now_ns);

/// Reads the whole file and its stamp.
Result<StampedText> ReadStamped(const std::string& path);

}  // namespace qb::files

namespace qb {

/// The kept parsed forms, one per file path.  Owned by the session's
/// Context; used from one thread.
class ParsedFiles {
 public:
  /// The parsed form of the file at `path`: the kept one while the file is
  /// unchanged, else `parse(files::StampedText)` of its current content
  /// (then kept).  A file that cannot be read is a failure (kNotFound when
  /// it is missing), and nothing is kept for it.
  template <typename Parsed, typename Parse>
  Result<std::shared_ptr<const Parsed>> Get(const std::string& path, Parse&& parse) {
    auto kept = Kept(path, typeid(Parsed));
    if (!kept) return kept.failure();
    if (kept.value() && kept.value()->settled) return std::static_pointer_cast<const Parsed>(kept.value()->parsed);
    auto read = files::ReadStamped(path);
    if (!read) {
      entries_.erase(path);
      return read.failure();
    }
    const files::FileStamp stamp = read.value().stamp;
    const bool settled = read.value().settled;
    // Only an entry that is not settled is ever compared with a read.
    const std::optional<files::TextDigest> digest =
        kept.value() || !settled ? std::optional(files::DigestOf(read.value().text)) : std::nullopt;
    if (Entry* same = kept.value(); same && same->stamp == stamp && same->digest == digest) {
      same->settled = settled;
      return std::static_pointer_cast<const Parsed>(same->parsed);
    }
    const bool ends_lines = read.value().text.empty() || read.value().text.back() == '\n';
    std::shared_ptr<Parsed> parsed =
        std::const_pointer_cast<Parsed>(std::shared_ptr<const Parsed>(parse(std::move(read.value()))));
    Entry& entry = entries_[path] = Entry{typeid(Parsed), stamp, settled, parsed, digest, ends_lines};
    Looked(entry);
    return std::shared_ptr<const Parsed>(parsed);
  }

  /// Tells what this program appended to the file at `path` while it held
  /// the file's lock: `written` as it went to the file (a line end the
  /// append put first included), with the stamps `appended` saw.  A kept
  /// form of the version before the append takes the lines in place
  /// (`extend(Parsed&, written)`) and is kept with the stamp after it, so
  /// the next Get reads nothing.
  /// A kept form of any other version is dropped: another program changed
  /// the file in between.  (A program that writes without the lock, in the
  /// same clock tick as the append and leaving the size as it was, would
  /// go unseen until the file changes again; editors that save by renaming
  /// or that change the size are always seen.)
  template <typename Parsed, typename Extend>
  void Appended(const std::string& path, const files::Appended& appended, std::string_view written,
                Extend&& extend) {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return;
    Entry& entry = it->second;
    if (entry.type != typeid(Parsed) || entry.stamp != appended.before) {
      entries_.erase(it);
      return;
    }
    extend(*std::static_pointer_cast<Parsed>(entry.parsed), written);
    entry.stamp = appended.after;
    entry.settled = true;
    entry.digest.reset();
    if (!written.empty()) entry.ends_lines = written.back() == '\n';
    Looked(entry);
  }

  /// Appends `text` to the file at `path` (files::AppendStamped) and tells
  /// the kept form, as Appended does.  The caller holds the file's lock.
  /// While the file is as kept, whether it ends with a line end is known
  /// and its last byte is not read again.
  template <typename Parsed, typename Extend>
  Status Append(const std::string& path, std::string_view text, files::IfMissing if_missing,
                Extend&& extend) {
    auto appended = files::AppendStamped(path, text, if_missing, EndsLines(path));
    if (!appended) return appended.failure();
    std::string written = appended.value().line_end_added ? std::string(files::kCrLf) : std::string();
    written += text;
    Appended<Parsed>(path, appended.value(), written, std::forward<Extend>(extend));
    return {};
  }

  /// Forgets every kept form.
  void Clear() {
    entries_.clear();
    missing_.clear();
  }

  /// While it lives, a Get of a file already looked at since it began, with
  /// no change begun by this process since, answers from the kept form
  /// without looking at the file again.  A Look begun inside another ends
  /// the outer one's answers from then on: its own start is a new look.
  class [[nodiscard]] Look {
   public:
    explicit Look(ParsedFiles& files) : files_(files) {
      ++files_.look_;
      ++files_.looks_open_;
    }
    ~Look() {
      --files_.looks_open_;
      ++files_.look_;
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    /// Begins a new look: every file is looked at once more.
    void Again() { ++files_.look_; }

   private:
    ParsedFiles& files_;
  };

 private:
  struct Entry {
    std::type_index type = typeid(void);
    files::FileStamp stamp;
    bool settled = false;
    // Handed out as const; only Appended changes it.
    std::shared_ptr<void> parsed;
    // Of the bytes read while not settled; none once an append extended
    // the kept form, which is then settled.
    std::optional<files::TextDigest> digest;
    // The kept version is empty or ends with a line end.
    bool ends_lines = false;
    // The look in which the stamp was last compared with the file's, and
    // files::ChangesBegun() then.
    std::uint64_t look = 0;
    std::uint64_t changes = 0;
  };

  // Marks `entry` as matching the file now, for the look under way.
  void Looked(Entry& entry) const {
    entry.look = look_;
    entry.changes = files::ChangesBegun();
  }

  // The kept entry of this type whose stamp is the file's now, or null; a
  // failure when the file cannot be looked at.
  Result<Entry*> Kept(const std::string& path, std::type_index type);

  // The stamp of the kept version of the file at `path` when that version
  // is settled (its bytes are the file's) and ends with a line end.
  std::optional<files::FileStamp> EndsLines(const std::string& path) const;

  std::map<std::string, Entry> entries_;
  // Files found missing, and in which look: within it a missing file is
  // not looked for again.
  struct Missing {
    Failure failure;
    std::uint64_t look = 0;
    std::uint64_t changes = 0;
  };
  std::map<std::string, Missing> missing_;
  std::uint64_t look_ = 1;  // entries start at 0: never the look under way
  int looks_open_ = 0;
};

}  // namespace qb
