/*
 * Maps the store's four folders to Maildir folders under one root. A walk pairs a listing with two
 * functions, one making the message at a position and one giving just its identifier, so message
 * objects are made on demand. Those objects and walks refer back to the store and its folders, so
 * the store must outlive them. A message starts from the directory entry it was listed with and
 * searches by unique name when that entry no longer leads to a file.
 */
#include "platform/linux/maildir_store.h"

#include <cctype>

#include "platform/text_files.h"

namespace qb {
namespace {

/// The delivery time a unique name begins with ("1700000001.M1P1.host").
std::optional<std::int64_t> DeliveryTime(std::string_view unique) {
  std::int64_t seconds = 0;
  std::size_t digits = 0;
  // Stopping at 12 digits keeps the sum below 10^12, far from overflow. The cast is needed because
  // isdigit is undefined for a negative char.
  for (; digits < unique.size() && digits < 12 && std::isdigit(static_cast<unsigned char>(unique[digits]));
       ++digits) {
    seconds = seconds * 10 + (unique[digits] - '0');
  }
  // "1700000001.M1P1.host" stops at the dot after 10 digits and gives 1700000001; digits alone are
  // accepted too. "17x.host" gives nothing, and neither does a run of 13 digits, since the
  // character after the twelfth is no dot.
  if (digits == 0 || (digits < unique.size() && unique[digits] != '.')) return std::nullopt;
  return seconds;
}

class MaildirMessage final : public StoreMessage {
 public:
  MaildirMessage(const MaildirStore& store, const maildir::Folder& folder, maildir::Entry entry)
      : store_(store),
        folder_(folder),
        entry_(std::move(entry)),
        identifier_(maildir::IdentifierOf(entry_.unique())) {}

  const std::string& Identifier() const override { return identifier_; }
  bool Unread() const override { return entry_.unread(); }
  std::optional<std::int64_t> ArrivalTime() const override { return DeliveryTime(entry_.unique()); }

  Result<std::string> Read(std::size_t limit) override {
    auto bytes = folder_.Read(entry_, limit);
    // Only a missing file leads to a search, which scans the folder; any other failure would not
    // be cured by looking elsewhere.
    if (!bytes.ok() && bytes.kind() == FailureKind::kNotFound) {
      // Flags changed or an MUA moved it to cur/: the unique name finds it.
      auto copies = folder_.Find(entry_.unique());
      if (copies.ok() && !copies.value().empty()) {
        // Keeping the entry found lets later reads and moves start from the new place, and
        // Unread() then answers from the new flags. identifier_ stays right because the unique
        // name is the same. There is one retry; if the file moves again, that failure is returned.
        entry_ = copies.value().front();
        bytes = folder_.Read(entry_, limit);
      }
    }
    if (!bytes.ok()) {
      // A message that vanished stays not found; a read fault keeps its kind.
      return Fail(bytes.kind(), "The message " + std::string(entry_.unique()) + " cannot be read from " +
                                    folder_.path() + ": " + bytes.description());
    }
    return std::move(bytes).value();
  }

  Status MoveToTrash() override { return MoveTo(StoreFolder::kTrash); }

  Status MoveTo(StoreFolder target) override {
    if (target == StoreFolder::kSent)
      return Fail(FailureKind::kPermanent, "Mail is not moved into Sent Items");
    const maildir::Folder& to = store_.FolderOf(target);
    // Comparing addresses works because folder_ refers to one of the store's own folder members,
    // as does what FolderOf returns. A move to where the message already is succeeds without
    // touching the disk.
    if (&to == &folder_) return {};
    // Mail going into the Inbox loses its S flag, so an unread listing shows it; the other targets
    // keep the read state.
    if (target == StoreFolder::kInbox) return folder_.MoveUnreadTo(entry_, to);
    return folder_.MoveTo(entry_, to);
  }

 private:
  const MaildirStore& store_;
  const maildir::Folder& folder_;
  // Must stay declared before identifier_: members are initialized in declaration order, and
  // identifier_ is computed from this one.
  maildir::Entry entry_;
  std::string identifier_;
};

}  // namespace

// The order matters: the base class reads config before it is moved from, and the folders read
// config_, which is declared ahead of them.
MaildirStore::MaildirStore(MaildirStoreConfig config)
    : MailStore(ContactBook(config.contacts), config.limits),
      config_(std::move(config)),
      inbox_(config_.maildir),
      sent_(files::JoinPath(config_.maildir, config_.sent_folder)),
      trash_(files::JoinPath(config_.maildir, config_.trash_folder)),
      held_(files::JoinPath(config_.maildir, config_.held_folder)) {}

const maildir::Folder& MaildirStore::FolderOf(StoreFolder folder) const {
  switch (folder) {
    case StoreFolder::kSent:
      return sent_;
    case StoreFolder::kHeld:
      return held_;
    case StoreFolder::kTrash:
      return trash_;
    // The Inbox leaves the switch and shares the final return with any value outside the
    // enumeration.
    case StoreFolder::kInbox:
      break;
  }
  return inbox_;
}

Status MaildirStore::Open() {
  if (Status s = inbox_.Check(); !s.ok()) return s;
  // Check has shown that the subfolders exist; this shows that their names can be read, and leaves
  // a listing that the first walk can reuse.
  if (Status listed = inbox_.Survey(); !listed.ok()) {
    return Fail("cannot read the mailbox: " + listed.description());
  }
  return {};
}

Result<StoreWalk> MaildirStore::Walk(StoreFolder folder, StoreWhich which) {
  const maildir::Folder& where = FolderOf(folder);
  if (Status s = where.Check(); !s.ok()) return s.failure();
  auto listed = where.List(which == StoreWhich::kUnread ? maildir::Which::kUnread : maildir::Which::kAll);
  if (!listed.ok()) return listed.failure();
  const maildir::Listing& listing = listed.value();
  // listing is captured by value because listed ends with this call; the copies share one set of
  // names, so this is cheap. Both functions expect i below listing.size().
  return StoreWalk(
      listing.size(),
      [this, &where, listing](std::size_t i) {
        return std::shared_ptr<StoreMessage>(std::make_shared<MaildirMessage>(*this, where, listing[i]));
      },
      [listing](std::size_t i) { return maildir::IdentifierOf(listing.unique(i)); });
}

Result<StoreMessages> MaildirStore::List(StoreFolder folder, StoreWhich which) {
  auto walk = Walk(folder, which);
  if (!walk.ok()) return walk.failure();
  return walk.value().TakeAll();
}

std::vector<std::optional<std::string>> MaildirStore::HeaderBlocks(const StoreMessages& messages,
                                                                   std::size_t max_bytes) {
  std::vector<std::optional<std::string>> blocks;
  blocks.reserve(messages.size());
  for (const auto& message : messages) {
    auto bytes = message->Read(max_bytes);
    if (!bytes.ok()) {
      // An unreadable message gets an empty slot, so block i still belongs to message i.
      blocks.emplace_back();
      continue;
    }
    blocks.emplace_back(std::string(HeaderBlock(bytes.value())));
  }
  return blocks;
}

Status MaildirStore::AddRead(StoreFolder folder, std::string_view message) {
  return FolderOf(folder).Add(message, "S").status();
}

}  // namespace qb
