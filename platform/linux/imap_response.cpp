/*
 * Turns the bytes of an IMAP connection into ImapResponse values in two stages. ImapFramer gathers
 * bytes in one buffer and finds where a response ends, stepping over literals by their announced
 * length, since those may hold line ends themselves. The whole response then goes to
 * ParseImapResponse, which reads the tag or star, a number and the name, and leaves data items to
 * the recursive Reader. The framer stops for good at its first failure. FetchAttribute and
 * ImapQuoted help callers to read FETCH data and to build commands.
 */
#include "platform/linux/imap_response.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace qb {
namespace {

// Digits of a literal's length: more than ten cannot fit any bound.
constexpr std::size_t kMaxLengthDigits = 10;
// The framer gives buffer space back once this much was handed out.
constexpr std::size_t kCompactAfter = 1u << 20;
// A literal's announcement ("{4294967295+}") fits in this many bytes.
constexpr std::size_t kAnnouncementWindow = 16;

// Text fit for a log line: control characters become blanks.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

bool IsStatusWord(std::string_view upper) {
  return upper == "OK" || upper == "NO" || upper == "BAD" || upper == "BYE" || upper == "PREAUTH";
}

// The length a line announces at its end ("{12}", "{12+}", "~{12}"), or
// nothing when the line announces no literal.  `line` is without CR LF.
// A malformed announcement (no digits, too many) is no announcement.
std::optional<std::size_t> AnnouncedLiteral(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  // Reads backwards from the brace: for "{12+}" at goes from 4 to 3 over the plus, then to 1 over
  // two digits, and the character before it must be the opening brace.
  std::size_t at = line.size() - 1;
  if (at > 0 && line[at - 1] == '+') --at;
  std::size_t digits = 0;
  while (at > 0 && std::isdigit(static_cast<unsigned char>(line[at - 1]))) {
    --at;
    ++digits;
  }
  if (digits == 0 || digits > kMaxLengthDigits || at == 0 || line[at - 1] != '{') return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = at; i < at + digits; ++i) length = length * 10 + static_cast<std::size_t>(line[i] - '0');
  return length;
}

// A recursive-descent reader of one response's text.
class Reader {
 public:
  // raw is kept as a view and limits as a reference, so both must outlive the reader.
  Reader(std::string_view raw, const ImapLimits& limits) : raw_(raw), limits_(limits) {}

