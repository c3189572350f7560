// What the desktop host's message list shows of a Maildir folder: for each
// message its sender, subject, date and whether it is unread.
//
// Only the header block of a message is read (at most kMaxHeaderBytes), and
// only once: a message is known by its unique name, so a later listing
// looks at the directory entries alone and takes the read state from the
// file name again.  Messages that left the folder are forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/maildir.h"
#include "platform/linux/mime_message.h"
#include "platform/result.h"

namespace qb {

struct MessageSummary {
  std::string unique;  ///< the Maildir unique name
  /// The From display name, else its address, else the sender address the
  /// screening would read; "(unknown sender)" when there is none.
  std::string sender;
  std::string subject;
  /// The Date header, else the delivery time the unique name begins with;
  /// seconds since the epoch.
  std::optional<std::int64_t> date;
  bool unread = false;
};

class InboxListing {
 public:
  /// The bytes of a message read for its summary.
  static constexpr std::size_t kMaxHeaderBytes = 64u << 10;

  /// `folder` must outlive the listing.
  InboxListing(const maildir::Folder& folder, MimeLimits limits = {});

  /// The folder's messages in its order (oldest delivery first).  A
  /// message that cannot be read is listed with what its file name says
  /// (and read again next time).  A failure when the folder cannot be
  /// listed.
  Result<std::vector<MessageSummary>> List();

 private:
  /// The summary of a message not seen before; nothing when it cannot be
  /// read now.
  std::optional<MessageSummary> Read(const maildir::Entry& entry) const;

  const maildir::Folder& folder_;
  MimeLimits limits_;
  std::unordered_map<std::string, MessageSummary> known_;
};

}  // namespace qb
