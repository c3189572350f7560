/*
 * Drives the screening readers with one arbitrary input and aborts as soon as an answer breaks a
 * promise. The input is split into header fields, which feed both the automatic-mail rules and the
 * sender check, while the Authentication-Results parser gets the same raw bytes directly.
 */
#include <string>

#include "screening/authentication_results.h"
#include "screening/automatic_mail.h"
#include "screening/header_fields.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {

void ChallengeRules(std::string_view input) {
  using namespace qb::screening;
  // The bytes as a header block, and as one Authentication-Results value.
  const auto fields = SplitHeaderFields(input);
  QB_FUZZ_CHECK(fields.size() <= HeaderLimits{}.max_fields);
  for (const RawHeaderField& field : fields) {
    QB_FUZZ_CHECK(!field.name.empty() && field.name.find_first_of(" \t\r\n:") == std::string_view::npos);
    // A folded value spans several lines in the raw field; once unfolded, no CR or LF may be left
    // in it.
    QB_FUZZ_CHECK(UnfoldedValue(field).find_first_of("\r\n") == std::string::npos);
  }
  const std::string reason = AutomaticMailReason(fields);
  QB_FUZZ_CHECK(reason.find_first_of("\r\n") == std::string::npos);

  const auto parsed = ParseAuthenticationResults(input);
  // Bytes that do not parse are an accepted outcome, so these checks bind only a value that was
  // handed back.
  if (parsed) {
    QB_FUZZ_CHECK(!parsed->authserv_id.empty());
    QB_FUZZ_CHECK(parsed->results.size() <= AuthResultsLimits{}.max_results);
    for (const AuthMethodResult& r : parsed->results) {
      QB_FUZZ_CHECK(!r.method.empty() && !r.result.empty());
      QB_FUZZ_CHECK(r.properties.size() <= AuthResultsLimits{}.max_properties);
    }
  }
  // A pass is believed only from a field of the id asked for.
  const SenderAuthentication auth = CheckSenderAuthentication(fields, "mx.example.com", "example.org");
  QB_FUZZ_CHECK(auth.evidence.find_first_of("\r\n") == std::string::npos);
  // This holds one way only: evidence may mention a pass without the sender being authenticated.
  if (auth.authenticated) QB_FUZZ_CHECK(auth.evidence.find("=pass") != std::string::npos);
}

}  // namespace qb::fuzz
