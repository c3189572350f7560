/*
 * Builds the message list from two sources: the store's listing, taken afresh each time, and
 * summaries parsed from header blocks, kept in known_ by identifier. List() asks the store for the
 * header blocks of unknown messages in one call, has Summary() parse them, then walks the listing
 * again to put the result in folder order. The read state comes from the current listing even for
 * a remembered message.
 */
#include "platform/linux/inbox_listing.h"

namespace qb {
namespace {

constexpr const char* kUnknownSender = "(unknown sender)";

}  // namespace

InboxListing::InboxListing(std::shared_ptr<MailStore> store, StoreFolder folder)
    : store_(std::move(store)), folder_(folder) {}

Result<std::vector<MessageSummary>> InboxListing::List() {
  auto listed = store_->List(folder_, StoreWhich::kAll);
  if (!listed.ok()) return listed.failure();
  const StoreMessages& messages = listed.value();

  StoreMessages unknown;
  for (const auto& message : messages) {
    if (known_.count(message->Identifier()) == 0) unknown.push_back(message);
  }
  std::unordered_map<std::string, MessageSummary> read;
  if (!unknown.empty()) {
    const auto blocks = store_->HeaderBlocks(unknown, kMaxHeaderBytes);
    // The store may answer with fewer blocks than asked, or with an empty one; such messages stay
    // out of `read` and get the fallback entry below.
    for (std::size_t i = 0; i < unknown.size() && i < blocks.size(); ++i) {
      if (!blocks[i]) continue;
      if (auto summary = Summary(*unknown[i], *blocks[i])) read.emplace(unknown[i]->Identifier(), std::move(*summary));
    }
  }

  std::unordered_map<std::string, MessageSummary> still_there;
  std::vector<MessageSummary> summaries;
  summaries.reserve(messages.size());
  for (const auto& message : messages) {
    MessageSummary summary;
    if (auto known = known_.find(message->Identifier()); known != known_.end()) {
      summary = known->second;
    } else if (auto found = read.find(message->Identifier()); found != read.end()) {
      summary = std::move(found->second);
    } else {
      summary.identifier = message->Identifier();
      summary.sender = kUnknownSender;
      summary.date = message->ArrivalTime();
      summary.unread = message->Unread();
      summaries.push_back(std::move(summary));
      continue;  // read again at the next listing
    }
    summary.unread = message->Unread();
    // Copied here before the next line moves the summary away.
    still_there.emplace(message->Identifier(), summary);
    summaries.push_back(std::move(summary));
  }
  // Replacing the whole map forgets messages that left the folder. A failed listing returns
  // earlier, so it leaves known_ as it was.
  known_ = std::move(still_there);
  return summaries;
}

std::optional<MessageSummary> InboxListing::Summary(const StoreMessage& message,
                                                    const std::string& header_block) const {
  auto parsed = MimeMessage::Parse(HeaderBlock(header_block), store_->limits());
  if (!parsed.ok()) return std::nullopt;
  MessageSummary summary;
  summary.identifier = message.Identifier();
  const MailboxText author = parsed.value()->Author();
  summary.address = parsed.value()->SenderAddress().ValueOr("");
  summary.sender = !author.name.empty() ? author.name : author.address;
  // With neither name nor address in the author, the sender address stands in, then the fixed
  // text, so the sender is not left empty.
  if (summary.sender.empty()) summary.sender = summary.address.empty() ? kUnknownSender : summary.address;
  summary.subject = parsed.value()->Subject();
  summary.date = parsed.value()->Date();
  if (!summary.date) summary.date = message.ArrivalTime();
  return summary;
}

}  // namespace qb
