/*
 * Parses the input as vCards and checks that the answers each card derives agree with the fields
 * it holds.
 */
#include "platform/linux/vcard.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {

void VCardReader(std::string_view input) {
  const std::vector<VCard> cards = ParseVCards(input);
  QB_FUZZ_CHECK(cards.size() <= 10000);
  for (const VCard& card : cards) {
    QB_FUZZ_CHECK(card.MessageClass() == (card.is_group ? "IPM.DistList" : "IPM.Contact"));
    const std::vector<std::string> proxies = card.ProxyAddresses();
    QB_FUZZ_CHECK(proxies.size() == card.emails.size());
    if (!card.emails.empty()) {
      QB_FUZZ_CHECK(card.preferred_email < card.emails.size());
      // The preferred address leads the proxies wherever it stands in emails: with emails a, b and
      // preferred_email 1, the front proxy is "SMTP:b" while FirstEmail still gives a.
      QB_FUZZ_CHECK(proxies.front() == "SMTP:" + card.emails[card.preferred_email]);
      QB_FUZZ_CHECK(card.FirstEmail() == card.emails.front());
    } else {
      QB_FUZZ_CHECK(card.FirstEmail().empty());
    }
    // A name that is empty or only spaces is left out, since matching is promised only for a name
    // with something in it.
    if (card.fn.find_first_not_of(' ') != std::string::npos) QB_FUZZ_CHECK(card.IsNamed(card.fn));
  }
}

}  // namespace qb::fuzz
