// The text tests the screening steps make: substring searches with case,
// or on upper-case text (ASCII letters only; other bytes stay as they are).
#pragma once

#include <string_view>

#include "platform/text.h"

namespace qb::screening {

/// Whether `text` holds `part`, letter case counting.
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// Whether `text` holds `part` once both are upper-cased.
inline bool ContainsUpper(std::string_view text, std::string_view part) {
  return Contains(UpperCase(text), UpperCase(part));
}

}  // namespace qb::screening
