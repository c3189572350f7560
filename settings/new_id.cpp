/*
 * Turns a system GUID into plain hexadecimal text.
 */
#include "settings/new_id.h"

#include <cstdio>

namespace qb {

void NEWID::Generate() {
  auto guid = source_.NewGuid();
  if (guid) value_ = Text(guid.value());
}

std::string NEWID::Text(const Guid& guid) {
  char text[33];
  std::snprintf(text, sizeof text, "%08X%04X%04X", guid.data1, unsigned{guid.data2},
                unsigned{guid.data3});
  for (std::size_t i = 0; i < guid.data4.size(); ++i) {
    // Byte i starts at 16 + 2i, so i = 7 fills 30 and 31; size 3 counts the null.
    std::snprintf(text + 16 + 2 * i, 3, "%02X", unsigned{guid.data4[i]});
  }
  return text;
}

}  // namespace qb
