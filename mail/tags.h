// The texts by which the messages this program sends are recognised when
// they come back: in replies, in bounces, and from other installations.
#pragma once

#include <string_view>

namespace qb {

/// Begins the subject of every challenge ("-=CONFIRM: " + address); a reply
/// keeps it behind its reply prefix, a bounce quotes it.
inline constexpr std::string_view kChallengeTag = "-=CONFIRM";
/// Begins the subject of every final confirmation.
inline constexpr std::string_view kConfirmationTag = "-=AUTHORIZED";
/// The whole subject of an error report.
inline constexpr std::string_view kErrorReportSubject = "-=ERROR REPORT";
/// The product name that every challenge's body carries, and so every reply
/// that quotes it.
inline constexpr std::string_view kProductMarker = "Quellbox";

}  // namespace qb
