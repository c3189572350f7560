// Test names made from the texts that describe table rows, so that each
// row of a parameterised test runs as its own named case: one row can be
// run alone (--gtest_filter, ctest -R) and a failure names its row.
//
//   INSTANTIATE_TEST_SUITE_P(Rows, ScreeningTest, ::testing::ValuesIn(Rows()),
//                            testing_support::NamedByRow{});
#pragma once

#include <string>
#include <string_view>

namespace qb::testing_support {

/// `text` as a GoogleTest name: every run of characters other than ASCII
/// letters and digits becomes one "_", with none at either end; a text
/// without letters or digits gives "unnamed".  GoogleTest itself refuses
/// to start when two rows of one suite come out the same.
inline std::string TestName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "unnamed" : name;
}

/// A name generator for INSTANTIATE_TEST_SUITE_P whose rows have a `name`.
struct NamedByRow {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace qb::testing_support
