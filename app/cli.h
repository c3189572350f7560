// The quellbox program's command line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qb {

/// Runs the command named by `args` (the arguments after the program
/// name); writes to `out` and `err`; returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace qb
