/*
 * Raises ASCII letters byte by byte, so UTF-8 sequences and the length stay unchanged.
 */
#include "screening/text_match.h"

namespace qb::screening {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace qb::screening
