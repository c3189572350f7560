// Finding an entry in a list's text.
//
// An entry is present in a line where it occurs with no address character
// (letter, digit, . _ % + -, or any byte of a multi-byte UTF-8 character)
// directly before or after it.  Lines are cut at LF, with a CR before it
// dropped; an entry never spans lines, and the empty entry is never
// present.  Case is ignored by folding A-Z to a-z (LowerCase).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hashed_postings.h"

namespace qb {

enum class LetterCase { kIgnore, kMatch };

/// Letters, digits, . _ % + - and every byte above 127.
bool IsAddressChar(char c);

/// Whether `entry` is present in the one line `line`.
bool PresentInLine(std::string_view line, std::string_view entry, LetterCase letter_case);

/// A list file's text with an index of its lines, so that a lookup costs
/// about the same whatever the number of lines.
///
/// The index holds, for every line, each stretch from the start of one run
/// of address characters to the end of the same or one of the next three
/// runs, in lower case ("bob", "example.com", "bob@example.com" for the
/// line "bob@example.com").  Where an entry is present, its own text from
/// its first to its last address character is such a stretch of that
/// line; so the lines filed under it are the only ones to check.  An entry
/// without any address character, or with more than four runs, is looked
/// for line by line.
class ListIndex {
 public:
  explicit ListIndex(std::string text);
  ListIndex(const ListIndex&) = delete;
  ListIndex& operator=(const ListIndex&) = delete;

  /// Whether some line holds `entry`.
  bool Holds(std::string_view entry, LetterCase letter_case) const;

  /// The same answer, found by looking at every line.
  bool ScanHolds(std::string_view entry, LetterCase letter_case) const;

  /// Takes lines appended to the file (`written`, as it went to the file).
  void Extend(std::string_view written);

  /// The text it was made from, and extended by.
  const std::string& Text() const { return text_; }
  std::size_t LineCount() const { return lines_.size(); }
  /// Line `i` as written (LetterCase::kMatch) or in lower case.
  std::string_view Line(std::size_t i, LetterCase letter_case) const;

  /// Runs of address characters a stretch in the index may span.
  static constexpr std::size_t kMaxRuns = 4;

 private:
  // Files the lines that start at offset `from` or later; `late`: after
  // the index was sealed.
  void IndexLines(std::size_t from, bool late);
  bool LineHolds(std::size_t i, std::string_view entry, std::string_view lower_entry,
                 LetterCase letter_case) const;

  std::string text_;
  std::string lower_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset, length
  HashedPostings stretches_;  // line numbers
};

}  // namespace qb
