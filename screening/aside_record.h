// The record of mail the screening put aside: "Asidelog.txt" in the user
// files folder, one line for each message the screening deleted or held,
// written once the message has left the Inbox.  A message that comes back
// into the Inbox later (the user moved it back by hand, with any mail
// program, or released it) is known by it and kept, neither deleted nor
// challenged again.
//
// One line per message, in the order put aside, each ending in CR LF:
//
//   yyyy-mm-ddThh:mm:ss TAB held|deleted TAB identifier TAB sender TAB Message-ID
//
// A message counts as one put aside when its identifier is on a line (a
// Maildir keeps a message's name when a mail program moves it back), or
// when its Message-ID is, together with its sender (letter case ignored):
// an IMAP client gives a message moved back a new identifier.  A message
// without a Message-ID is known by its identifier alone.  The file is only
// ever appended to (whole lines, under the files lock).
#pragma once

#include <string_view>

#include "context/context.h"
#include "platform/result.h"

namespace qb {

inline constexpr std::string_view kAsideLogName = "Asidelog.txt";

enum class PutAside { kDeleted, kHeld };

/// What is known of a message that is put aside.
struct AsideNote {
  std::string_view identifier;
  std::string_view sender;
  std::string_view message_id;
};

/// Appends the message's line.  Without a user files folder there is
/// nothing to note: success.
Status NotePutAside(Context& ctx, PutAside how, const AsideNote& message);

/// Whether the record holds the message (see above).  False without a
/// user files folder or a record.  A record that cannot be read is a
/// failure; so is a line that matches by its hash and cannot be read back
/// to confirm it (the record was cut since it was read).
Result<bool> WasPutAside(Context& ctx, const AsideNote& message);

}  // namespace qb
