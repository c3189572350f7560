// The mail store of an IMAP account: the server's INBOX, its Sent and
// Trash folders, and the local vdir of contacts.
//
// - Unread is a message without \Seen (and without \Deleted).  The
//   identifier is the folder's UIDVALIDITY and the message's UID, each as
//   eight upper-case hex digits: stable across runs while the server keeps
//   the folder's numbering.
// - Listing searches (UID SEARCH, ESEARCH where offered) and fetches no
//   message content; header blocks for the desktop's list are fetched in
//   batches; a message's content is BODY.PEEK[] (never sets \Seen), at
//   most the store's limit of bytes.
// - Trash is the folder the server marks \Trash (SPECIAL-USE), else the
//   configured name, created when missing; so is the held-mail folder
//   ("Quellbox/Held", written with the server's hierarchy separator).
//   Mail moved back into the INBOX loses \Seen first.  Deleting is UID MOVE there,
//   or, on a server without MOVE, UID COPY, \Deleted and UID EXPUNGE
//   (with UIDPLUS; without it the message only keeps its \Deleted flag,
//   which every listing leaves out).  Sent is the \Sent folder, else the
//   configured name; the Sent copy is an APPEND with \Seen.
// - One connection is kept open and opened again when it was lost: an
//   operation that lost it is tried once more on a new one.  A failure to
//   reach the server is temporary, and for a short pause after one the
//   store does not try again, so a run over many messages ends quickly
//   instead of waiting on the network once per message.
// - The top-level folders are the account's and "Public Folders": an
//   IMAP account is a server ("EXCHANGE" kind) mailbox.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/imap_connection.h"
#include "platform/linux/mail_store.h"

namespace qb {

/// Opens a logged-in connection to the account.
using ImapConnector = std::function<Result<std::unique_ptr<ImapConnection>>()>;

/// The connector of an account: gets the secret (`secret` runs the
/// password or token command) for each login, then ImapConnection::Open.
ImapConnector MakeImapConnector(ImapEndpoint endpoint, std::function<Result<ImapSecret>()> secret,
                                ImapTimeouts timeouts = {}, ImapLimits limits = {});

struct ImapStoreConfig {
  /// The account, for names and descriptions (the connector reaches it).
  ImapEndpoint endpoint;
  /// Folder names used when the server marks no \Trash or \Sent folder.
  std::string trash_folder = "Trash";
  std::string sent_folder = "Sent";
  /// The held-mail folder, "/" separating its levels (the server's own
  /// separator is put in its place).
  std::string held_folder = "Quellbox/Held";
  /// The vdir of contacts (absolute).
  std::string contacts;
  MimeLimits limits;
  /// Messages whose header blocks one FETCH asks for.
  std::size_t header_batch = 200;
  /// After a failed attempt to reach the server, operations fail at once
  /// for this long.
  std::chrono::milliseconds retry_pause{std::chrono::seconds(10)};
};

/// The identifier of a message: UIDVALIDITY and UID, eight upper-case
/// hex digits each.
std::string ImapIdentifier(std::uint32_t uidvalidity, std::uint32_t uid);

/// Expands an IMAP sequence set of UIDs ("1:3,7,9:8") in ascending
/// order, at most `max_uids` of them; a failure for a malformed set or
/// one that names more ("*" is not allowed in a server's answer).
Result<std::vector<std::uint32_t>> ExpandUidSet(std::string_view set, std::size_t max_uids);

class ImapStore final : public MailStore {
 public:
  ImapStore(ImapStoreConfig config, ImapConnector connector);
  ~ImapStore() override;

  /// Connects, logs in and selects INBOX.
  Status Open() override;
  /// The Inbox: selected; Sent: the folder exists.
  Status Check(StoreFolder folder) override;
  Result<StoreMessages> List(StoreFolder folder, StoreWhich which) override;
  std::vector<std::optional<std::string>> HeaderBlocks(const StoreMessages& messages,
                                                       std::size_t max_bytes) override;
  Status AddRead(StoreFolder folder, std::string_view message) override;
  /// "user@host" and "Public Folders".
  std::vector<std::string> TopFolderNames() const override;
  /// "imaps://user@host:port" (or imap://).
  std::string Where() const override;

  /// Says LOGOUT and closes the connection (a new operation opens one).
  void Close();

  // For the message handles.
  Result<std::string> Fetch(StoreFolder folder, std::uint32_t uidvalidity, std::uint32_t uid, std::size_t limit);
  /// Moves the message into `target` (made when missing; into the Inbox
  /// without \\Seen).
  Status Move(StoreFolder folder, std::uint32_t uidvalidity, std::uint32_t uid, StoreFolder target);

 private:
  struct Selected {
    std::string name;
    std::uint32_t uidvalidity = 0;
  };

  /// Runs `operation` on a connection, opening one when there is none;
  /// when the connection is lost on the way, once more on a new one.
  Status WithConnection(const std::function<Status(ImapConnection&)>& operation);
  Status Connect();
  /// Finds the \Trash and \Sent folders.
  Status FindSpecialFolders(ImapConnection& connection);
  /// Selects the folder (EXAMINE for Sent) unless it is selected.
  Result<Selected> Select(ImapConnection& connection, StoreFolder folder);
  const std::string& NameOf(StoreFolder folder) const;
  /// The UIDs matching `criteria`, ascending.
  Result<std::vector<std::uint32_t>> Search(ImapConnection& connection, const std::string& criteria);
  /// Creates the Trash or the held-mail folder once per connection.
  Status EnsureFolder(ImapConnection& connection, StoreFolder folder);

  ImapStoreConfig config_;
  ImapConnector connector_;
  std::unique_ptr<ImapConnection> connection_;
  std::optional<Selected> selected_;
  std::optional<StoreFolder> selected_folder_;
  std::string trash_name_, sent_name_, held_name_;
  bool trash_ready_ = false;
  bool held_ready_ = false;
  std::optional<std::chrono::steady_clock::time_point> unreachable_since_;
  std::optional<Failure> unreachable_;
};

}  // namespace qb
