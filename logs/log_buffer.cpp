#include "logs/log_buffer.h"

#include "platform/dates.h"
#include "platform/text_files.h"

namespace qb {

std::string LogLine(Context& ctx, std::string_view text) {
  const LocalTime now = ctx.services.clock.Now();
  if (!ctx.LogLineTime || ctx.LogLineTime->first != now) ctx.LogLineTime.emplace(now, FormatGeneralDate(now));
  std::string line = "==|";
  line += ctx.LogLineTime->second;
  // An entry is one line: a line break in text from outside (a subject
  // decoded from "=0A") must not make up entries of its own.
  for (const char c : text) line += c == '\r' || c == '\n' ? ' ' : c;
  line += files::kCrLf;
  return line;
}

void LogText(Context& ctx, std::string_view text) { ctx.LogBuffer += LogLine(ctx, text); }

void LogRule(Context& ctx) {
  ctx.LogBuffer += kRuleLine;
  ctx.LogBuffer += files::kCrLf;
}

}  // namespace qb
