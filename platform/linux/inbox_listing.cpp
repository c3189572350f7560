#include "platform/linux/inbox_listing.h"

#include <cctype>

#include "platform/linux/bounded_read.h"

namespace qb {
namespace {

constexpr const char* kUnknownSender = "(unknown sender)";

/// The header block of `bytes`: up to and including the first empty line.
std::string_view HeaderBlock(std::string_view bytes) {
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos; ++at) {
    const std::size_t next = at + 1;
    if (next < bytes.size() && bytes[next] == '\n') return bytes.substr(0, next + 1);
    if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') {
      return bytes.substr(0, next + 2);
    }
  }
  return bytes;
}

/// The delivery time a unique name begins with ("1700000001.M1P1.host").
std::optional<std::int64_t> DeliveryTime(const std::string& unique) {
  std::int64_t seconds = 0;
  std::size_t digits = 0;
  for (; digits < unique.size() && digits < 12 && std::isdigit(static_cast<unsigned char>(unique[digits]));
       ++digits) {
    seconds = seconds * 10 + (unique[digits] - '0');
  }
  if (digits == 0 || (digits < unique.size() && unique[digits] != '.')) return std::nullopt;
  return seconds;
}

}  // namespace

InboxListing::InboxListing(const maildir::Folder& folder, MimeLimits limits)
    : folder_(folder), limits_(limits) {}

Result<std::vector<MessageSummary>> InboxListing::List() {
  auto entries = folder_.List(maildir::Which::kAll);
  if (!entries.ok()) return entries.failure();
  std::unordered_map<std::string, MessageSummary> still_there;
  std::vector<MessageSummary> listed;
  listed.reserve(entries.value().size());
  for (const maildir::Entry& entry : entries.value()) {
    MessageSummary summary;
    if (auto known = known_.find(entry.unique); known != known_.end()) {
      summary = known->second;
    } else if (auto read = Read(entry)) {
      summary = std::move(*read);
    } else {
      summary.unique = entry.unique;
      summary.sender = kUnknownSender;
      summary.date = DeliveryTime(entry.unique);
      summary.unread = entry.unread();
      listed.push_back(std::move(summary));
      continue;  // read again at the next listing
    }
    summary.unread = entry.unread();
    still_there.emplace(entry.unique, summary);
    listed.push_back(std::move(summary));
  }
  known_ = std::move(still_there);
  return listed;
}

std::optional<MessageSummary> InboxListing::Read(const maildir::Entry& entry) const {
  auto bytes = ReadFilePrefix(folder_.PathOf(entry), kMaxHeaderBytes, SymbolicLinks::kRefuse);
  if (!bytes.ok()) return std::nullopt;
  auto message = MimeMessage::Parse(HeaderBlock(bytes.value()), limits_);
  if (!message.ok()) return std::nullopt;
  MessageSummary summary;
  summary.unique = entry.unique;
  const MailboxText author = message.value()->Author();
  summary.sender = !author.name.empty() ? author.name : author.address;
  if (summary.sender.empty()) summary.sender = message.value()->SenderAddress().ValueOr(kUnknownSender);
  summary.subject = message.value()->Subject();
  summary.date = message.value()->Date();
  if (!summary.date) summary.date = DeliveryTime(entry.unique);
  return summary;
}

}  // namespace qb
