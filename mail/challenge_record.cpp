#include "mail/challenge_record.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "platform/hashed_postings.h"
#include "platform/numbered_lines.h"
#include "platform/parsed_files.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

struct SentLine {
  std::string_view address;
  std::optional<LocalTime> time;
  std::string_view message_id;
};

// "address", or "address TAB time TAB identifier"; whatever else a hand
// edit left after the address is no time and no identifier.
SentLine ParseLine(std::string_view line) {
  SentLine parsed;
  const auto tab = line.find('\t');
  parsed.address = line.substr(0, tab);
  if (tab == std::string_view::npos) return parsed;
  const std::string_view rest = line.substr(tab + 1);
  const auto second = rest.find('\t');
  if (second == std::string_view::npos) return parsed;
  parsed.time = ParseRecordTime(rest.substr(0, second));
  parsed.message_id = rest.substr(second + 1);
  return parsed;
}

// What the questions about the send log need: its lines filed by
// Message-ID and by address, each read back to confirm a hit, and the
// times of the challenges.  Only a few numbers a line are kept: a run adds
// a line a challenge.
class SendLogIndex {
 public:
  SendLogIndex(std::string path, files::StampedText read) : lines_(std::move(path), std::move(read.file)) {
    lines_.Add(read.text, [this](std::uint32_t number, std::string_view line) { File(number, line, false); });
    ids_.Seal();
    addresses_.Seal();
  }
  SendLogIndex(const SendLogIndex&) = delete;
  SendLogIndex& operator=(const SendLogIndex&) = delete;

  /// Takes lines this program appended.
  void Extend(std::string_view written) {
    lines_.Add(written, [this](std::uint32_t number, std::string_view line) { File(number, line, true); });
  }

  Result<bool> HasMessage(std::string_view id) const {
    if (id.empty()) return false;
    return lines_.AnyLine(ids_, id, [&](std::string_view line) { return ParseLine(line).message_id == id; });
  }
  Result<std::optional<LocalTime>> Last(std::string_view address) const {
    const std::string lower = LowerCase(address);
    std::optional<LocalTime> last;
    auto read = lines_.AnyLine(addresses_, lower, [&](std::string_view line) {
      const SentLine sent = ParseLine(line);
      if (sent.time && LowerCase(sent.address) == lower) last = std::max(last.value_or(*sent.time), *sent.time);
      return false;
    });
    if (!read) return read.failure();
    return last;
  }
  std::size_t Since(LocalTime since) const {
    return static_cast<std::size_t>(times_.end() - std::lower_bound(times_.begin(), times_.end(), since));
  }

 private:
  // Files line `number`; `late`: after the postings were sealed.
  void File(std::uint32_t number, std::string_view line, bool late) {
    if (line.empty()) return;
    const SentLine sent = ParseLine(line);
    const auto file = [&](HashedPostings& postings, std::string_view text) {
      if (late) {
        postings.AddLate(text, number);
      } else {
        postings.Add(text, number);
      }
    };
    if (!sent.message_id.empty()) file(ids_, sent.message_id);
    if (!sent.time) return;
    file(addresses_, LowerCase(sent.address));
    times_.insert(std::upper_bound(times_.begin(), times_.end(), *sent.time), *sent.time);
  }

  NumberedLines lines_;
  HashedPostings ids_;               // line numbers, by Message-ID
  HashedPostings addresses_;         // line numbers of lines with a time, by address in lower case
  std::vector<LocalTime> times_;     // in order
};

std::string InUserFiles(const Context& ctx, std::string_view name) {
  const std::string& folder = ctx.Settings.user_files_folder;
  return IsUnset(folder) ? std::string() : files::JoinPath(folder, name);
}

