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
    kNotTaken,          ///< the server could not be reached, or refused for now (4xx)
    kRecipientUnknown,  ///< the server refused a recipient as unknown (550, 551, 553)
    kRefused,           ///< the server refused the message for good (another 5xx)
  };
  Kind kind = Kind::kSent;
  /// What went wrong, in one line; empty when sent.
  std::string problem;
  /// The message as the recipients other than the user took it (without
  /// the watermark), when sent.
  std::string message;

  bool sent() const { return kind == Kind::kSent; }
};

/// Raises `app`'s send event on `item`, its recipients being `recipients`
/// (the add-in's send hook may white-list them, and marks mail to the user
/// with the personal key), then submits the message, its Bcc removed,
/// through the host's SMTP account, adding From, Date and Message-ID when
/// it has none (From: `full_name` <sender> when a full name is given).
///
/// The personal key reaches no one but the user: when the send event
/// changed the message (the watermark) and it goes to the user and to
/// others, the user's own addresses receive the changed message and the
/// others the message as it was before the send event, as two
/// submissions, the user's first (so that a failure of the second can
/// only ever repeat the user's copy when the caller tries again).  When
/// no recipient is one of the user's own addresses, everyone receives the
/// message as it was before.
///
/// The envelope sender is `envelope_from` when given, else the message's
/// From address, else the user's first own address; EHLO names its
/// domain.
SubmitOutcome SubmitAsHost(HostSession& host, Application& app, const std::shared_ptr<OutgoingMailItem>& item,
                           const std::vector<std::string>& recipients, const std::string& envelope_from = {},
                           const std::string& full_name = {});

/// `addresses` with "<address>" read as "address", each once (letter case
/// ignored), in their order.
std::vector<std::string> EnvelopeAddresses(const std::vector<std::string>& addresses);

}  // namespace qb
