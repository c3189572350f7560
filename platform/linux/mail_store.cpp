/*
 * Shares parsed messages between item handles and the store and supplies the store's default walk,
 * property lookup and header splitting. A StoredMessage reads and parses on the first Content()
 * call, then hands the result to its store, which owns it in a short queue. The handle itself
 * holds only a weak reference, so a message pushed out of that queue and held by no caller is read
 * again.
 */
#include "platform/linux/mail_store.h"

#include <algorithm>

namespace qb {
namespace {

// Enough for one screening's reads plus a wrapper still alive; and the
// bytes they hold are bounded too, so that a run of large messages does
// not keep several of them.
constexpr std::size_t kRecentParses = 4;
constexpr std::size_t kRecentBytes = 12u << 20;

}  // namespace

bool MailStore::ServerKind() const {
  const std::vector<std::string> names = TopFolderNames();
  return std::find(names.begin(), names.end(), kServerFoldersName) != names.end();
}

// The newest message stays even when it alone exceeds kRecentBytes. With 8 MiB held, adding 5 MiB
// makes 13 MiB, over the limit of 12, so the older one goes and 5 MiB remain.
void MailStore::KeepRecent(std::shared_ptr<MimeMessage> parsed, std::size_t bytes) {
  recent_.push_back({std::move(parsed), bytes});
  recent_bytes_ += bytes;
  while (recent_.size() > 1 && (recent_.size() > kRecentParses || recent_bytes_ > kRecentBytes)) {
    recent_bytes_ -= recent_.front().bytes;
    recent_.pop_front();
  }
}

StoredMessage::StoredMessage(std::shared_ptr<MailStore> store, std::shared_ptr<StoreMessage> message)
    : store_(std::move(store)), message_(std::move(message)) {}

Result<std::shared_ptr<MimeMessage>> StoredMessage::Content() {
  if (auto parsed = parsed_.lock()) return parsed;
  // Checked before reading, so a message that failed for good costs no second read or parse.
  if (failure_) return *failure_;
  // One byte more than is parsed, so that the parse can say it left some out.
  auto bytes = message_->Read(store_->limits().max_message_bytes + 1);
  if (!bytes.ok()) {
    if (bytes.kind() != FailureKind::kTemporary) failure_ = bytes.failure();
    return bytes.failure();
  }
  auto parsed = MimeMessage::Parse(bytes.value(), store_->limits());
  if (!parsed.ok()) {
    failure_ = Fail("The message " + Identifier() + " cannot be read as mail: " + parsed.description());
    return *failure_;
  }
  std::shared_ptr<MimeMessage> shared = std::move(parsed.value());
  store_->KeepRecent(shared, bytes.value().size());
  parsed_ = shared;
  return shared;
}

void StoredMessage::ReadAhead() {
  // The result can be dropped: a lasting failure is kept in failure_ for the next Content(), and a
  // temporary one is tried again there.
  if (!store_->ServerKind()) (void)Content();
}

Result<StoreWalk> MailStore::Walk(StoreFolder folder, StoreWhich which) {
  auto listed = List(folder, which);
  if (!listed.ok()) return listed.failure();
  return StoreWalk::Of(std::move(listed.value()), [](const StoreMessage& m) { return m.Identifier(); });
}

Result<std::string> ReadProperty(const MimeMessage& message, PropTag tag) {
  switch (tag) {
    case PropTag::kMessageClass:
      return message.MessageClass();
    case PropTag::kSubject:
      return message.Subject();
    case PropTag::kSenderEmailAddress:
      return message.SenderAddress();
    case PropTag::kOriginalSubject:
      return message.OriginalSubject();
    case PropTag::kDisplayTo:
      return message.DisplayTo();
    case PropTag::kTransportMessageHeaders:
      return message.TransportHeaders();
    case PropTag::kOriginalMessageId:
      return message.OriginalMessageId();
    case PropTag::kInternetMessageId:
      return message.MessageId();
    default:
      return Fail(FailureKind::kNotFound, "Property " + PropTagText(tag) + " not found");
  }
}

std::string_view HeaderBlock(std::string_view bytes) {
  // Looks for a line end directly followed by another, LF or CR LF. In "A: b\n\nbody" the first LF
  // is at 4 and the next at 5, so six bytes are returned.
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos; ++at) {
    const std::size_t next = at + 1;
    if (next < bytes.size() && bytes[next] == '\n') return bytes.substr(0, next + 1);
    if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') {
      return bytes.substr(0, next + 2);
    }
  }
  return bytes;
}

}  // namespace qb
