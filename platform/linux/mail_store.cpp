#include "platform/linux/mail_store.h"

#include "platform/linux/bounded_read.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// Enough for one screening's reads plus a wrapper still alive; and the
// bytes they hold are bounded too, so that a run of large messages does
// not keep several of them.
constexpr std::size_t kRecentParses = 4;
constexpr std::size_t kRecentBytes = 12u << 20;

}  // namespace

MailStore::MailStore(MailStoreConfig config)
    : config_(std::move(config)),
      inbox_(config_.maildir),
      sent_(files::JoinPath(config_.maildir, config_.sent_folder)),
      trash_(files::JoinPath(config_.maildir, config_.trash_folder)),
      contacts_(config_.contacts) {}

void MailStore::KeepRecent(std::shared_ptr<MimeMessage> parsed, std::size_t bytes) {
  recent_.push_back({std::move(parsed), bytes});
  recent_bytes_ += bytes;
  while (recent_.size() > 1 && (recent_.size() > kRecentParses || recent_bytes_ > kRecentBytes)) {
    recent_bytes_ -= recent_.front().bytes;
    recent_.pop_front();
  }
}

StoredMessage::StoredMessage(std::shared_ptr<MailStore> store, const maildir::Folder& folder, maildir::Entry entry)
    : store_(std::move(store)), folder_(folder), entry_(std::move(entry)) {}

Result<std::shared_ptr<MimeMessage>> StoredMessage::Content() {
  if (auto parsed = parsed_.lock()) return parsed;
  if (failure_) return *failure_;
  // One byte more than is parsed, so that the parse can say it left some out.
  const std::size_t limit = store_->config().limits.max_message_bytes + 1;
  auto bytes = ReadFilePrefix(folder_.PathOf(entry_), limit, SymbolicLinks::kRefuse);
  if (!bytes.ok() && bytes.kind() == FailureKind::kNotFound) {
    // Flags changed or an MUA moved it to cur/: the unique name finds it.
    auto copies = folder_.Find(entry_.unique);
    if (copies.ok() && !copies.value().empty()) {
      entry_ = copies.value().front();
      bytes = ReadFilePrefix(folder_.PathOf(entry_), limit, SymbolicLinks::kRefuse);
    }
  }
  if (!bytes.ok()) {
    // A message that vanished stays not found; a read fault keeps its kind.
    failure_ = Fail(bytes.kind(), "The message " + entry_.unique + " cannot be read from " + folder_.path() +
                                      ": " + bytes.description());
    return *failure_;
  }
  auto parsed = MimeMessage::Parse(bytes.value(), store_->config().limits);
  if (!parsed.ok()) {
    failure_ = Fail("The message " + entry_.unique + " cannot be read as mail: " + parsed.description());
    return *failure_;
  }
  std::shared_ptr<MimeMessage> shared = std::move(parsed.value());
  store_->KeepRecent(shared, bytes.value().size());
  parsed_ = shared;
  return shared;
}

Status StoredMessage::MoveToTrash() {
  if (Status s = store_->trash().CreateIfMissing(); !s.ok()) return s;
  return folder_.MoveTo(entry_, store_->trash());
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
    default:
      return Fail(FailureKind::kNotFound, "Property " + PropTagText(tag) + " not found");
  }
}

}  // namespace qb
