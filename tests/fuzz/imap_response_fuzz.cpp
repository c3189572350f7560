#include <vector>

#include "platform/linux/imap_response.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {
namespace {

// Items stand at most max_depth lists deep (the top level is 0).
void CheckItems(const std::vector<ImapItem>& items, const ImapLimits& limits, int depth) {
  QB_FUZZ_CHECK(items.empty() || depth <= limits.max_depth);
  for (const ImapItem& item : items) {
    QB_FUZZ_CHECK(item.text.size() <= limits.max_line_bytes + limits.max_literal_bytes);
    CheckItems(item.items, limits, depth + 1);
  }
}

}  // namespace

void ImapResponseReading(std::string_view input) {
  ImapLimits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_literal_bytes = 1 << 16;
  limits.max_items = 4096;
  limits.max_depth = 8;
  // Fed in two pieces at a point the input chooses, as a stream arrives.
  const std::size_t split = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
  ImapFramer framer(limits);
  framer.Feed(input.substr(0, split));
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      auto next = framer.Next();
      if (!next.ok() || !next.value()) break;
      CheckItems(next.value()->items, limits, 0);
      (void)FetchAttribute(*next.value(), "BODY[]");
      (void)next.value()->CodeArgument();
    }
    framer.Feed(input.substr(split));
  }
}

}  // namespace qb::fuzz
