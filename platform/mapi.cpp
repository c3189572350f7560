/*
 * Formats a property tag as 0x and eight zero-padded digits.
 */
#include "platform/mapi.h"

#include <cstdio>

namespace qb {

std::string PropTagText(PropTag tag) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(tag));
  return text;
}

}  // namespace qb
