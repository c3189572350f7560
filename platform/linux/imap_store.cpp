/*
 * Presents the folders of an IMAP account as a MailStore whose messages are known by UIDVALIDITY
 * and UID. Commands on folders and messages go through WithConnection, which connects when needed
 * and may repeat an operation once if the connection broke under it. Inside an operation, Select
 * comes before commands that name a UID, as UIDs mean something only within the selected folder;
 * its answer is kept until the folder or the connection changes. Connect also learns the server's
 * names for special folders, so names are to be read after it. ImapMessage objects hold no content
 * and call back into Fetch and Move.
 */
#include "platform/linux/imap_store.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/text.h"

namespace qb {
namespace {

using Steady = std::chrono::steady_clock;

// Every UID one search may give: a mailbox of millions is beyond a screener.
constexpr std::size_t kMaxUids = 4u << 20;
// Listings leave out what is marked deleted: a message moved by COPY on a
// server without UIDPLUS keeps only that flag.
constexpr const char* kAllCriteria = "UNDELETED";
constexpr const char* kUnreadCriteria = "UNSEEN UNDELETED";

std::string FolderWord(StoreFolder folder) {
  switch (folder) {
    case StoreFolder::kSent:
      return "Sent Items";
    case StoreFolder::kHeld:
      return "held-mail";
    case StoreFolder::kTrash:
      return "Trash";
    case StoreFolder::kInbox:
      break;
  }
  return "Inbox";
}

// A mailbox name as a command argument.
Result<std::string> MailboxArgument(const std::string& name) {
  auto quoted = ImapQuoted(name);
  if (!quoted) return Fail("The IMAP folder name \"" + name + "\" cannot be used");
  return *quoted;
}

// Zero is refused, since neither a UID nor a UIDVALIDITY can be 0. On failure uid keeps its value;
// Select relies on that to notice a bad UIDVALIDITY, which it leaves at 0.
bool ParseUid(std::string_view text, std::uint32_t& uid) {
  ImapItem item{ImapItem::Type::kAtom, std::string(text), {}};
  const auto number = item.Number();
  if (!number || *number == 0) return false;
  uid = *number;
  return true;
}

// The value of an attribute whose name begins with `prefix` ("BODY[]"
// matches "BODY[]<0>"), or null.
ImapItem* AttributeStartingWith(ImapResponse& fetch, std::string_view prefix) {
  // Unlike FetchAttribute this gives a pointer that can be written through, so that Fetch can move
  // a large body out of the response instead of copying it.
  if (fetch.name != "FETCH" || fetch.items.empty() || fetch.items.front().type != ImapItem::Type::kList) {
    return nullptr;
  }
  std::vector<ImapItem>& attributes = fetch.items.front().items;
  for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
    if (attributes[i].type == ImapItem::Type::kAtom && UpperCase(attributes[i].text).rfind(prefix, 0) == 0) {
      return &attributes[i + 1];
    }
  }
  return nullptr;
}

std::optional<std::uint32_t> FetchedUid(const ImapResponse& fetch) {
  const ImapItem* uid = FetchAttribute(fetch, "UID");
  return uid ? uid->Number() : std::nullopt;
}

// A handle on one message: it keeps a reference to the store, which must outlive it, and the
// numbering under which the message was listed. Passing uidvalidity_ back with each read or move
// lets the store notice that the folder was renumbered since.
class ImapMessage final : public StoreMessage {
 public:
  ImapMessage(ImapStore& store, StoreFolder folder, std::uint32_t uidvalidity, std::uint32_t uid, bool unread)
      : store_(store),
        folder_(folder),
        uidvalidity_(uidvalidity),
        uid_(uid),
        unread_(unread),
        identifier_(ImapIdentifier(uidvalidity, uid)) {}

  const std::string& Identifier() const override { return identifier_; }
  bool Unread() const override { return unread_; }
  std::optional<std::int64_t> ArrivalTime() const override { return std::nullopt; }
  Result<std::string> Read(std::size_t limit) override { return store_.Fetch(folder_, uidvalidity_, uid_, limit); }
  Status MoveToTrash() override { return MoveTo(StoreFolder::kTrash); }
  Status MoveTo(StoreFolder target) override { return store_.Move(folder_, uidvalidity_, uid_, target); }

