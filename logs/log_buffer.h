// Appending to the pending activity-log text (ctx.LogBuffer).
//
// Writers never touch the log file: they append whole lines here, and the
// code that started a screening run hands the buffer to LogData
// (activity_log.h) when the run is over.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"

namespace qb {

/// 28 equals signs: frames groups of entries, and the log file's header.
inline constexpr std::string_view kRuleLine = "============================";

/// An entry line: "==|", the general date and time now, `text` with any
/// line break in it turned into a blank, CR LF.
std::string LogLine(Context& ctx, std::string_view text);

/// Appends an entry line: "==|", the general date and time now, `text`,
/// CR LF.  The text starts with its five-character marker (" |++ ",
/// " |#+ ", " |#! ", " |## ", " |== ").
void LogText(Context& ctx, std::string_view text);

/// Appends the rule line and CR LF, without prefix or date.
void LogRule(Context& ctx);

}  // namespace qb
