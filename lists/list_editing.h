// Changing the lists on the user's behalf: adding an entry, moving it
// between the lists, removing entries, and opening a list in the user's
// editor.  Used by the list windows, the log viewer, the import window and
// the send hook.
#pragma once

#include <string>
#include <string_view>

#include "context/context.h"
#include "lists/sender_lists.h"
#include "platform/result.h"

namespace qb {

enum class AddMode { kAdd = 1, kMove = 2 };

/// The list manager: stateless; callers make one, use it, and drop it.
class ListMgr {
 public:
  explicit ListMgr(Context& ctx) : ctx_(ctx) {}

  /// Appends `entry` (an address with "@", or a domain rule "*." + domain;
  /// no line break) to the list of `kind` unless it is present there
  /// already (IsListed); with kMove, then removes it from the other list
  /// (PurgeAddress).  True when the entry was written and, for a move, the
  /// other list (if there is one) rewritten; every failure turns into false.
  bool AddToList(std::string_view entry, ListKind kind, AddMode mode);

  /// Rewrites the list file at `path` without the lines that hold `entry`
  /// (ignoring letter case; see sender_lists.h for "hold").  True when the
  /// file was rewritten; false for a missing file, and a file that cannot
  /// be rewritten keeps its old content.
  bool PurgeAddress(std::string_view entry, const std::string& path);

 private:
  Context& ctx_;
};

/// Rewrites the list named "black" or "white" without the lines that hold
/// `entry` (ignoring letter case).  An empty entry, a missing file or
/// another list name change nothing; failures are dropped and the list
/// keeps its old content.
void RemoveFromList(Context& ctx, std::string_view entry, std::string_view list);

/// Starts the user's editor on the list file at `path` ($VISUAL, then
/// $EDITOR when run from a terminal, else xdg-open; the path one argument,
/// no shell) and waits at most 5 seconds.  Gives the editor's exit code,
/// or the still-running code; a failure when it cannot be started.
Result<int> OpenInEditor(Context& ctx, const std::string& path);

}  // namespace qb
