#include "lists/list_editing.h"

#include <chrono>
#include <vector>

#include "context/user_files_lock.h"
#include "lists/list_files.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// Rewrites the list at `path` without the lines that hold `entry`, letter
// case ignored.  The read and the write are one change: a line another
// program appends meanwhile waits for the lock and lands in the new file.
Status RewriteWithout(Context& ctx, const std::string& path, std::string_view entry) {
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  auto text = files::ReadAll(path);
  if (!text) return text.failure();
  std::vector<std::string> kept;
  for (auto& line : files::SplitLines(text.value())) {
    if (!PresentInLine(line, entry, LetterCase::kIgnore)) kept.push_back(std::move(line));
  }
  return files::ReplaceAtomically(path, files::JoinLines(kept));
}

// Words of an editor setting such as "emacs -nw", split at blanks and tabs
// without any shell rules.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const auto end = text.find_first_of(" \t", at);
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

bool ListMgr::AddToList(std::string_view entry, ListKind kind, AddMode mode) {
  const std::string& target = ListPath(ctx_, kind);
  if (target.empty()) return false;
  const ListKind other_kind = kind == ListKind::kBlack ? ListKind::kWhite : ListKind::kBlack;
  const bool rule = entry.starts_with("*.");
  const bool address = !entry.empty() && entry.find('@') != std::string_view::npos;
  if ((!rule && !address) || !CheckWritable(entry)) return false;

  // The test, the append and the purge are one change.
  auto lock = LockUserFiles(ctx_);
  if (!lock) return false;
  auto listed = IsListed(ctx_, entry, kind);
  if (!listed || listed.value()) return false;
  if (!AppendToList(ctx_, target, entry, files::IfMissing::kCreate)) return false;

  const std::string& other = ListPath(ctx_, other_kind);
  if (mode == AddMode::kMove && files::Exists(other)) return PurgeAddress(entry, other);
  return true;
}

bool ListMgr::PurgeAddress(std::string_view entry, const std::string& path) {
  if (!files::Exists(path)) return false;
  return RewriteWithout(ctx_, path, entry).ok();
}

void RemoveFromList(Context& ctx, std::string_view entry, std::string_view list) {
  ListKind kind;
  if (list == "black") {
    kind = ListKind::kBlack;
  } else if (list == "white") {
    kind = ListKind::kWhite;
  } else {
    return;
  }
  const std::string& path = ListPath(ctx, kind);
  if (entry.empty() || !files::Exists(path)) return;
  RewriteWithout(ctx, path, entry).Ignore();  // a list that cannot be rewritten keeps its content
}

Result<int> OpenInEditor(Context& ctx, const std::string& path) {
  Environment& environment = ctx.services.environment;
  std::vector<std::string> argv;
  if (environment.OnTerminal()) {
    argv = Words(environment.Get("VISUAL"));
    if (argv.empty()) argv = Words(environment.Get("EDITOR"));
  }
  if (argv.empty()) argv = {"xdg-open"};
  argv.push_back(path);
  return ctx.services.processes.RunAndWait(argv, std::chrono::milliseconds(5000));
}

}  // namespace qb
