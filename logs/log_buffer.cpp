#include "logs/log_buffer.h"

#include "platform/dates.h"
#include "platform/text_files.h"

namespace qb {

namespace {

void AppendLogLine(Context& ctx, std::string_view text, std::string& out) {
  const LocalTime now = ctx.services.clock.Now();
  if (!ctx.LogLineTime || ctx.LogLineTime->first != now) ctx.LogLineTime.emplace(now, FormatGeneralDate(now));
  out += "==|";
  out += ctx.LogLineTime->second;
  // An entry is one line: a line break in text from outside (a subject
  // decoded from "=0A") must not make up entries of its own.
  for (;;) {
    const std::size_t cut = text.find_first_of("\r\n");
    out.append(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    out += ' ';
    text.remove_prefix(cut + 1);
  }
  out += files::kCrLf;
}

}  // namespace

std::string LogLine(Context& ctx, std::string_view text) {
  std::string line;
  AppendLogLine(ctx, text, line);
  return line;
}

void LogText(Context& ctx, std::string_view text) { AppendLogLine(ctx, text, ctx.LogBuffer); }

void LogRule(Context& ctx) {
  ctx.LogBuffer += kRuleLine;
  ctx.LogBuffer += files::kCrLf;
}

}  // namespace qb
