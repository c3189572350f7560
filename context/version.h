// The add-in's version, shown in the start-up banner and the windows.
#pragma once

namespace qb::version {

inline constexpr int kMajor = 1;
inline constexpr int kMinor = 7;
inline constexpr int kRevision = 49;
/// "1.7"
inline constexpr const char* kMajorMinor = "1.7";

}  // namespace qb::version
