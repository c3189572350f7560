// The session-wide state of the add-in, in one explicit value that the
// procedures receive (no mutable globals), together with the outside
// services they reach through.
//
// Each procedure documents which members it reads and writes.  Tests
// build a Context on fakes (tests/fakes); hosts build one on the real
// platform.  A Context is used from one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "context/challenge_settings.h"
#include "context/held_mail_settings.h"
#include "context/loaded_settings.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_locks.h"
#include "platform/guid.h"
#include "platform/host.h"
#include "platform/keyed_hash.h"
#include "platform/mail_sender.h"
#include "platform/message_box.h"
#include "platform/messaging.h"
#include "platform/parsed_files.h"
#include "platform/process.h"
#include "platform/safe_items.h"
#include "platform/settings_store.h"
#include "platform/stop_request.h"
#include "platform/windows.h"

namespace qb {

/// The outside world, as interfaces.  Owned by the host (or the test).
struct Services {
  SettingsStore& settings_store;
  Clock& clock;
  Environment& environment;
  MessageBoxes& message_boxes;
  MailSender& mail_sender;
  ProcessLauncher& processes;
  GuidSource& guids;
  MessagingLibrary& messaging;
  SafeLibrary& safe_items;
  AddinWindows windows;
  /// The locks that keep two programs of the user from changing the same
  /// file at once, or from screening the same Inbox at once.
  FileLocks& locks;
  KeyedHash& keyed_hash;
  /// Asked by a screening run before each message; hosts that can be asked
  /// to end pass their own.
  StopRequest& stop_request = NeverStop::Instance();
};

/// Run states: screening runs start only when RunState reads kRunStateOk.
inline constexpr const char* kRunStateOk = "OK";
inline constexpr const char* kRunStateProcessing = "PROCESSING";

/// What a screening run carries from one message to the next.
/// ProcessInbox starts it afresh.
struct RunNotes {
  /// The pending log text goes to the log file as the run goes on: after
  /// every message, and before and after each deletion.
  bool log_as_it_goes = false;
  /// A failed write of the activity log was shown; one box per run.
  bool log_failure_shown = false;
  /// The run's first write of the day started a new log, whose header
  /// and first text a rule line closes once the run ends.
  bool log_rule_owed = false;
  /// Challenges in a row that failed to reach or hear the mail server.
  int unanswered_sends = 0;
  /// Mail the run has handed to the mail server (or tried to).
  int sends = 0;
  /// Process-log lines of messages left in the Inbox on a decision alone,
  /// waiting for the next write of the pending log text
  /// (process_log.h: RecordProcessedLater); how many, and since when
  /// (ctx.services.clock's monotonic time).
  std::string records_waiting;
  int records_waiting_count = 0;
  std::chrono::steady_clock::time_point records_waiting_since;
  /// The last write of waiting records found the files lock held by
  /// another program past kFilesLockWait.
  bool records_locked_out = false;
  /// During a message's turn: reads the next message ahead
  /// (Message::ReadAhead), for a step that waits on a server.  Empty
  /// when there is no next message.
  std::function<void()> read_ahead;
};

/// The current activity log as this program's last append left it, with
/// the creation date its first line gave: while the file keeps that stamp
/// (and the day is the same), the first line need not be read again.
struct KnownActivityLog {
  std::string path;
  files::FileStamp stamp;
  Date created;
  /// The day this was noted.
  Date noted_on;
  /// The file ended with a line end.
  bool ends_lines = false;
};

/// The note of challenges being sent, as this program last wrote it.
struct KnownSendingNote {
  std::string path;
  files::FileStamp stamp;
  /// Its last line, with its line end.
  std::string line;
  /// Every line it holds is in the send log.
  bool settled = false;
};

struct Context {
  explicit Context(Services s) : services(s) {}

  Services services;

  // Host references acquired at start-up.
  std::shared_ptr<Application> OutlookApp;
  std::shared_ptr<Namespace> OutlookNS;
  std::shared_ptr<Folder> InboxFolder;
  std::shared_ptr<MessagingSession> CDOSession;

  /// The pending activity-log text: whole lines, each ending in CR LF.
  std::string LogBuffer;
  /// The room of the last text written, emptied, which LogBuffer takes
  /// next: a run's batches of lines reuse two buffers rather than growing
  /// (and faulting in) a new one each time.
  std::string SpareLogBuffer;
  /// The time of the last log line and its text there: the lines of one
  /// second share it.
  std::optional<std::pair<LocalTime, std::string>> LogLineTime;
  /// The day of the last process-log record and its short date: the
  /// records of one day share it.
  std::optional<std::pair<Date, std::string>> RecordDate;
  /// kRunStateOk or kRunStateProcessing.
  std::string RunState = kRunStateOk;
  /// Start-up opened the setup window because no personal key was stored.
  bool StartedForSetup = false;
  /// The loaded settings.
  LoadedSettings Settings;
  /// When a challenge may go out (the host's settings).
  ChallengeSettings Challenges;
  /// Whether mail of unknown senders is held, and for how long.
  HeldMailSettings Held;

  /// The sender address and subject of the message being screened.
  std::string SenderAddress;
  std::string MessageSubject;

  /// Parsed forms of the lists, the process log and the send log, kept
  /// between lookups while the files are unchanged.
  ParsedFiles FileIndexes;
  /// The activity log's last append by this program, if it is known.
  std::optional<KnownActivityLog> ActivityLog;
  /// The note of the challenges this program sent in this batch, if it
  /// wrote one.
  std::optional<KnownSendingNote> SendingNote;

  /// The screening run in progress, or the last one.
  RunNotes ThisRun;
};

}  // namespace qb
