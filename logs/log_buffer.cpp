#include "logs/log_buffer.h"

#include "platform/dates.h"
#include "platform/text_files.h"

namespace qb {

void LogText(Context& ctx, std::string_view text) {
  std::string& buffer = ctx.LogBuffer;
  buffer += "==|";
  buffer += FormatGeneralDate(ctx.services.clock.Now());
  buffer += text;
  buffer += files::kCrLf;
}

void LogRule(Context& ctx) {
  ctx.LogBuffer += kRuleLine;
  ctx.LogBuffer += files::kCrLf;
}

}  // namespace qb
