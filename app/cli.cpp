#include "app/cli.h"

#include "addin/version.h"

namespace qb {
namespace {

constexpr const char* kUsage =
    "Usage: quellbox [--version | --help]\n"
    "\n"
    "Quellbox keeps unsolicited mail out of your Inbox by challenge and response.\n"
    "\n"
    "Options:\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, out);
    return 0;
  }
  if (args[0] == "--version") {
    std::fprintf(out, "Quellbox %d.%d (build %d)\n", version::kMajor, version::kMinor, version::kRevision);
    return 0;
  }
  std::fprintf(err, "quellbox: unknown command '%s' (try 'quellbox --help')\n", args[0].c_str());
  return 2;
}

}  // namespace qb