// The send log's index; null when there is no send log (yet).  One look at
// the file: the kept index's stamp check also finds a missing log.
Result<std::shared_ptr<const SendLogIndex>> Index(Context& ctx) {
  const std::string path = InUserFiles(ctx, kSendLogName);
  if (path.empty()) return std::shared_ptr<const SendLogIndex>();
  auto index = ctx.FileIndexes.Get<SendLogIndex>(path, [&](files::StampedText read) {
    return std::make_shared<const SendLogIndex>(path, std::move(read));
  });
  if (!index && index.kind() == FailureKind::kNotFound) return std::shared_ptr<const SendLogIndex>();
  return index;
}

// Appends one challenge's line to the send log, keeping the index.  The
// caller holds the files lock.
Status AppendToSendLog(Context& ctx, std::string_view line) {
  return ctx.FileIndexes.Append<SendLogIndex>(
      InUserFiles(ctx, kSendLogName), line, files::IfMissing::kCreate,
      [](SendLogIndex& index, std::string_view text) { index.Extend(text); });
}

// The note as this program last wrote it, taken from ctx.SendingNote, when
// the file still has the stamp that write left; nothing otherwise (another
// program's note, one a crash left, a missing one).
std::optional<KnownSendingNote> NoteAsLeft(Context& ctx, const std::string& note) {
  std::optional<KnownSendingNote> known = std::exchange(ctx.SendingNote, std::nullopt);
  if (!known || known->path != note) return std::nullopt;
  auto stamp = files::StampOf(note);
  if (!stamp || stamp.value() != known->stamp) return std::nullopt;
  return known;
}

// Moves the note's lines into the send log, those the log does not have
// already; the note keeps them.  Whether the note holds any line.  The
// caller holds the files lock.
Result<bool> MoveNoteToSendLog(Context& ctx) {
  const std::string note = InUserFiles(ctx, kSendingNoteName);
  if (note.empty()) return false;
  // The note as this program last wrote it is known without a read: its
  // last line is the one to move, the others are in the log.  Any other
  // (another program's, or one a crash left) is read.
  std::optional<KnownSendingNote> known = NoteAsLeft(ctx, note);
  if (known && known->settled) {
    ctx.SendingNote = std::move(known);
    return true;
  }
  Result<std::string> text = known ? Result<std::string>(known->line) : files::ReadAll(note);
  if (!text && text.kind() == FailureKind::kNotFound) return false;
  if (!text) return text.failure();
  auto index = Index(ctx);
  if (!index) return index.failure();
  std::string missing;
  bool holds_lines = false;
  for (const std::string& line : files::SplitLines(text.value())) {
    if (line.empty()) continue;
    holds_lines = true;
    const SentLine sent = ParseLine(line);
    // This program writes whole lines of the send log's form; anything
    // else in the note (a hand edit, a file cut short by a crash of the
    // machine) is no challenge it sent.
    if (!sent.time || sent.message_id.empty()) continue;
    Result<bool> sent_before = index.value() ? index.value()->HasMessage(sent.message_id) : false;
    if (!sent_before) return sent_before.failure();
    if (sent_before.value()) continue;
    missing += line;
    missing += files::kCrLf;
  }
  if (!missing.empty()) {
    if (Status appended = AppendToSendLog(ctx, missing); !appended) return appended.failure();
  }
  if (known) {
    known->settled = true;
    ctx.SendingNote = std::move(known);
  }
  return holds_lines;
}

}  // namespace