  bool AtEnd() const { return at_ >= raw_.size(); }
  // NUL at the end lets callers compare the next character without asking AtEnd first.
  char Peek() const { return AtEnd() ? '\0' : raw_[at_]; }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : raw_.substr(at_); }
  void SkipBlanks() {
    while (!AtEnd() && raw_[at_] == ' ') ++at_;
  }

  /// Characters up to the next blank (or the end).
  std::string_view Word() {
    const std::size_t begin = at_;
    while (!AtEnd() && raw_[at_] != ' ') ++at_;
    return raw_.substr(begin, at_ - begin);
  }

  /// Items up to the end (depth 0) or the closing parenthesis.
  Status Items(std::vector<ImapItem>& out, int depth) {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) {
        if (depth > 0) return Syntax("a list is not closed");
        return {};
      }
      if (Peek() == ')') {
        if (depth == 0) return Syntax("a list is closed that was not opened");
        ++at_;
        return {};
      }
      // count_ belongs to the reader and not to one call, so nested lists draw on the same
      // allowance as the top level.
      if (++count_ > limits_.max_items) return Fail("The IMAP server's response has too many items");
      ImapItem item;
      if (Status s = Item(item, depth); !s.ok()) return s;
      out.push_back(std::move(item));
    }
  }

 private:
  Status Syntax(std::string_view what) const {
    return Fail("The IMAP server's response cannot be read: " + std::string(what));
  }

  Status Item(ImapItem& item, int depth) {
    const char c = Peek();
    if (c == '(') {
      // Checked before recursing, which bounds the stack that Items and Item use between them.
      if (depth + 1 > limits_.max_depth) return Fail("The IMAP server's response nests lists too deeply");
      ++at_;
      item.type = ImapItem::Type::kList;
      return Items(item.items, depth + 1);
    }
    if (c == '"') return Quoted(item);
    if (c == '{' || (c == '~' && at_ + 1 < raw_.size() && raw_[at_ + 1] == '{')) return Literal(item);
    return Atom(item);
  }

  Status Quoted(ImapItem& item) {
    ++at_;
    item.type = ImapItem::Type::kString;
    while (!AtEnd()) {
      char c = raw_[at_++];
      if (c == '"') return {};
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // string: a\"b is stored as a"b.
      if (c == '\\') {
        if (AtEnd()) break;
        c = raw_[at_++];
      }
      if (c == '\r' || c == '\n') return Syntax("a quoted string holds a line end");
      item.text += c;
    }
    return Syntax("a quoted string is not closed");
  }

  Status Literal(ImapItem& item) {
    if (Peek() == '~') ++at_;
    ++at_;  // '{'
    std::size_t length = 0;
    std::size_t digits = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) {
      if (++digits > kMaxLengthDigits) return Syntax("a literal's length is too long");
      length = length * 10 + static_cast<std::size_t>(raw_[at_++] - '0');
    }
    if (digits == 0) return Syntax("a literal has no length");
    if (Peek() == '+') ++at_;
    if (Peek() != '}') return Syntax("a literal's length is not closed");
    ++at_;
    if (Peek() == '\r') ++at_;
    if (Peek() != '\n') return Syntax("a literal's length is not at a line end");
    ++at_;
    if (length > limits_.max_literal_bytes) return Fail("The IMAP server sent a literal larger than allowed");
    // at_ is never past the end here, so the subtraction cannot wrap; at_ + length is not formed
    // until the length is known to fit.
    if (raw_.size() - at_ < length) return Syntax("a literal is shorter than announced");
    item.type = ImapItem::Type::kString;
    item.text.assign(raw_.substr(at_, length));
    at_ += length;
    return {};
  }

  // An atom; "[...]" sections (which may hold blanks and parentheses) and
  // a "<...>" partial after them belong to it, as in "BODY[HEADER]<0>".
  Status Atom(ImapItem& item) {
    const std::size_t begin = at_;
    int brackets = 0;
    while (!AtEnd()) {
      const char c = raw_[at_];
      // Inside brackets the usual delimiters are plain characters, so BODY[HEADER.FIELDS
      // (SUBJECT)] stays one atom. The bracket count is back to 0 after the closing one, and the
      // next blank ends the atom.
      if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '"' || c == '{')) break;
      if (c == '\r' || c == '\n') break;
      if (c == '[') ++brackets;
      if (c == ']' && brackets > 0) --brackets;
      ++at_;
    }
    if (brackets != 0) return Syntax("a section is not closed");
    if (at_ == begin) return Syntax("an unexpected character");
    item.text.assign(raw_.substr(begin, at_ - begin));
    // Only a bare NIL becomes kNil. A quoted "NIL" goes through Quoted and stays a string with
    // that text.
    if (UpperCase(item.text) == "NIL") {
      item.type = ImapItem::Type::kNil;
      item.text.clear();
    } else {
      item.type = ImapItem::Type::kAtom;
    }
    return {};
  }

  std::string_view raw_;
  const ImapLimits& limits_;
  std::size_t at_ = 0;
  std::size_t count_ = 0;
};

// The status, code and text after a status word.
void ReadStatusText(Reader& reader, ImapResponse& response) {
  reader.SkipBlanks();
  std::string_view rest = reader.Rest();
  // From "[UIDVALIDITY 7] UIDs valid" the code becomes "UIDVALIDITY 7" and the text "UIDs valid".
  // Without a closing bracket the whole rest is text and the code stays empty.
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close != std::string_view::npos) {
      response.code = Printable(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  response.text = Printable(rest);
}

}  // namespace

bool ImapItem::IsAtom(std::string_view upper_case) const {
  return type == Type::kAtom && UpperCase(text) == upper_case;
}

