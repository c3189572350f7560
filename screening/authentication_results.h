// The Authentication-Results header field (RFC 8601): what a receiving
// mail server found when it checked a message's sender (SPF, DKIM, DMARC
// and other methods), and the test whether the user's own server found the
// sender authenticated.
//
// The field is hostile input as much as the rest of the message: anyone
// can write one.  Only the fields at the top of the message that carry the
// user's own server's authserv-id are believed, and only as long as they
// follow one another (the server adds its own on top and, as RFC 8601
// asks, removes any that claim its id from the mail it receives).  The
// reader is bounded (AuthResultsLimits) and never fails on any byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screening/header_fields.h"

namespace qb::screening {

/// One property of a result ("header.d=example.com"): type and name in
/// lower case, the value as written (a quoted value unquoted).
struct AuthProperty {
  std::string ptype;
  std::string property;
  std::string value;
};

/// One method's result ("dkim=pass header.d=example.com").
struct AuthMethodResult {
  std::string method;  ///< lower case, without a version ("dkim")
  std::string result;  ///< lower case ("pass", "fail", "none", ...)
  std::vector<AuthProperty> properties;

  /// The value of ptype.property (both in lower case); empty when absent.
  std::string_view Property(std::string_view ptype, std::string_view property) const;
};

/// One Authentication-Results field.
struct AuthenticationResults {
  std::string authserv_id;  ///< as written (compared ignoring letter case)
  std::vector<AuthMethodResult> results;
};

/// How much of a field is read.
struct AuthResultsLimits {
  /// Results kept; later ones are not read.
  std::size_t max_results = 32;
  /// Properties kept of one result; later ones are passed over.
  std::size_t max_properties = 16;
  /// Comments nested deeper are malformed.
  int max_comment_depth = 8;
};

/// Reads an Authentication-Results value (unfolded): authserv-id, an
/// optional version, then "; none" or results separated by ";", each
/// "method[/version]=result", an optional reason and properties
/// ("ptype.property=value"); comments, quoted values and the blanks of
/// folding may stand between any two parts.  Unknown "keyword=value"
/// parts (some servers write "action=none") are passed over.  Where the
/// text stops following the grammar, reading stops: the results read up
/// to there are kept, a result cut short is dropped.  Nothing when there
/// is no authserv-id.
std::optional<AuthenticationResults> ParseAuthenticationResults(std::string_view value,
                                                                const AuthResultsLimits& limits = {});

/// Whether two domains are aligned, relaxed: equal, or one a subdomain of
/// the other that has at least two labels (no public-suffix list is
/// consulted; letter case and a final "." do not count).
bool DomainsAligned(std::string_view a, std::string_view b);

/// What the user's server said about the sender.
struct SenderAuthentication {
  bool authenticated = false;
  /// For the log: the result that authenticated the sender
  /// ("dmarc=pass header.from=example.org"), or why none did.
  std::string evidence;
};

/// Whether the user's server (`authserv_id`) found the sender of the
/// domain `from_domain` authenticated: the unbroken run of
/// Authentication-Results fields at the top of `fields` that carry that id
/// holds dmarc=pass for that domain (header.from), or dkim=pass with
/// header.d aligned to it (header.i's domain when there is no header.d),
/// or spf=pass with smtp.mailfrom's domain aligned to it.
SenderAuthentication CheckSenderAuthentication(const std::vector<RawHeaderField>& fields,
                                               std::string_view authserv_id, std::string_view from_domain);

}  // namespace qb::screening
