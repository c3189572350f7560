/*
 * Carries three values between a small text file and the program. Reading and converting are
 * separate steps: ReadPositionFile hands back raw strings, and PositionValue judges one line at a
 * time. The empty lines that stand for a missing file therefore read without a failure but do not
 * convert. WritePositionFile puts the values back in the same order.
 */
#include "addin/position_file.h"

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text_files.h"

namespace qb {

Result<PositionLines> ReadPositionFile(const std::string& path) {
  if (!files::Exists(path)) return PositionLines{};
  auto text = files::ReadAll(path);
  if (!text.ok()) return text.failure();
  const std::vector<std::string> lines = files::SplitLines(text.value());
  if (lines.size() < 3) {
    return Fail("Input past end of file: " + path + " holds " + std::to_string(lines.size()) +
                " of its three lines (top, left, row index)");
  }
  return PositionLines{lines[0], lines[1], lines[2]};
}

Result<int> PositionValue(std::string_view line) {
  std::string_view digits = line;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  // from_chars takes a minus sign but not a plus sign.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);

  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string quoted = "\"" + std::string(line) + "\"";
  if (error == std::errc::result_out_of_range) return Fail("Overflow: " + quoted + " is too large for a position");
  // The end check refuses trailing text: for "12.5" from_chars stops at the dot with 12 and no
  // error. An empty line or a lone sign ends here too, through the error code.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return Fail("Type mismatch: " + quoted + " is not a whole number");
  }
  return value;
}

Status WritePositionFile(const std::string& path, int top, int left, int row_index) {
  return files::ReplaceAtomically(
      path, files::JoinLines({std::to_string(top), std::to_string(left), std::to_string(row_index)}));
}

}  // namespace qb
