// Runs a program to its end for a test: no shell, standard input from a
// file (or /dev/null), standard output and error captured together.
#pragma once

#include <string>
#include <vector>

namespace qb::testsupport {

struct ProgramRun {
  /// The exit code; -1 when the program could not start or was killed.
  int exit_code = -1;
  /// Standard output and standard error, as they came.
  std::string output;
};

/// Runs `argv` (argv[0] a path, or a name looked up in PATH) and waits for
/// it.  `input` is a file for its standard input; empty for /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace qb::testsupport