std::optional<std::uint32_t> ImapItem::Number() const {
  // Ten digits are at most 9999999999, which 64 bits hold, so the sum cannot overflow before it is
  // compared with the 32-bit limit.
  if (type != Type::kAtom || text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Without a blank, find gives npos and substr takes the whole code.
std::string ImapResponse::CodeName() const { return UpperCase(code.substr(0, code.find(' '))); }

std::string ImapResponse::CodeArgument() const {
  const auto blank = code.find(' ');
  return blank == std::string::npos ? std::string() : code.substr(blank + 1);
}

Result<ImapResponse> ParseImapResponse(std::string_view raw, const ImapLimits& limits) {
  ImapResponse response;
  Reader reader(raw, limits);
  const std::string_view first = reader.Word();
  // Word stops at a blank, so a line that begins with one ends here as well.
  if (first.empty()) return Fail("The IMAP server sent an empty line");
  if (first == "+") {
    response.kind = ImapResponse::Kind::kContinuation;
    reader.SkipBlanks();
    response.text = Printable(reader.Rest());
    return response;
  }
  response.kind = first == "*" ? ImapResponse::Kind::kUntagged : ImapResponse::Kind::kTagged;
  if (response.kind == ImapResponse::Kind::kTagged) response.tag = Printable(first);
  reader.SkipBlanks();

  // For "* 5 EXISTS" the first word read here is "5"; it becomes the number, and the word after it
  // the name. For "* OK ready" the name is already the status word.
  std::string name = UpperCase(reader.Word());
  if (response.kind == ImapResponse::Kind::kUntagged && !name.empty() &&
      std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    ImapItem number{ImapItem::Type::kAtom, name, {}};
    response.number = number.Number();
    if (!response.number) return Fail("The IMAP server sent a number out of range");
    reader.SkipBlanks();
    name = UpperCase(reader.Word());
  }
  if (name.empty()) return Fail("The IMAP server's response has no name");
  // With a number in front, a status word is treated as the name of data and not as a status.
  if (IsStatusWord(name) && !response.number) {
    response.status = name;
    ReadStatusText(reader, response);
    return response;
  }
  if (response.kind == ImapResponse::Kind::kTagged) {
    return Fail("The IMAP server ended a command without OK, NO or BAD");
  }
  response.name = Printable(name);
  if (Status s = reader.Items(response.items, 0); !s.ok()) return s.failure();
  return response;
}

void ImapFramer::Feed(std::string_view bytes) { buffer_.append(bytes); }

// Keeps start_ <= part_start_ <= scanned_. Take "* 1 FETCH (BODY[] {5}", CR LF, "hello)", CR LF:
// the first LF is at 22 and the line before it announces 5 bytes, so scanning goes on at 22 + 1 +
// 5 = 28. The next LF is at 30 and announces nothing, which gives end 29 and next 31.
bool ImapFramer::FindEnd(std::size_t& end, std::size_t& next) {
  for (;;) {
    const auto lf = buffer_.find('\n', scanned_);
    const std::size_t stop = lf == std::string::npos ? buffer_.size() : lf;
    // Literals are jumped over and so not counted. As scanned_ moves to stop, a later call adds
    // just the bytes not seen before, even when it finds the same line end again.
    line_bytes_ += stop - scanned_;
    scanned_ = stop;
    if (line_bytes_ > limits_.max_line_bytes) {
      failure_ = Fail("The IMAP server sent a response longer than allowed");
      return false;
    }
    if (lf == std::string::npos) return false;
    // The line part since the last literal (or the response's start).
    std::size_t part_end = lf;
    if (part_end > part_start_ && buffer_[part_end - 1] == '\r') --part_end;
    // The window does not reach back beyond part_start_, or the last bytes of a literal could be
    // read as the announcement of another.
    const std::size_t from = std::max(part_start_, part_end > kAnnouncementWindow ? part_end - kAnnouncementWindow : 0);
    const auto literal = AnnouncedLiteral(std::string_view(buffer_).substr(from, part_end - from));
    if (!literal) {
      end = part_end;
      next = lf + 1;
      return true;
    }
    if (*literal > limits_.max_literal_bytes) {
      failure_ = Fail("The IMAP server announced a literal larger than allowed");
      return false;
    }
    // Until all of the literal is here, the scan waits at the line end.
    if (buffer_.size() - (lf + 1) < *literal) return false;
    // Counted once the literal is complete; calls that return above while waiting for it would
    // otherwise count it again and again.
    if (++literals_ > limits_.max_literals) {
      failure_ = Fail("The IMAP server's response has too many literals");
      return false;
    }
    scanned_ = part_start_ = lf + 1 + *literal;
  }
}

Result<std::optional<ImapResponse>> ImapFramer::Next() {
  if (failure_) return *failure_;
  std::size_t end = 0, next = 0;
  if (!FindEnd(end, next)) {
    if (failure_) return *failure_;
    return std::optional<ImapResponse>();
  }
  // Parsed before the buffer is compacted, because the parser works on a view into it. The
  // response holds its own copies of the text.
  auto parsed = ParseImapResponse(std::string_view(buffer_).substr(start_, end - start_), limits_);
  start_ = scanned_ = part_start_ = next;
  line_bytes_ = 0;
  literals_ = 0;
  // Erasing moves the remaining bytes down, so it is put off until 1 MiB has been handed out, or
  // done at once when nothing remains to move. The offsets must go back to 0 with it.
  if (start_ >= kCompactAfter || start_ == buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = scanned_ = part_start_ = 0;
  }
  if (!parsed.ok()) {
    failure_ = parsed.failure();
    return *failure_;
  }
  return std::optional<ImapResponse>(std::move(parsed.value()));
}

const ImapItem* FetchAttribute(const ImapResponse& fetch, std::string_view upper_case_name) {
  if (fetch.name != "FETCH" || fetch.items.empty() || fetch.items.front().type != ImapItem::Type::kList) {
    return nullptr;
  }
  const std::vector<ImapItem>& attributes = fetch.items.front().items;
  // The list alternates names and values, hence the step of two; a last name without a value is
  // passed over. The pointer returned leads into fetch and is good only as long as that is
  // unchanged.
  for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
    if (attributes[i].type == ImapItem::Type::kAtom && UpperCase(attributes[i].text) == upper_case_name) {
      return &attributes[i + 1];
    }
  }
  return nullptr;
}

std::optional<std::string> ImapQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
    // The backslash goes in front of the character it escapes: a"b becomes "a\"b", outer quotes
    // included.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace qb
