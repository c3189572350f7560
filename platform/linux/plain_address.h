// Address fields of the plain shape read without GMime, for the sender's
// address that every screened message asks for.  The plain shape is one
// mailbox:
//
//   [ display-name ] "<" addr-spec ">"   or   addr-spec
//
// where the display name is atoms (RFC 5322 atext) one blank apart, or one
// quoted string of printable ASCII without backslashes, and the addr-spec
// is a dot-atom local part, "@", and a domain of letters, digits and
// hyphens in dot-separated labels; blanks and line ends may stand around
// the mailbox and the angle brackets.  Anything else (lists, groups,
// comments, encoded words, quoted local parts, domain literals, IDN
// labels, bytes outside ASCII) is left to GMime.  For the plain shape both
// readings answer alike (the fuzz target "mime" checks it on every From,
// Sender, To and Cc value it meets).
#pragma once

#include <optional>
#include <string_view>

#include "platform/linux/mime_message.h"

namespace qb::mime {

/// The mailbox of a value of the plain shape, its name and address as
/// GMime gives them (internet_address_get_name, ..._mailbox_get_addr);
/// nothing for any other value.
std::optional<MailboxText> ReadPlainMailbox(std::string_view value);

}  // namespace qb::mime
