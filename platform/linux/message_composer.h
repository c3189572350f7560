// Composing the messages that leave by SMTP: the add-in's own mail
// (challenges, confirmations, error reports), written directly when its
// fields allow and with GMime otherwise, and what the user writes in the
// desktop host's compose window, with GMime.
//
// Outside text never reaches a header raw: an address holding anything
// but a plain addr-spec is refused (smtp_addresses.h), and a subject or
// display name has its line breaks and control characters replaced before
// GMime encodes it (RFC 2047 when it is not ASCII).  The body is
// text/plain; charset=utf-8, 7bit when it can be, else quoted-printable,
// with CR LF line ends.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/mail_sender.h"
#include "platform/result.h"

namespace qb {

/// What makes one message unique: its date and the local part of its
/// Message-ID.
struct MessageStamp {
  std::time_t date = 0;
  std::string unique;
};

/// A message ready for the wire, with its envelope.
struct ComposedMail {
  /// Headers and body, CR LF line ends.
  std::string data;
  /// Plain addr-specs.
  std::string envelope_from;
  std::string envelope_to;
};

/// The add-in's message: From (the mail's address list as an RFC 5322
/// mailbox list, or the configured sender address when the mail gives
/// none), a Sender with the first address when From holds several, To,
/// Subject, Date and Message-ID (in the domain of the first From address,
/// after the mail's Message-ID prefix when it has one) from `stamp`,
/// Reply-To (the configured reply address, its one display name on each of
/// its addresses), MIME-Version, Auto-Submitted when asked, and the body.
/// The envelope sender is the first From address, the envelope recipient
/// the To address.  A failure names the address that cannot be used (a To
/// that is not a single plain addr-spec, a line break in any address) or
/// says that no sender address is set.
Result<ComposedMail> ComposeOutgoingMail(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                         const MessageStamp& stamp);

/// The same message composed by GMime, field by field: what
/// ComposeOutgoingMail must equal byte for byte.  It takes this path itself
/// for a field it does not write directly (see ComposesDirectly).
Result<ComposedMail> ComposeOutgoingMailWithGMime(const SmtpConfiguration& configuration,
                                                  const OutgoingMail& mail, const MessageStamp& stamp);

/// True when ComposeOutgoingMail writes the message itself rather than
/// through GMime: every name and the subject printable ASCII that needs no
/// encoding, escaping or folding, and a body that is 7bit as it stands.
bool ComposesDirectly(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                      const MessageStamp& stamp);

/// The value of a From field for `address` (a plain addr-spec) with the
/// display name `name`: "Name <address>", the name made one line
/// (HeaderText), quoted where RFC 5322 needs it and RFC 2047-encoded when
/// it is not ASCII; the address alone when the name is blank.
std::string MailboxFieldValue(std::string_view name, const std::string& address);

/// A message the user writes in the desktop host's compose window.
struct UserMessage {
  /// The user's display name (may be empty) and address.
  std::string from_name;
  std::string from_address;
  /// Recipients as typed: separated by "," or ";", each a plain address,
  /// "<address>" or "Name <address>".
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
};

/// Composes `message` as RFC 5322 text with CR LF line ends: From, To, Cc,
/// Subject, MIME-Version and the body.  Date and Message-ID are the
/// submission's business.  A failure names an address that is not a plain
/// addr-spec, or says that no recipient or no sender address is given.
Result<std::string> ComposeUserMessage(const UserMessage& message);

}  // namespace qb