std::string FormatRecordTime(LocalTime time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<LocalTime> ParseRecordTime(std::string_view text) {
  int year = 0;
  unsigned month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  char end = 0;
  const std::string copy(text);
  if (copy.size() != 19 || std::sscanf(copy.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &year, &month, &day, &hour,
                                       &minute, &second, &end) != 6) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  return LocalTime{std::chrono::local_days{date}.time_since_epoch()} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

Result<bool> ChallengedBefore(Context& ctx, std::string_view message_id) {
  auto index = Index(ctx);
  if (!index) return index.failure();
  if (!index.value()) return false;
  return index.value()->HasMessage(message_id);
}

Result<std::optional<LocalTime>> LastChallengeTo(Context& ctx, std::string_view address) {
  auto index = Index(ctx);
  if (!index) return index.failure();
  if (!index.value()) return std::optional<LocalTime>();
  return index.value()->Last(address);
}

Result<std::size_t> ChallengesSince(Context& ctx, LocalTime since) {
  auto index = Index(ctx);
  if (!index) return index.failure();
  return index.value() ? index.value()->Since(since) : std::size_t{0};
}

Status NoteChallengeBegun(Context& ctx, std::string_view address, std::string_view message_id) {
  const std::string note = InUserFiles(ctx, kSendingNoteName);
  if (note.empty()) return {};
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  // The line stays one line whatever the address holds; the server is
  // never handed such an address anyway.
  std::string line(address);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  line += '\t';
  line += FormatRecordTime(ctx.services.clock.Now());
  line += '\t';
  line += message_id;
  line += files::kCrLf;
  // Written to as this program left it (every line in the log) or empty,
  // the note is not read; any other is settled and emptied first.
  const std::optional<KnownSendingNote> known = std::exchange(ctx.SendingNote, std::nullopt);
  auto appended = known && known->path == note && known->settled
                      ? files::AppendIfUnchanged(note, line, known->stamp, true)
                      : files::AppendIfEmpty(note, line);
  if (!appended) return appended.failure();
  if (!appended.value()) {
    Result<bool> held = MoveNoteToSendLog(ctx);
    if (!held) return held.failure();
    if (held.value()) {
      if (Status emptied = files::Empty(note); !emptied) return emptied;
    }
    appended = files::AppendIfEmpty(note, line);
    if (!appended) return appended.failure();
    if (!appended.value()) {
      return Fail("The note of a challenge being sent, " + note + ", could not be emptied.");
    }
  }
  ctx.SendingNote = KnownSendingNote{note, appended.value()->after, line, false};
  return {};
}

Status RecordChallengeSent(Context& ctx) {
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  Result<bool> held = MoveNoteToSendLog(ctx);
  if (!held) return held.failure();
  // A note grown large is emptied now, its lines all in the log.
  if (ctx.SendingNote && static_cast<std::size_t>(ctx.SendingNote->stamp.size) >= kSendingNoteLimit) {
    const std::string note = std::exchange(ctx.SendingNote, std::nullopt)->path;
    files::Empty(note).Ignore();  // a note that stays is settled at the next look
  }
  return {};
}

void ForgetChallengeBegun(Context& ctx) {
  const std::string note = InUserFiles(ctx, kSendingNoteName);
  if (note.empty()) return;
  auto lock = LockUserFiles(ctx);
  if (!lock) return;
  // As this program left it, the note's other lines are in the log: it is
  // emptied.  Any other note is settled, this challenge's line with it: one
  // challenge less at worst, never one more.
  if (const auto known = NoteAsLeft(ctx, note); known && !known->settled) {
    files::Empty(note).Ignore();  // a note that stays counts as a challenge sent
    return;
  }
  MoveNoteToSendLog(ctx).status().Ignore();  // a note that stays is settled at the next look
}

Status SettleUnfinishedChallenge(Context& ctx) {
  const std::string note = InUserFiles(ctx, kSendingNoteName);
  if (note.empty()) return {};
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  Result<bool> held = MoveNoteToSendLog(ctx);
  if (!held) return held.failure();
  ctx.SendingNote.reset();
  return held.value() ? files::Empty(note) : Status();
}

void EmptySettledChallengeNote(Context& ctx) {
  if (!ctx.SendingNote || !ctx.SendingNote->settled) return;
  const std::string note = ctx.SendingNote->path;
  auto lock = LockUserFiles(ctx);
  if (!lock) {
    ctx.SendingNote.reset();
    return;
  }
  // A note changed meanwhile stays for the next run to settle.
  if (NoteAsLeft(ctx, note)) files::Empty(note).Ignore();
}

}  // namespace qb
