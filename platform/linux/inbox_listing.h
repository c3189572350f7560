// What the desktop host's message list shows of a store folder: for each
// message its sender, subject, date and whether it is unread.
//
// Only the header block of a message is read (at most kMaxHeaderBytes), and
// only once: a message is known by its identifier, so a later listing
// takes the folder's listing alone (read state included) and reads only
// the headers of messages not seen before, all of them in one go (a
// server's store fetches them in batches).  Messages that left the folder
// are forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/mail_store.h"
#include "platform/result.h"

namespace qb {

struct MessageSummary {
  std::string identifier;  ///< the message's identifier in the store
  /// The From display name, else its address, else the sender address the
  /// screening would read; "(unknown sender)" when there is none.
  std::string sender;
  /// The sender address the screening reads; empty when there is none.
  std::string address;
  std::string subject;
  /// The Date header, else the arrival time the store knows; seconds
  /// since the epoch.
  std::optional<std::int64_t> date;
  bool unread = false;
};

class InboxListing {
 public:
  /// The bytes of a message read for its summary.
  static constexpr std::size_t kMaxHeaderBytes = 64u << 10;

  InboxListing(std::shared_ptr<MailStore> store, StoreFolder folder = StoreFolder::kInbox);

  /// The folder's messages in its order (oldest first).  A message that
  /// cannot be read is listed with what the listing says of it (and read
  /// again next time).  A failure when the folder cannot be listed.
  Result<std::vector<MessageSummary>> List();

 private:
  /// The summary of a message from its header block.
  std::optional<MessageSummary> Summary(const StoreMessage& message, const std::string& header_block) const;

  std::shared_ptr<MailStore> store_;
  StoreFolder folder_;
  std::unordered_map<std::string, MessageSummary> known_;
};

}  // namespace qb
