/*
 * Pairs each corpus folder name with the function that takes its inputs. The table is built on the
 * first call, and the reference returned stays valid for later callers.
 */
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"address", AddressFunctions}, {"mime", MimeReading},           {"report", ReportParsing},
      {"vcard", VCardReader},        {"list_index", ListIndexLookup}, {"host_settings", HostSettingsReader},
      {"imap_response", ImapResponseReading},
      {"challenge_rules", ChallengeRules},
  };
  return targets;
}

}  // namespace qb::fuzz