  std::uint32_t uid() const { return uid_; }
  StoreFolder folder() const { return folder_; }

 private:
  ImapStore& store_;
  StoreFolder folder_;
  std::uint32_t uidvalidity_;
  std::uint32_t uid_;
  bool unread_;
  std::string identifier_;
};

}  // namespace

// Writes both numbers as eight hex digits each, lowest digit first from the right. UIDVALIDITY 7
// and UID 42 give "000000070000002A"; the fixed width keeps different pairs from giving the same
// text.
std::string ImapIdentifier(std::uint32_t uidvalidity, std::uint32_t uid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id(16, '0');
  for (int i = 7; i >= 0; --i) {
    id[static_cast<std::size_t>(i)] = kHex[uidvalidity & 0xF];
    id[static_cast<std::size_t>(i) + 8] = kHex[uid & 0xF];
    uidvalidity >>= 4;
    uid >>= 4;
  }
  return id;
}

// Expands a set such as "4,9:7" into 4, 7, 8, 9. The ends of a range may come in either order, and
// overlapping ranges are merged by the sort and unique at the end.
Result<std::vector<std::uint32_t>> ExpandUidSet(std::string_view set, std::size_t max_uids) {
  std::vector<std::uint32_t> uids;
  const auto malformed = [&set] { return Fail("The IMAP server sent a malformed set of UIDs: " + std::string(set.substr(0, 80))); };
  if (set.empty()) return malformed();
  while (!set.empty()) {
    const auto comma = set.find(',');
    const std::string_view range = set.substr(0, comma);
    set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
    const auto colon = range.find(':');
    std::uint32_t low = 0, high = 0;
    if (!ParseUid(range.substr(0, colon), low)) return malformed();
    high = low;
    if (colon != std::string_view::npos && !ParseUid(range.substr(colon + 1), high)) return malformed();
    if (low > high) std::swap(low, high);
    // Tested before the range is expanded, so a short text like "1:4294967295" cannot make the
    // vector grow beyond max_uids. Repeated UIDs count here, as duplicates are removed later.
    if (static_cast<std::size_t>(high - low) + 1 > max_uids - std::min(max_uids, uids.size())) {
      return Fail("The IMAP server named more messages than a screening takes");
    }
    // The counter has 64 bits because high may be 4294967295; a 32-bit one would wrap to 0 there
    // and the loop would not end.
    for (std::uint64_t uid = low; uid <= high; ++uid) uids.push_back(static_cast<std::uint32_t>(uid));
    if (comma == std::string_view::npos) break;
  }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

// The returned connector asks for the secret anew on each call, so a reconnect uses whatever
// secret() gives at that time. A failure to get it is returned before a connection is opened.
ImapConnector MakeImapConnector(ImapEndpoint endpoint, std::function<Result<ImapSecret>()> secret,
                                ImapTimeouts timeouts, ImapLimits limits) {
  return [endpoint = std::move(endpoint), secret = std::move(secret), timeouts,
          limits]() -> Result<std::unique_ptr<ImapConnection>> {
    auto given = secret();
    if (!given.ok()) return given.failure();
    return ImapConnection::Open(endpoint, given.value(), timeouts, limits);
  };
}

// The base class is built before the members, so contacts and limits are read while config is
// still whole; the move into config_ comes after.
ImapStore::ImapStore(ImapStoreConfig config, ImapConnector connector)
    : MailStore(ContactBook(config.contacts), config.limits),
      config_(std::move(config)),
      connector_(std::move(connector)) {}

ImapStore::~ImapStore() { Close(); }

// Logout needs the connection, so it comes before the reset. The selection is a state of that
// connection on the server and must be forgotten with it. Calling this twice does no harm, as
// there is no connection left the second time.
void ImapStore::Close() {
  if (connection_) connection_->Logout();
  connection_.reset();
  selected_.reset();
  selected_folder_.reset();
}

std::vector<std::string> ImapStore::TopFolderNames() const {
  return {config_.endpoint.user + "@" + config_.endpoint.host, std::string(kServerFoldersName)};
}

std::string ImapStore::Where() const {
  return std::string(config_.endpoint.security == ImapSecurity::kTls ? "imaps://" : "imap://") +
         config_.endpoint.user + "@" + Describe(config_.endpoint);
}

// The names other than INBOX are filled in by FindSpecialFolders, so they hold only after a
// connection was made, and a reconnect may change them. The reference returned is to a member or a
// static and not to a copy.
const std::string& ImapStore::NameOf(StoreFolder folder) const {
  static const std::string kInbox = "INBOX";
  switch (folder) {
    case StoreFolder::kSent:
      return sent_name_;
    case StoreFolder::kHeld:
      return held_name_;
    case StoreFolder::kTrash:
      return trash_name_;
    case StoreFolder::kInbox:
      break;
  }
  return kInbox;
}

Status ImapStore::Connect() {
  connection_.reset();
  selected_.reset();
  selected_folder_.reset();
  // For retry_pause after a temporary failure the stored failure is given again without trying the
  // network, so a run of calls does not wait for a dead server each time. unreachable_ is set
  // together with unreachable_since_, so it can be read here.
  if (unreachable_since_ && Steady::now() - *unreachable_since_ < config_.retry_pause) return *unreachable_;
  auto opened = connector_();
  if (!opened.ok()) {
    // Other kinds start no pause: the next call tries to connect again at once.
    if (opened.kind() == FailureKind::kTemporary) {
      unreachable_since_ = Steady::now();
      unreachable_ = opened.failure();
    }
    return opened.failure();
  }
  unreachable_since_.reset();
  connection_ = std::move(opened.value());
  // This fails only when the connection broke, so the connection_ left behind is marked broken and
  // WithConnection replaces it on the next call.
  if (Status found = FindSpecialFolders(*connection_); !found.ok()) return found;
  return {};
}

// Runs the operation at most twice. The second run comes only if the first failed with a temporary
// failure and left the connection broken, as when a server has dropped an idle client. An
// operation must therefore be able to start over, with results of the first run cleared or
// overwritten. A failure to connect is returned without another attempt.
Status ImapStore::WithConnection(const std::function<Status(ImapConnection&)>& operation) {
  for (int attempt = 0;; ++attempt) {
    if (!connection_ || connection_->broken()) {
      if (Status connected = Connect(); !connected.ok()) return connected;
    }
    Status done = operation(*connection_);
    if (done.ok() || !connection_->broken() || done.kind() != FailureKind::kTemporary || attempt > 0) {
      return done;
    }
  }
}

Status ImapStore::FindSpecialFolders(ImapConnection& connection) {
  trash_name_.clear();
  sent_name_.clear();
  // What was known to exist was known of an earlier connection; folders may have been removed
  // since, so both flags start again at false.
  trash_ready_ = false;
  held_ready_ = false;
  std::string delimiter;
  // With SPECIAL-USE the server lists just the folders that carry a role; otherwise the whole list
  // is asked for and searched for the same attributes.
  const std::string command = connection.Has("SPECIAL-USE") ? "LIST (SPECIAL-USE) \"\" \"*\"" : "LIST \"\" \"*\"";
  Status listed = connection.Run(command, [this, &delimiter](ImapResponse&& r) {
    if (r.name != "LIST" || r.items.size() < 3 || r.items[0].type != ImapItem::Type::kList) return Status();
    const ImapItem& name = r.items[2];
    if (name.type != ImapItem::Type::kAtom && name.type != ImapItem::Type::kString) return Status();
    if (delimiter.empty() && r.items[1].type == ImapItem::Type::kString) delimiter = r.items[1].text;
    for (const ImapItem& attribute : r.items[0].items) {
      // The first folder with the attribute wins. It was listed, so it exists, and EnsureFolder
      // need not create it.
      if (attribute.IsAtom("\\TRASH") && trash_name_.empty()) {
        trash_name_ = name.text;
        trash_ready_ = true;
      }
      if (attribute.IsAtom("\\SENT") && sent_name_.empty()) sent_name_ = name.text;
    }
    return Status();
  });
  // A refused LIST on a working connection is not an error: the names from the configuration take
  // the place of those not found.
  if (!listed.ok() && connection.broken()) return listed;
  if (trash_name_.empty()) trash_name_ = config_.trash_folder;
  if (sent_name_.empty()) sent_name_ = config_.sent_folder;
  // The held folder's levels are written with "/"; the server may separate
  // them with another character (a Maildir++ server with ".").  LIST with
  // an empty name tells the separator when no folder above did.
  if (delimiter.empty()) {
    Status asked = connection.Run("LIST \"\" \"\"", [&delimiter](ImapResponse&& r) {
      if (r.name == "LIST" && r.items.size() >= 2 && r.items[1].type == ImapItem::Type::kString) {
        delimiter = r.items[1].text;
      }
      return Status();
    });
    if (!asked.ok() && connection.broken()) return asked;
  }
  held_name_ = config_.held_folder;
  // With "." as separator, "a/b" becomes "a.b". An empty separator, from a server that told none,
  // leaves the name as configured.
  if (delimiter.size() == 1 && delimiter != "/")
    std::replace(held_name_.begin(), held_name_.end(), '/', delimiter[0]);
  return {};
}

Result<ImapStore::Selected> ImapStore::Select(ImapConnection& connection, StoreFolder folder) {
  // The kept answer saves a SELECT for operations that follow one another in the same folder.
  // selected_ and selected_folder_ are set and cleared together.
  if (selected_ && selected_folder_ == folder) return *selected_;
  // Cleared before the command is sent, because a SELECT that fails leaves no folder selected on
  // the server, and the old answer would then be wrong.
  selected_.reset();
  selected_folder_.reset();
  auto mailbox = MailboxArgument(NameOf(folder));
  if (!mailbox.ok()) return mailbox.failure();
  Selected selected{NameOf(folder), 0};
  // Sent Items is only read: EXAMINE leaves its flags alone.
  const std::string verb = folder == StoreFolder::kSent ? "EXAMINE " : "SELECT ";
  Status done = connection.Run(verb + mailbox.value(), [&selected](ImapResponse&& r) {
    if (r.IsStatus("OK") && r.CodeName() == "UIDVALIDITY") {
      // The result is not looked at: when the number cannot be read, uidvalidity stays 0 and the
      // check after the command catches it.
      ParseUid(r.CodeArgument(), selected.uidvalidity);
    }
    return Status();
  });
  if (!done.ok()) {
    // A refusal that trying again cannot mend means the folder is missing.
    if (done.kind() == FailureKind::kNotFound || done.kind() == FailureKind::kPermanent) {
      return Fail(FailureKind::kNotFound, "There is no " + FolderWord(folder) + " folder \"" + selected.name + "\" on " +
                                   Where() + ": " + done.description());
    }
    return done.failure();
  }
  // Without it there is no telling whether a UID seen earlier still means the same message, so
  // such a folder is not used.
  if (selected.uidvalidity == 0) {
    return Fail("The IMAP server " + connection.server() + " gave the folder " + selected.name + " no UIDVALIDITY");
  }
  selected_ = selected;
  selected_folder_ = folder;
  return selected;
}

Status ImapStore::Open() {
  return WithConnection([this](ImapConnection& connection) { return Select(connection, StoreFolder::kInbox).status(); });
}

Status ImapStore::Check(StoreFolder folder) {
  return WithConnection([this, folder](ImapConnection& connection) { return Select(connection, folder).status(); });
}

// Takes both forms of answer: plain SEARCH with a list of numbers, and ESEARCH with a compact set.
// No match gives an empty vector and no failure.
Result<std::vector<std::uint32_t>> ImapStore::Search(ImapConnection& connection, const std::string& criteria) {
  std::vector<std::uint32_t> uids;
  Status failure;
  const bool extended = connection.Has("ESEARCH");
  const std::string command = extended ? "UID SEARCH RETURN (ALL) " + criteria : "UID SEARCH " + criteria;
  Status done = connection.Run(command, [&](ImapResponse&& r) {
    if (r.name == "SEARCH") {
      for (const ImapItem& item : r.items) {
        // Checked for each number as it is added, so the limit holds across several SEARCH
        // responses to one command.
        if (uids.size() >= kMaxUids) return Status(Fail("The IMAP server named more messages than a screening takes"));
        if (auto uid = item.Number(); uid && *uid > 0) uids.push_back(*uid);
      }
    } else if (r.name == "ESEARCH") {
      // In an answer like (TAG "a1") UID ALL 4:6 the set is the item after ALL, which ExpandUidSet
      // turns into 4, 5, 6. When nothing matched there is no ALL, and the loop adds nothing.
      for (std::size_t i = 0; i + 1 < r.items.size(); ++i) {
        if (!r.items[i].IsAtom("ALL")) continue;
        auto expanded = ExpandUidSet(r.items[i + 1].text, kMaxUids);
        if (!expanded.ok()) return expanded.status();
        uids.insert(uids.end(), expanded.value().begin(), expanded.value().end());
      }
    }
    return Status();
  });
  if (!done.ok()) return done.failure();
  // Several responses may overlap or come out of order; callers get the UIDs ascending and without
  // repeats.
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

Result<StoreMessages> ImapStore::List(StoreFolder folder, StoreWhich which) {
  StoreMessages messages;
  Status listed = WithConnection([&](ImapConnection& connection) -> Status {
    // The operation may run a second time after a reconnect, and messages from the first run must
    // not stay in the list.
    messages.clear();
    auto selected = Select(connection, folder);
    if (!selected.ok()) return selected.status();
    // A command boundary is where the server tells of new mail; NOOP makes
    // one, so the search sees what arrived just now.
    if (Status noop = connection.Run("NOOP", {}); !noop.ok()) return noop;
    // The unread search serves both cases. For unread mail alone it is the list itself; for kAll a
    // second search gives the list and this one tells which of its messages are unread.
    auto unread = Search(connection, kUnreadCriteria);
    if (!unread.ok()) return unread.status();
    std::vector<std::uint32_t> uids = unread.value();
    if (which == StoreWhich::kAll) {
      auto all = Search(connection, kAllCriteria);
      if (!all.ok()) return all.status();
      uids = std::move(all.value());
    }
    const std::set<std::uint32_t> unread_set(unread.value().begin(), unread.value().end());
    messages.reserve(uids.size());
    for (const std::uint32_t uid : uids) {
      messages.push_back(std::make_shared<ImapMessage>(*this, folder, selected.value().uidvalidity, uid,
                                                       unread_set.count(uid) > 0));
    }
    return {};
  });
  if (!listed.ok()) return listed.failure();
  return messages;
}

// Reads at most limit bytes from the start of the message, after making sure that the folder still
// has the numbering the UID belongs to.
Result<std::string> ImapStore::Fetch(StoreFolder folder, std::uint32_t uidvalidity, std::uint32_t uid,
                                     std::size_t limit) {
  std::optional<std::string> bytes;
  const std::string id = ImapIdentifier(uidvalidity, uid);
  Status fetched = WithConnection([&](ImapConnection& connection) -> Status {
    auto selected = Select(connection, folder);
    if (!selected.ok()) return selected.status();
    // After a renumbering the same UID may stand for another message, so it must not be fetched
    // under the old one.
    if (selected.value().uidvalidity != uidvalidity) {
      return Fail(FailureKind::kNotFound, "The message " + id + " is no longer in the " + FolderWord(folder) +
                                              ": the server renumbered the folder");
    }
    // PEEK leaves the message unread. The server names a partial body "BODY[]<0>" in its answer,
    // which is why the value is looked up by prefix.
    return connection.Run("UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[]<0." + std::to_string(limit) + ">)",
                          [&](ImapResponse&& r) {
                            // A server may send FETCH data for other messages in between, such as
                            // a change of flags; those are passed over.
                            if (FetchedUid(r) != uid) return Status();
                            if (ImapItem* body = AttributeStartingWith(r, "BODY[]")) bytes = std::move(body->text);
                            return Status();
                          });
  });
  if (!fetched.ok()) return fetched.failure();
  // Asking for a UID that no longer exists is no error in IMAP: the command ends with OK and no
  // data, so a missing body is the sign of it.
  if (!bytes) {
    return Fail(FailureKind::kNotFound, "The message " + id + " is no longer in the " + FolderWord(folder));
  }
  // Keeps the promise of limit even if the server sends more than was asked for.
  if (bytes->size() > limit) bytes->resize(limit);
  return std::move(*bytes);
}

// Creates the held or trash folder on first use of a connection and remembers it in the matching
// flag. The Inbox is always there, and Move, which calls this, has already turned Sent Items away.
Status ImapStore::EnsureFolder(ImapConnection& connection, StoreFolder folder) {
  if (folder == StoreFolder::kInbox) return {};
  bool& ready = folder == StoreFolder::kHeld ? held_ready_ : trash_ready_;
  if (ready) return {};
  auto mailbox = MailboxArgument(NameOf(folder));
  if (!mailbox.ok()) return mailbox.status();
  Status created = connection.Run("CREATE " + mailbox.value(), {});
  // A folder that exists already is what was wanted.
  if (!created.ok() && connection.broken()) return created;
  // Set even when CREATE was refused, since the usual reason is that the folder exists. If it
  // could not be made for another reason, the move or copy that follows fails and tells so.
  ready = true;
  return {};
}

// Moves one message with UID MOVE where the server has it, and otherwise by copying, flagging and
// expunging. The UID is checked against its UIDVALIDITY first, so that a renumbered folder does
// not get the wrong message moved.
Status ImapStore::Move(StoreFolder folder, std::uint32_t uidvalidity, std::uint32_t uid, StoreFolder target) {
  const std::string id = ImapIdentifier(uidvalidity, uid);
  const std::string from = "the " + FolderWord(folder);
  if (folder == StoreFolder::kSent || target == StoreFolder::kSent) {
    return Fail(FailureKind::kPermanent, "Mail is not moved out of or into Sent Items here");
  }
  if (folder == target) return {};
  return WithConnection([&](ImapConnection& connection) -> Status {
    auto selected = Select(connection, folder);
    if (!selected.ok()) return selected.status();
    if (selected.value().uidvalidity != uidvalidity) {
      return Fail(FailureKind::kNotFound,
                  "The message " + id + " is no longer in " + from + ": the server renumbered it");
    }
    if (Status made = EnsureFolder(connection, target); !made.ok()) return made;
    auto to = MailboxArgument(NameOf(target));
    if (!to.ok()) return to.status();
    const std::string uid_text = std::to_string(uid);
    // Mail brought back to the Inbox is to be read (and screened) again.
    if (target == StoreFolder::kInbox) {
      // Done before the move, because the UID names the message only while it is in the source
      // folder; the flags go along with it.
      if (Status unseen = connection.Run("UID STORE " + uid_text + " -FLAGS.SILENT (\\Seen)", {});
          !unseen.ok()) {
        return unseen;
      }
    }
    // Whether the message left its folder shows in the EXPUNGE (or
    // VANISHED) the server reports for it.
    bool expunged = false;
    const auto note_expunge = [&expunged](ImapResponse&& r) {
      if (r.name == "EXPUNGE" || r.name == "VANISHED") expunged = true;
      return Status();
    };
    if (connection.Has("MOVE")) {
      Status moved = connection.Run("UID MOVE " + uid_text + " " + to.value(), note_expunge);
      // kNotFound here means the target is gone although its ready flag is set. The flag must be
      // cleared first, or EnsureFolder would return without creating the folder.
      if (moved.kind() == FailureKind::kNotFound && !connection.broken() && target != StoreFolder::kInbox) {
        // removed meanwhile: made again, once
        (target == StoreFolder::kHeld ? held_ready_ : trash_ready_) = false;
        if (Status again = EnsureFolder(connection, target); !again.ok()) return again;
        moved = connection.Run("UID MOVE " + uid_text + " " + to.value(), note_expunge);
      }
      if (!moved.ok()) return moved;
    } else {
      // UID COPY and UID STORE pass over a missing UID without an error, so the message is looked
      // for first; otherwise a move of nothing would look like a success.
      bool present = false;
      Status looked = connection.Run("UID FETCH " + uid_text + " (UID)", [&](ImapResponse&& r) {
        if (FetchedUid(r) == uid) present = true;
        return Status();
      });
      if (!looked.ok()) return looked;
      if (!present) return Fail(FailureKind::kNotFound, "The message " + id + " is no longer in " + from);
      if (Status copied = connection.Run("UID COPY " + uid_text + " " + to.value(), {}); !copied.ok())
        return copied;
      // Flagged only after the copy succeeded, so a failed copy leaves the original as it was.
      if (Status flagged = connection.Run("UID STORE " + uid_text + " +FLAGS.SILENT (\\Deleted)", {}); !flagged.ok()) {
        return flagged;
      }
      // A plain EXPUNGE would remove every message flagged as deleted, not just this one. Without
      // UIDPLUS the original therefore stays, flagged, and the listings skip it. This counts as
      // moved, though no EXPUNGE was reported.
      if (!connection.Has("UIDPLUS")) return {};
      if (Status gone = connection.Run("UID EXPUNGE " + uid_text, note_expunge); !gone.ok()) return gone;
    }
    // UID MOVE also ends with OK when the UID is gone; with no expunge reported, nothing was
    // moved.
    if (!expunged) return Fail(FailureKind::kNotFound, "The message " + id + " is no longer in " + from);
    return {};
  });
}

// The result has one entry for each message, in the same order; an entry stays empty when its
// headers could not be read. With a batch size of 100, 250 messages are asked for as 0 to 99, 100
// to 199 and 200 to 249. header_batch must be at least 1, as the loop advances by it.
std::vector<std::optional<std::string>> ImapStore::HeaderBlocks(const StoreMessages& messages,
                                                                std::size_t max_bytes) {
  std::vector<std::optional<std::string>> blocks(messages.size());
  for (std::size_t begin = 0; begin < messages.size(); begin += config_.header_batch) {
    const std::size_t end = std::min(messages.size(), begin + config_.header_batch);
    // One FETCH per folder and numbering among the batch's messages.
    std::map<std::uint32_t, std::size_t> index;
    std::optional<StoreFolder> folder;
    std::string set;
    for (std::size_t i = begin; i < end; ++i) {
      const auto* message = dynamic_cast<const ImapMessage*>(messages[i].get());
      if (!message || (folder && *folder != message->folder())) continue;
      folder = message->folder();
      // The server may answer in another order than asked, so each answer is put in its place by
      // UID. UIDs 4 and 7 give the set "4,7".
      index.emplace(message->uid(), i);
      set += (set.empty() ? "" : ",") + std::to_string(message->uid());
    }
    if (!folder) continue;
    WithConnection([&](ImapConnection& connection) -> Status {
      auto selected = Select(connection, *folder);
      if (!selected.ok()) return selected.status();
      return connection.Run("UID FETCH " + set + " (UID BODY.PEEK[HEADER]<0." + std::to_string(max_bytes) + ">)",
                            [&](ImapResponse&& r) {
                              const auto uid = FetchedUid(r);
                              const ImapItem* header = AttributeStartingWith(r, "BODY[HEADER]");
                              // The count test keeps answers for messages that were not asked for
                              // out of blocks; index[] alone would add such a UID with position 0
                              // and overwrite the first entry.
                              if (!uid || !header || index.count(*uid) == 0) return Status();
                              blocks[index[*uid]] = std::string(HeaderBlock(header->text));
                              return Status();
                            });
    }).Ignore();  // what could not be read is listed without its headers
  }
  return blocks;
}

Status ImapStore::AddRead(StoreFolder folder, std::string_view message) {
  return WithConnection([&](ImapConnection& connection) -> Status {
    // Read inside the operation, since a connect made just before it may have found another name
    // for the folder.
    const std::string& name = NameOf(folder);
    auto mailbox = MailboxArgument(name);
    if (!mailbox.ok()) return mailbox.status();
    auto appended = connection.RunWithLiteral("APPEND " + mailbox.value() + " (\\Seen)", message);
    // The folder is created only when the server says it is missing, so the common case takes a
    // single command. Here a refused CREATE ends the attempt, unlike in EnsureFolder, because the
    // folder is known not to exist.
    if (appended.kind() == FailureKind::kNotFound && !connection.broken()) {
      if (Status created = connection.Run("CREATE " + mailbox.value(), {}); !created.ok()) return created;
      appended = connection.RunWithLiteral("APPEND " + mailbox.value() + " (\\Seen)", message);
    }
    return appended.status();
  });
}

}  // namespace qb
