// When a challenge may go out: the host's safeguards against answering
// robots and lists, answering one sender too often, sending too many in a
// day, and answering senders the user's own mail server did not
// authenticate.  Hosts fill them from their settings (host.ini); the
// defaults are what a host without settings uses.
#pragma once

#include <string>

namespace qb {

struct ChallengeSettings {
  /// Mail that says it is automatic or from a list, or whose envelope
  /// sender is empty or a mailer daemon, gets no challenge.
  bool skip_automatic_mail = true;
  /// At most one challenge to an address in this many days; 0: no limit.
  int days_between_challenges = 7;
  /// At most this many challenges in 24 hours; 0: no limit.
  int challenges_per_day = 200;
  /// The authserv-id of the user's own mail server: when set, only senders
  /// that server authenticated get a challenge.  Empty: not asked.
  std::string authserv_id;
};

}  // namespace qb
