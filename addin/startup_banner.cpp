/*
 * Marks the beginning of a host run in the log: five lines go straight into ctx.LogBuffer, and the
 * log helpers then add the start-up entry between two rules. No file is written here.
 */
#include "addin/startup_banner.h"

#include <string>

#include "context/version.h"
#include "logs/log_buffer.h"
#include "platform/text_files.h"

namespace qb {

void AppendStartupBanner(Context& ctx) {
  const std::string underscores(69, '_');
  std::string& buffer = ctx.LogBuffer;
  for (const std::string& line : {underscores, std::string(),
                                  std::string(19, ' ') + "Quellbox - Version " + version::kMajorMinor,
                                  underscores, std::string()}) {
    buffer += line;
    buffer += files::kCrLf;
  }
  LogRule(ctx);
  LogText(ctx, " |## Outlook Startup.  ");
  LogRule(ctx);
}

}  // namespace qb
