// Address syntax for SMTP: the mail addresses the add-in sends to and
// from, address lists as the settings and the user write them, and the
// server setting; and the outside text around them.  An address that
// passes here may go into a header, an envelope or a URL as it stands;
// everything else is refused with a description fit for one log line (the
// offending text made one line by HeaderText).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb {

/// True for one plain ASCII addr-spec: a dot-atom local part, "@", and a
/// domain of letters, digits, "-" and dots (or a bracketed literal).
/// Nothing else: no display name, no angle brackets, no blanks.
bool IsPlainAddrSpec(std::string_view address);

/// The text after the last "@" of an address that has one.
std::string DomainOf(std::string_view address);

/// Outside text for a header that is not an address (a subject, a display
/// name) or for a failure's description: folded lines joined, any other
/// line break or control character made a blank, then valid UTF-8
/// (ValidUtf8).
std::string HeaderText(std::string_view text);

/// An address list as the settings hold it: "a@x; b@y", or with one
/// display name before them all, "Name <a@x; b@y>".
struct AddressList {
  std::string display_name;
  std::vector<std::string> addresses;
};

/// Reads such a list; "," separates as ";" does, and an address may stand
/// in angle brackets.  A line break anywhere, or a piece that is not a
/// plain addr-spec, is a failure whose description starts with `what`.
/// A blank text gives an empty list.
Result<AddressList> ParseAddressList(std::string_view text, std::string_view what);

/// Recipients as a user types them: separated by "," or ";" (not inside
/// double quotes), each an address, "<address>" or "Name <address>".
Result<std::vector<AddressList>> ParseTypedRecipients(std::string_view text);

/// The one recipient of a message the add-in sends: blanks around it are
/// dropped; a line break, or anything but a single plain addr-spec, is a
/// failure.
Result<std::string> ParseSingleRecipient(std::string_view text);

/// True when the text holds nothing but blanks and tabs.
bool IsBlank(std::string_view text);

/// Where an SMTP server listens.
struct SmtpEndpoint {
  /// A host name, an IPv4 address, or an IPv6 address in brackets.
  std::string host;
  int port = 25;
};

/// Whether `host` names this machine: "localhost", 127.0.0.0/8 or ::1
/// (bracketed or not).  Only there may a password travel in plain text.
bool IsLoopbackHost(std::string_view host);

/// Reads a server setting: "host" or "host:port" ("[v6 address]:port").
/// The port is `default_port` when the text names none.  A text with
/// anything a URL could read as more than a host (blanks, line breaks,
/// "/", "@", "?", "#", ...) or a port outside 1..65535 is a failure.
Result<SmtpEndpoint> ParseSmtpServer(std::string_view server, int default_port);

}  // namespace qb
