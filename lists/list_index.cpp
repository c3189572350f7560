/*
 * The list is kept twice, as written and in lower case, with one table of line offsets that fits
 * both because folding A-Z keeps every byte's place. IndexLines cuts the lines and files each
 * one's stretches under its number. Holds looks up the entry's stretch and has PresentInLine
 * confirm the lines found, since a stretch has lost the letter case and the characters around it;
 * entries the index cannot serve go to ScanHolds. Extend must get exactly the text appended, or
 * the offsets no longer match the file.
 */
#include "lists/list_index.h"

#include <array>

#include "platform/text.h"

namespace qb {
namespace {

struct Run {
  std::size_t begin;
  std::size_t end;
};

// The maximal runs of address characters in `text`, into `runs`.
void FindRuns(std::string_view text, std::vector<Run>& runs) {
  runs.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsAddressChar(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && IsAddressChar(text[i])) ++i;
    runs.push_back({begin, i});
  }
}

// Where the runs of address characters in `text` begin and end, and how
// many there are (FindRuns, without keeping each).
struct RunSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t count = 0;
};

RunSpan SpanOfRuns(std::string_view text) {
  RunSpan span;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsAddressChar(text[i])) continue;
    if (i == 0 || !IsAddressChar(text[i - 1])) {
      if (span.count++ == 0) span.begin = i;
    }
    span.end = i + 1;
  }
  return span;
}

}  // namespace

bool IsAddressChar(char c) {
  static constexpr auto kTable = [] {
    std::array<bool, 256> table{};
    for (int u = 0; u < 256; ++u) {
      table[u] = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                 u == '_' || u == '%' || u == '+' || u == '-' || u >= 0x80;
    }
    return table;
  }();
  return kTable[static_cast<unsigned char>(c)];
}

bool PresentInLine(std::string_view line, std::string_view entry, LetterCase letter_case) {
  if (entry.empty()) return false;
  // Declared outside the if because line and entry become views of these strings and are read in
  // the loop below.
  std::string lower_line;
  std::string lower_entry;
  if (letter_case == LetterCase::kIgnore) {
    lower_line = LowerCase(line);
    lower_entry = LowerCase(entry);
    line = lower_line;
    entry = lower_entry;
  }
  // Goes on one character further after a rejected hit: in "xbob bob" the "bob" at 1 fails because
  // of the "x", while the one at 5 is free on both sides.
  for (auto at = line.find(entry); at != std::string_view::npos; at = line.find(entry, at + 1)) {
    const std::size_t end = at + entry.size();
    const bool free_before = at == 0 || !IsAddressChar(line[at - 1]);
    const bool free_after = end == line.size() || !IsAddressChar(line[end]);
    if (free_before && free_after) return true;
  }
  return false;
}

// lower_ must read text_, as the parameter is already moved from; this relies on text_ being
// declared first.
ListIndex::ListIndex(std::string text) : text_(std::move(text)), lower_(LowerCase(text_)) {
  IndexLines(0, false);
  stretches_.Seal();
}

void ListIndex::Extend(std::string_view written) {
  // A last line without its line end is indexed again, whole.
  std::size_t from = text_.size();
  if (!text_.empty() && text_.back() != '\n') {
    // The line's old stretches stay filed under the same number. After "bob@exam" grows by
    // "ple.com", "exam" still leads to this line, but LineHolds checks the present text and
    // refuses it.
    from = lines_.back().first;
    lines_.pop_back();
  }
  text_ += written;
  lower_ += LowerCase(written);
  IndexLines(from, true);
}

void ListIndex::IndexLines(std::size_t from, bool late) {
  const std::string_view all(lower_);
  const std::size_t first_line = lines_.size();
  std::size_t offset = from;
  while (offset < all.size()) {
    auto end = all.find('\n', offset);
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    if (end == std::string_view::npos) end = all.size();
    // The first test keeps an empty line from looking at the character before its start.
    if (end > offset && all[end - 1] == '\r') --end;
    lines_.emplace_back(offset, end - offset);
    offset = next;
  }
  if (!late) stretches_.Reserve((lines_.size() - first_line) * 3);
  std::vector<Run> runs;
  for (std::size_t i = first_line; i < lines_.size(); ++i) {
    const std::string_view line = Line(i, LetterCase::kIgnore);
    FindRuns(line, runs);
    for (std::size_t first = 0; first < runs.size(); ++first) {
      // A run starts at most four stretches, so a long line costs in proportion to its runs: six
      // runs give 4+4+4+3+2+1 = 18.
      for (std::size_t last = first; last < runs.size() && last < first + kMaxRuns; ++last) {
        const std::string_view stretch = line.substr(runs[first].begin, runs[last].end - runs[first].begin);
        if (late) {
          stretches_.AddLate(stretch, static_cast<std::uint32_t>(i));
        } else {
          stretches_.Add(stretch, static_cast<std::uint32_t>(i));
        }
      }
    }
  }
}

std::string_view ListIndex::Line(std::size_t i, LetterCase letter_case) const {
  const std::string& text = letter_case == LetterCase::kMatch ? text_ : lower_;
  return std::string_view(text).substr(lines_[i].first, lines_[i].second);
}

bool ListIndex::LineHolds(std::size_t i, std::string_view entry, std::string_view lower_entry,
                          LetterCase letter_case) const {
  // Both texts are at hand already in the case to compare.
  return letter_case == LetterCase::kMatch ? PresentInLine(Line(i, letter_case), entry, letter_case)
                                           : PresentInLine(Line(i, letter_case), lower_entry, LetterCase::kMatch);
}

bool ListIndex::Holds(std::string_view entry, LetterCase letter_case) const {
  if (entry.empty()) return false;
  const std::string lower_entry = LowerCase(entry);
  const RunSpan runs = SpanOfRuns(lower_entry);
  if (runs.count == 0 || runs.count > kMaxRuns) return ScanHolds(entry, letter_case);
  // "*.example.com" is one run, ".example.com", as the dot is an address character; the "*" is
  // left to LineHolds.
  const std::string_view stretch = std::string_view(lower_entry).substr(runs.begin, runs.end - runs.begin);
  return stretches_.AnyOf(stretch, [&](std::uint32_t line) {
    return LineHolds(line, entry, lower_entry, letter_case);
  });
}

bool ListIndex::ScanHolds(std::string_view entry, LetterCase letter_case) const {
  if (entry.empty()) return false;
  const std::string lower_entry = LowerCase(entry);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (LineHolds(i, entry, lower_entry, letter_case)) return true;
  }
  return false;
}

}  // namespace qb
