// libFuzzer target: any bytes as a server's stream, fed in two pieces at a
// point the input chooses, through the framer and the parser.  Every
// response handed out must be within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/imap_response.h"

namespace {

void CheckItems(const std::vector<qb::ImapItem>& items, const qb::ImapLimits& limits, int depth) {
  if (depth > limits.max_depth) std::abort();
  for (const qb::ImapItem& item : items) {
    if (item.text.size() > limits.max_line_bytes + limits.max_literal_bytes) std::abort();
    CheckItems(item.items, limits, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qb::ImapLimits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_literal_bytes = 1 << 16;
  limits.max_items = 4096;
  limits.max_depth = 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  qb::ImapFramer framer(limits);
  framer.Feed(bytes.substr(0, split));
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      auto next = framer.Next();
      if (!next.ok() || !next.value()) break;
      CheckItems(next.value()->items, limits, 0);
      (void)qb::FetchAttribute(*next.value(), "BODY[]");
      (void)next.value()->CodeArgument();
    }
    framer.Feed(bytes.substr(split));
  }
  return 0;
}
