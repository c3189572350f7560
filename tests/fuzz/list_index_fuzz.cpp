#include <string>

#include "lists/list_index.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {

void ListIndexLookup(std::string_view input) {
  const auto newline = input.find('\n');
  const std::string_view entry = input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const ListIndex index{std::string(text)};
  // The entry given, and pieces of the list's own lines (so that entries
  // the list holds are asked for too).
  std::vector<std::string> entries = {std::string(entry)};
  for (std::size_t i = 0; i < index.LineCount() && i < 8; ++i) {
    const std::string_view line = index.Line(i, LetterCase::kMatch);
    entries.emplace_back(line);
    if (line.size() > 2) entries.emplace_back(line.substr(1, line.size() - 2));
  }
  for (const std::string& e : entries) {
    for (LetterCase letter_case : {LetterCase::kIgnore, LetterCase::kMatch}) {
      QB_FUZZ_CHECK(index.Holds(e, letter_case) == index.ScanHolds(e, letter_case));
    }
  }
}

}  // namespace qb::fuzz
