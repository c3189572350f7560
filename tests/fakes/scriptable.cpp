#include "tests/fakes/scriptable.h"

#include <gtest/gtest.h>

namespace qb::fakes {

void Scriptable::ReportUnreachedFailures() const {
  // A test stopped by a failed assertion may not have reached the
  // operations it scripted; saying so would only hide the real failure.
  if (unreached_.empty() || ::testing::Test::HasFatalFailure()) return;
  const std::string fake = name_.empty() ? "an unnamed fake" : name_;
  for (const auto& [operation, scripted_at] : unreached_) {
    ADD_FAILURE_AT(scripted_at.file_name(), static_cast<int>(scripted_at.line()))
        << fake << ": a failure was scripted for \"" << operation << "\", but the fake was not asked for \""
        << operation << "\" afterwards (a misspelt operation, or a path the code does not take)";
  }
}

}  // namespace qb::fakes
