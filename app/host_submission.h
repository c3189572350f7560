// Sending a message the user wrote, as the hosts do it (quellbox sendmail,
// the desktop host's compose window): the application's send event on the
// message first, so the add-in's send hook sees it, then the submission
// through the SMTP account of the host's settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/host_session.h"
#include "platform/host.h"
#include "platform/linux/mail_items.h"

namespace qb {

/// How a message handed to the host fared.
struct SubmitOutcome {
  enum class Kind {
    kSent,
    kCancelled,         ///< a send-event handler cancelled it
    kNoEnvelopeSender,  ///< no plain address to send it from
    kUnavailable,       ///< the host could not go on (no identifier could be made)
    kNotConfigured,     ///< the SMTP account is not set up, or its password cannot be had
    kNotTaken,          ///< the server could not be reached or refused it
  };
  Kind kind = Kind::kSent;
  /// What went wrong, in one line; empty when sent.
  std::string problem;
  /// The message as the server took it, when sent.
  std::string message;

  bool sent() const { return kind == Kind::kSent; }
};

/// Raises `app`'s send event on `item` (the add-in's send hook may
/// white-list its recipients and mark mail to the user with the personal
/// key), then submits the message, its Bcc removed, to `recipients`
/// through the host's SMTP account, adding From, Date and Message-ID when
/// it has none.  The envelope sender is `envelope_from` when given, else
/// the message's From address, else the user's first own address; EHLO
/// names its domain.
SubmitOutcome SubmitAsHost(HostSession& host, Application& app, const std::shared_ptr<OutgoingMailItem>& item,
                           const std::vector<std::string>& recipients, const std::string& envelope_from = {});

/// `addresses` with "<address>" read as "address", each once (letter case
/// ignored), in their order.
std::vector<std::string> EnvelopeAddresses(const std::vector<std::string>& addresses);

}  // namespace qb
