// The text tests the screening steps make: substring searches with case,
// or on upper-case text (ASCII letters only; other bytes stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace qb::screening {

std::string Upper(std::string_view text);

/// Whether `text` holds `part`, letter case counting.
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// Whether `text` holds `part` once both are upper-cased.
inline bool ContainsUpper(std::string_view text, std::string_view part) {
  return Contains(Upper(text), Upper(part));
}

/// Whether two texts are equal ignoring letter case.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

}  // namespace qb::screening
