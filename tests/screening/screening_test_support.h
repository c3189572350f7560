// What the screening tests read back from a fake world: the activity-log
// lines appended (time stamps taken off), the entries of the list files,
// and the identifiers recorded in the process log.
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/fake_world.h"

namespace qb::testing_support {

/// The lines logged: those a run wrote to the activity log (below its
/// four header lines), then those still in ctx.LogBuffer; entry lines lose
/// "==|" and their time stamp, so they read as the texts the code logged.
std::vector<std::string> LoggedTexts(const fakes::FakeWorld& w);

/// "==|" + the time stamp the fake clock gives now.
std::string StampPrefix(fakes::FakeWorld& w);

/// Writes a list file: the three header lines, then `entries`.
void WriteList(fakes::FakeWorld& w, const std::string& path, const std::string& created_line,
               const std::vector<std::string>& entries);

/// The entries of a list file, without its header; none when the file
/// cannot be read.
std::vector<std::string> ListEntries(const std::string& path);

/// The identifiers recorded in the process log (the text after today's
/// date and "-" of each record line); none when there is no process log.
std::vector<std::string> RecordedIds(fakes::FakeWorld& w);

}  // namespace qb::testing_support
