// The libFuzzer entry of one target, chosen by QB_FUZZ_TARGET_FUNCTION.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qb::fuzz::QB_FUZZ_TARGET_FUNCTION(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
