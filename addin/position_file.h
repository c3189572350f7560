// The toolbar's position between host runs: the file "pos.dat" in the
// host process's working directory (the hosts set it to the add-in's state
// folder).  Three lines, each ended by CR LF: the bar's top, its left
// position and its row index, as decimal integers.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qb {

/// The file name, without a folder: it lives in the working directory.
inline constexpr const char* kPositionFile = "pos.dat";

/// The three lines as read, not yet converted.
struct PositionLines {
  std::string top;
  std::string left;
  std::string row_index;
};

/// Reads the first three lines of the position file at `path`.  A missing
/// file gives three empty lines.  A file that cannot be read, or that
/// holds fewer than three lines, is a failure ("Input past end of file"
/// for the short file); it is never changed here.
Result<PositionLines> ReadPositionFile(const std::string& path);

/// One position line as an integer: optional blanks, an optional sign,
/// decimal digits, optional blanks.  Anything else is a "Type mismatch"
/// failure, a number beyond the integer range an "Overflow" failure.
Result<int> PositionValue(std::string_view line);

/// Makes the file at `path` hold the three values, one per line with CR
/// LF, replacing it in one step (private to the user).
Status WritePositionFile(const std::string& path, int top, int left, int row_index);

}  // namespace qb
