#include <algorithm>
#include <string>

#include "lists/address.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {
namespace {

// What GetAddr and GetConfirmAddr promise: nothing, or a text of at least
// five characters holding "@".  (A candidate must be longer than five
// characters, but junk stripped from its ends may leave exactly five.)
void CheckFound(const std::string& found, std::string_view text) {
  if (found.empty()) return;
  QB_FUZZ_CHECK(found.size() >= 5);
  QB_FUZZ_CHECK(found.size() <= text.size());
  const auto at = found.find('@');
  QB_FUZZ_CHECK(at != std::string::npos);
}

}  // namespace

void AddressFunctions(std::string_view input) {
  CheckFound(GetAddr(input), input);
  CheckFound(GetConfirmAddr(input), input);

  const std::string domain = GetDomain(input);
  const auto at = input.find('@');
  QB_FUZZ_CHECK(at == std::string_view::npos ? domain.empty() : domain == input.substr(at + 1));

  const std::string first = FirstAddr(input);
  QB_FUZZ_CHECK(input.substr(0, first.size()) == first);
  QB_FUZZ_CHECK(first.find(';') == std::string::npos);

  for (const std::string& entry : SplitAddrList(input)) {
    QB_FUZZ_CHECK(entry.find(';') == std::string::npos);
    QB_FUZZ_CHECK(entry == LowerCase(entry));
  }

  if (IsPlainAddress(input)) {
    QB_FUZZ_CHECK(std::count(input.begin(), input.end(), '@') == 1);
    QB_FUZZ_CHECK(input.find_first_of(" ;,/*<>\r\n") == std::string_view::npos);
  }

  const std::string lower = LowerCase(input);
  QB_FUZZ_CHECK(lower.size() == input.size());
  QB_FUZZ_CHECK(std::none_of(lower.begin(), lower.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

}  // namespace qb::fuzz
