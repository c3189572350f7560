#include "screening/aside_record.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "mail/challenge_record.h"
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

// Hashed as text, so that a view finds a string without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The key of a message by its Message-ID and sender; empty without a
// Message-ID.
std::string MessageKey(std::string_view sender, std::string_view message_id) {
  if (message_id.empty()) return {};
  return LowerCase(Field(sender)) + '\t' + Field(message_id);
}

class AsideIndex {
 public:
  explicit AsideIndex(std::string text) : text_(std::move(text)) { Take(0); }
  AsideIndex(const AsideIndex&) = delete;
  AsideIndex& operator=(const AsideIndex&) = delete;

  const std::string& Text() const { return text_; }
  void Extend(std::string_view written) {
    const std::size_t from = text_.size();
    text_ += written;
    Take(from);
  }

  bool Holds(const AsideNote& message) const {
    std::string spare;
    if (!message.identifier.empty() && identifiers_.contains(FieldKey(message.identifier, spare))) return true;
    const std::string key = MessageKey(message.sender, message.message_id);
    return !key.empty() && keys_.contains(key);
  }

 private:
  void Take(std::size_t from) {
    for (const std::string& line : files::SplitLines(std::string_view(text_).substr(from))) {
      // time, how, identifier, sender, Message-ID
      std::vector<std::string_view> fields;
      std::string_view rest = line;
      while (fields.size() < 4) {
        const auto tab = rest.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(rest.substr(0, tab));
        rest.remove_prefix(tab + 1);
      }
      if (fields.size() < 4) continue;  // a hand edit left no record here
      if (!fields[2].empty()) identifiers_.emplace(fields[2]);
      if (std::string key = MessageKey(fields[3], rest); !key.empty()) keys_.insert(std::move(key));
    }
  }

  std::string text_;
  TextSet identifiers_;
  TextSet keys_;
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
  auto index = ctx.FileIndexes.Get<AsideIndex>(
      path, [](std::string text) { return std::make_shared<const AsideIndex>(std::move(text)); });
  if (!index && index.kind() == FailureKind::kNotFound) return false;
  if (!index) return index.failure();
  return index.value()->Holds(message);
}

}  // namespace qb
