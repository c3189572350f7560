#include "platform/linux/mime_shape.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "platform/linux/content_type.h"
#include "platform/linux/mime_parts.h"
#include "platform/text.h"

namespace qb::mime {
namespace {

// The fields the screening reads, of which the message's own header block
// keeps the first whatever the budgets.  The last four decide whether a
// challenge may go out (the topmost Authentication-Results is the user's
// server's).
constexpr std::array<std::string_view, 18> kReadFields = {
    "from",
    "sender",
    "return-path",
    "reply-to",
    "to",
    "cc",
    "bcc",
    "subject",
    "date",
    "message-id",
    "mime-version",
    "content-type",
    "content-transfer-encoding",
    "content-disposition",
    "auto-submitted",
    "precedence",
    "list-id",
    "authentication-results",
};

bool IsLineWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A line without its line end.
std::string_view Content(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The field name of a header line, in lower case; empty when the line has
// no colon.
std::string FieldName(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return LowerCase(TrimBlanks(line.substr(0, colon), kWhiteSpace));
}

// Whether a header line's field name is `name` (letter case ignored),
// FieldName without the copy: every field of a message is asked.
bool FieldNamed(std::string_view line, std::string_view name) {
  const auto colon = line.find(':');
  return colon != std::string_view::npos &&
         EqualsIgnoringCase(TrimBlanks(line.substr(0, colon), kWhiteSpace), name);
}

// One level of nesting: a multipart (with its boundary lines) or an
// attached message.
struct Frame {
  bool multipart = false;
  bool digest = false;
  std::string open;   // "--" + boundary
  std::string close;  // "--" + boundary + "--"
};

// What a header block declares of its content.
struct Declared {
  bool multipart = false;
  bool digest = false;
  bool message = false;
  std::string boundary;
};

Declared Declare(const std::string& content_type, bool in_digest) {
  Declared d;
  if (content_type.empty()) {
    d.message = in_digest;  // a digest's parts are messages unless they say otherwise
    return d;
  }
  const ContentType type = ReadContentType(content_type);
  if (type.Is("multipart", "*")) {
    d.multipart = true;
    d.digest = type.Is("multipart", "digest");
    if (type.boundary) d.boundary = *type.boundary;
  } else if (type.Is("message", "*")) {
    // Counted as messages whatever GMime makes of them: for the limits,
    // more header lines than GMime reads is the safe side.
    d.message = !type.Is("message", "partial") && !type.Is("message", "external-body");
  }
  return d;
}

class Shaper {
 public:
  Shaper(std::string_view message, const MimeLimits& limits)
      : in_(message.substr(0, limits.max_message_bytes)), limits_(limits) {
    if (message.size() > in_.size()) {
      Note(noted_size_, [&] { return "more than " + std::to_string(limits.max_message_bytes) + " bytes"; });
    }
  }

  ShapedMessage Run() {
    std::size_t pos = 0;
    while (pos < in_.size() && !ended_) {
      if (!in_headers_ && opens_.empty()) {
        // No boundary declared and no header block begun: nothing further
        // can start one, so the rest is content as it stands.
        Keep(pos, in_.size());
        break;
      }
      const auto newline = in_.find('\n', pos);
      const std::size_t next = newline == std::string_view::npos ? in_.size() : newline + 1;
      Line(pos, in_.substr(pos, next - pos));
      pos = next;
    }
    if (!ended_) {
      if (in_headers_) EndBlock(in_.size());
      End(in_.size());
    }
    return std::move(shaped_);
  }

 private:
  // Says once what a limit left out; `what` makes the text.
  template <typename What>
  void Note(bool& noted, What what) {
    if (noted) return;
    noted = true;
    if (!shaped_.shortened.empty()) shaped_.shortened += "; ";
    shaped_.shortened += what();
  }

  // ---- output: a prefix of the message until something must change

  void Keep(std::size_t begin, std::size_t end) {
    if (shaped_.rewritten) shaped_.rewritten->append(in_.substr(begin, end - begin));
  }
  void Rewrite(std::size_t at) {
    if (!shaped_.rewritten) shaped_.rewritten = std::string(in_.substr(0, at));
  }
  void End(std::size_t at) {
    ended_ = true;
    if (!shaped_.rewritten) shaped_.length = at;
  }

  // ---- lines

  void Line(std::size_t at, std::string_view line) {
    if (IsBoundary(at, line)) return;
    if (!in_headers_) {
      Keep(at, at + line.size());
      return;
    }
    if (Content(line).empty()) {
      EndBlock(at);
      if (ended_) return;
      Keep(at, at + line.size());
      if (!in_headers_) return;
      // An attached message: its header block begins on the next line.
      StartBlock(false);
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && field_begin_ != kNone) return;  // folded
    EndField(at);
    if (!ended_) field_begin_ = at;
  }

  // Handles a boundary line of any multipart declared so far.  GMime checks
  // boundaries on header lines too: a part may end before its headers do.
  bool IsBoundary(std::size_t at, std::string_view line) {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-' || (opens_.empty() && closes_.empty())) {
      return false;
    }
    std::string_view text = line;
    while (!text.empty() && IsLineWhitespace(text.back())) text.remove_suffix(1);
    const std::string key(text);
    const bool opens = opens_.count(key) > 0;
    if (!opens && closes_.count(key) == 0) return false;

    if (in_headers_) {
      EndBlock(at);
      if (ended_) return true;
      in_headers_ = false;
    }
    // The innermost level this line belongs to, if the nesting still holds it.
    auto level = std::find_if(frames_.rbegin(), frames_.rend(), [&](const Frame& f) {
      return f.multipart && (opens ? f.open : f.close) == key;
    });
    if (!opens) {
      if (level != frames_.rend()) frames_.erase(std::prev(level.base()), frames_.end());
      Keep(at, at + line.size());
      return true;
    }
    if (level != frames_.rend()) frames_.erase(level.base(), frames_.end());
    if (!CountPart(at)) return true;
    Keep(at, at + line.size());
    StartBlock(false);
    return true;
  }

  // Counts one more part beginning at `at`, at the depth of the nesting
  // now; ends the message there when a limit would be passed.
  bool CountPart(std::size_t at) {
    if (++parts_ > limits_.max_parts) {
      Note(noted_parts_, [&] { return "more than " + std::to_string(limits_.max_parts) + " parts"; });
      End(at);
      return false;
    }
    if (static_cast<int>(frames_.size()) > limits_.max_depth) {
      Note(noted_depth_,
           [&] { return "parts nested deeper than " + std::to_string(limits_.max_depth) + " levels"; });
      End(at);
      return false;
    }
    return true;
  }

  // ---- header blocks and fields

  void StartBlock(bool top) {
    in_headers_ = true;
    top_block_ = top;
    field_begin_ = kNone;
    content_type_.clear();
    kept_read_fields_.clear();
  }

  void EndBlock(std::size_t at) {
    EndField(at);
    if (ended_) return;
    in_headers_ = false;
    const bool in_digest = !frames_.empty() && frames_.back().digest;
    const Declared declared = Declare(content_type_, in_digest);
    if (declared.multipart && !declared.boundary.empty()) {
      Frame f;
      f.multipart = true;
      f.digest = declared.digest;
      f.open = "--" + declared.boundary;
      f.close = f.open + "--";
      opens_.insert(f.open);
      closes_.insert(f.close);
      frames_.push_back(std::move(f));
    } else if (declared.message) {
      frames_.push_back(Frame{});
      if (!CountPart(at)) return;
      in_headers_ = true;  // the caller starts the attached message's block
    }
  }

  // Takes, cuts, drops or stops at the field that began at field_begin_
  // and ends at `end`.
  void EndField(std::size_t end) {
    if (field_begin_ == kNone) return;
    const std::size_t begin = field_begin_;
    field_begin_ = kNone;
    std::string_view field = in_.substr(begin, end - begin);
    std::string cut;
    const bool too_long = field.size() > limits_.max_header_field_bytes;
    if (too_long) {
      Note(noted_long_, [&] {
        return "header fields longer than " + std::to_string(limits_.max_header_field_bytes) + " bytes";
      });
      cut = CutField(field);
      field = cut;
    }
    const bool within =
        fields_taken_ < limits_.max_header_fields && bytes_taken_ + field.size() <= limits_.max_header_bytes;
    if (!within) {
      Note(noted_fields_, [&] {
        return "more than " + std::to_string(limits_.max_header_fields) + " header fields or " +
               std::to_string(limits_.max_header_bytes) + " bytes of them";
      });
      if (!top_block_) {
        End(begin);
        return;
      }
      const std::string name = FieldName(field);
      const bool read = std::find(kReadFields.begin(), kReadFields.end(), name) != kReadFields.end();
      if (!read || kept_read_fields_.count(name) > 0) {
        Rewrite(begin);
        return;
      }
      kept_read_fields_.insert(name);
    } else {
      ++fields_taken_;
      bytes_taken_ += field.size();
    }
    // GMime takes the last Content-Type of a block: so must the shape,
    // or a decoy field before the real one would hide its parts.
    if (FieldNamed(field, "content-type")) {
      content_type_.clear();
      const std::string_view value = field.substr(field.find(':') + 1);
      for (const char c : value) {
        if (c != '\r' && c != '\n') content_type_ += c;
      }
    }
    if (too_long) {
      Rewrite(begin);
      shaped_.rewritten->append(field);
    } else {
      Keep(begin, end);
    }
  }

  // The field cut to the limit: at its last line end within it, or its
  // first line cut short and ended.
  std::string CutField(std::string_view field) const {
    const std::string_view head = field.substr(0, limits_.max_header_field_bytes);
    const auto newline = head.rfind('\n');
    if (newline != std::string_view::npos && newline > 0) return std::string(head.substr(0, newline + 1));
    std::string cut(head.substr(0, head.size() - std::min<std::size_t>(head.size(), 2)));
    cut += "\r\n";
    return cut;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::string_view in_;
  const MimeLimits& limits_;
  ShapedMessage shaped_;
  bool ended_ = false;
  bool noted_size_ = false, noted_parts_ = false, noted_depth_ = false, noted_long_ = false,
       noted_fields_ = false;

  std::unordered_set<std::string> opens_, closes_;
  std::vector<Frame> frames_;
  int parts_ = 1;  // the message's own part

  bool in_headers_ = true;
  bool top_block_ = true;
  std::size_t field_begin_ = kNone;
  std::string content_type_;
  std::unordered_set<std::string> kept_read_fields_;
  std::size_t fields_taken_ = 0;
  std::size_t bytes_taken_ = 0;
};

}  // namespace

ShapedMessage ShapeMessage(std::string_view message, const MimeLimits& limits) {
  return Shaper(message, limits).Run();
}

}  // namespace qb::mime
