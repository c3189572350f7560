#include "screening/aside_record.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "mail/challenge_record.h"
#include "platform/hashed_postings.h"
#include "platform/numbered_lines.h"
#include "platform/parsed_files.h"
#include "platform/text.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// A field stays within its line and its column whatever the mail held.
std::string Field(std::string_view text) {
  std::string field(text);
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return field;
}

// The field as a lookup key: the text itself when it needs no change, else
// its changed copy in `spare`.
std::string_view FieldKey(std::string_view text, std::string& spare) {
  if (text.find_first_of("\t\r\n") == std::string_view::npos) return text;
  spare = Field(text);
  return spare;
}

// The key of a message by its Message-ID and sender; empty without a
// Message-ID.
std::string MessageKey(std::string_view sender, std::string_view message_id) {
  if (message_id.empty()) return {};
  return LowerCase(Field(sender)) + '\t' + Field(message_id);
}

// What a line of the record holds; nothing (no identifier, no key) when a
// hand edit left no record there.
struct AsideLine {
  std::string_view identifier;
  std::string key;
};

AsideLine ParseLine(std::string_view line) {
  // time, how, identifier, sender, Message-ID
  std::string_view fields[4];
  std::size_t count = 0;
  std::string_view rest = line;
  while (count < 4) {
    const auto tab = rest.find('\t');
    if (tab == std::string_view::npos) return {};
    fields[count++] = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
  }
  return AsideLine{fields[2], MessageKey(fields[3], rest)};
}

// The record's lines filed by identifier and by key, each read back to
// confirm a hit.  Only a few numbers a line are kept: a run puts aside a
// message after another, and the index grows with each.
class AsideIndex {
 public:
  AsideIndex(std::string path, files::StampedText read) : lines_(std::move(path), std::move(read.file)) {
    lines_.Add(read.text, [this](std::uint32_t number, std::string_view line) { File(number, line, false); });
    postings_.Seal();
  }
  AsideIndex(const AsideIndex&) = delete;
  AsideIndex& operator=(const AsideIndex&) = delete;

  void Extend(std::string_view written) {
    lines_.Add(written, [this](std::uint32_t number, std::string_view line) { File(number, line, true); });
  }

  Result<bool> Holds(const AsideNote& message) const {
    std::string spare;
    if (!message.identifier.empty()) {
      const std::string_view identifier = FieldKey(message.identifier, spare);
      auto found = lines_.AnyLine(postings_, identifier, [&](std::string_view line) {
        return ParseLine(line).identifier == identifier;
      });
      if (!found || found.value()) return found;
    }
    const std::string key = MessageKey(message.sender, message.message_id);
    if (key.empty()) return false;
    return lines_.AnyLine(postings_, key, [&](std::string_view line) { return ParseLine(line).key == key; });
  }

 private:
  // Files line `number` by identifier and by key; `late`: after the
  // postings were sealed.
  void File(std::uint32_t number, std::string_view text, bool late) {
    const AsideLine line = ParseLine(text);
    for (const std::string_view key : {std::string_view(line.identifier), std::string_view(line.key)}) {
      if (key.empty()) continue;
      if (late) {
        postings_.AddLate(key, number);
      } else {
        postings_.Add(key, number);
      }
    }
  }

  NumberedLines lines_;
  HashedPostings postings_;          // line numbers, by identifier and by key
};

std::string RecordPath(const Context& ctx) {
  const std::string& folder = ctx.Settings.user_files_folder;
  return IsUnset(folder) ? std::string() : files::JoinPath(folder, kAsideLogName);
}

}  // namespace

Status NotePutAside(Context& ctx, PutAside how, const AsideNote& message) {
  const std::string path = RecordPath(ctx);
  if (path.empty()) return {};
  std::string line = FormatRecordTime(ctx.services.clock.Now());
  line += how == PutAside::kHeld ? "\theld\t" : "\tdeleted\t";
  line += Field(message.identifier) + '\t' + Field(message.sender) + '\t' + Field(message.message_id);
  line += files::kCrLf;
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  return ctx.FileIndexes.Append<AsideIndex>(path, line, files::IfMissing::kCreate,
                                            [](AsideIndex& index, std::string_view text) { index.Extend(text); });
}

Result<bool> WasPutAside(Context& ctx, const AsideNote& message) {
  const std::string path = RecordPath(ctx);
  if (path.empty()) return false;
  // One look at the record per message: the kept index's stamp check also
  // finds a missing record.
  auto index = ctx.FileIndexes.Get<AsideIndex>(path, [&](files::StampedText read) {
    return std::make_shared<const AsideIndex>(path, std::move(read));
  });
  if (!index && index.kind() == FailureKind::kNotFound) return false;
  if (!index) return index.failure();
  return index.value()->Holds(message);
}

}  // namespace qb
