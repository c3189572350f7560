/*
 * Turns what screening code leaves behind in a fake world into plain lists that a test can
 * compare. The readers split a text into lines, then take off the stamp, header or date in front.
 * RecordedIds matches on the fake clock's date, so that clock must still stand on the day the
 * records were written.
 */
#include "tests/screening/screening_test_support.h"

#include "platform/dates.h"
#include "platform/text_files.h"

namespace qb::testing_support {

std::string StampPrefix(fakes::FakeWorld& w) { return "==|" + FormatGeneralDate(w.clock.Now()); }

std::vector<std::string> LoggedTexts(const fakes::FakeWorld& w) {
  std::vector<std::string> texts;
  for (std::string& line : files::SplitLines(w.ctx.LogBuffer)) {
    // "==|", the time stamp (which holds no bar), then the marker " |".
    if (line.starts_with("==|")) {
      // The marker itself stays: "==|stamp |text" becomes " |text". The search starts at 3 to get
      // past the opening "==|".
      if (const auto marker = line.find(" |", 3); marker != std::string::npos) line.erase(0, marker);
    }
    texts.push_back(std::move(line));
  }
  return texts;
}

void WriteList(fakes::FakeWorld& w, const std::string& path, const std::string& created_line,
               const std::vector<std::string>& entries) {
  std::vector<std::string> lines = {FormatShortDate(w.clock.Today()), created_line,
                                    "============================"};
  lines.insert(lines.end(), entries.begin(), entries.end());
  files::ReplaceAtomically(path, files::JoinLines(lines)).Ignore();
}

std::vector<std::string> ListEntries(const std::string& path) {
  Result<std::string> text = files::ReadAll(path);
  if (!text) return {};
  std::vector<std::string> lines = files::SplitLines(text.value());
  // The header is known by its second line, so a file without one keeps its lines.
  if (lines.size() >= 3 && lines[1].ends_with("LIST CREATED.")) lines.erase(lines.begin(), lines.begin() + 3);
  return lines;
}

std::vector<std::string> RecordedIds(fakes::FakeWorld& w) {
  Result<std::string> text = files::ReadAll(w.ctx.Settings.process_log_file);
  if (!text) return {};
  std::vector<std::string> lines = files::SplitLines(text.value());
  std::vector<std::string> ids;
  const std::string prefix = FormatShortDate(w.clock.Today()) + "-";
  // Skips three header lines; a shorter file gives no identifiers.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    // A line without today's date is kept behind "?", so it shows up in a comparison.
    ids.push_back(lines[i].rfind(prefix, 0) == 0 ? lines[i].substr(prefix.size()) : "?" + lines[i]);
  }
  return ids;
}

}  // namespace qb::testing_support
