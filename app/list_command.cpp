// quellbox list: the list managers' work, for users who live in a
// terminal.  Adding, removing and moving follow the list windows' rules.
#include "app/commands.h"
#include "app/system_services.h"
#include "context/loaded_settings.h"
#include "lists/list_editing.h"
#include "lists/list_files.h"
#include "lists/sender_lists.h"
#include "platform/text_files.h"

namespace qb {
namespace {

// Checks the whole command line before touching the user's files: the operands name a list, then
// optionally an action with one entry. RunList turns the list name into a ListNames record and
// passes it, with the Context, to the handler for the action; with no action it prints the list.
// Changes go through ListMgr, with IsListed asked before an add or a remove and, for a move, after
// a refusal. What the handler returns is the exit status.
constexpr const char* kListUsage =
    "Usage: quellbox list white|black [add ENTRY | remove ENTRY | move ENTRY]\n"
    "\n"
    "Shows the white list or the black list, line by line, or changes it.  An\n"
    "entry is an e-mail address, or a domain rule such as *.example.com that\n"
    "stands for every address of that domain.\n"
    "\n"
    "Actions:\n"
    "  add ENTRY      add ENTRY to the list, unless it is listed already\n"
    "  remove ENTRY   remove every line that holds ENTRY (letter case ignored)\n"
    "  move ENTRY     move ENTRY from this list to the other one\n"
    "\n"
    "Options:\n"
    "  --help   print this help and exit\n";

struct ListNames {
  ListKind kind;
  ListKind other;
  const char* name;        // "white"
  const char* other_name;  // "black"
};

// The two records mirror each other, so Move finds its target in list.other and needs no test of
// which list it was given.
constexpr ListNames kWhite{ListKind::kWhite, ListKind::kBlack, "white", "black"};
constexpr ListNames kBlack{ListKind::kBlack, ListKind::kWhite, "black", "white"};

/// An address, or a domain rule: what the list windows accept.
bool IsListEntry(const std::string& entry) {
  return entry.starts_with("*.") || entry.find('@') != std::string::npos;
}

int Show(Context& ctx, const ListNames& list, const CommandIo& io) {
  const std::string& path = ListPath(ctx, list.kind);
  // A list without a file counts as empty, not as a failure. The notice goes to io.err so that
  // io.out carries nothing but entries, for a pipe or a redirect.
  if (!files::Exists(path)) {
    std::fprintf(io.err, "quellbox: the %s list is empty (there is no %s yet)\n", list.name, path.c_str());
    return kExitOk;
  }
  auto text = files::ReadAll(path);
  if (!text.ok()) return Failed(io, text.description());
  for (const std::string& line : files::SplitLines(text.value())) std::fprintf(io.out, "%s\n", line.c_str());
  return kExitOk;
}

int Add(Context& ctx, const ListNames& list, const std::string& entry, const CommandIo& io) {
  auto listed = IsListed(ctx, entry, list.kind);
  if (!listed.ok()) return Failed(io, listed.description());
  // An entry that is there already ends in success with nothing written, so a script may repeat an
  // add.
  if (listed.value()) {
    std::fprintf(io.out, "%s is already listed.\n", entry.c_str());
    return kExitOk;
  }
  if (!ListMgr(ctx).AddToList(entry, list.kind, AddMode::kAdd)) {
    return Failed(io, "cannot add " + entry + " to the " + list.name + " list");
  }
  std::fprintf(io.out, "Added %s to the %s list.\n", entry.c_str(), list.name);
  return kExitOk;
}

int Remove(Context& ctx, const ListNames& list, const std::string& entry, const CommandIo& io) {
  auto listed = IsListed(ctx, entry, list.kind);
  if (!listed.ok()) return Failed(io, listed.description());
  // Unlike a repeated add, removing an absent entry is a failure, and the file is not rewritten.
  if (!listed.value()) return Failed(io, entry + " is not on the " + list.name + " list");
  if (!ListMgr(ctx).PurgeAddress(entry, ListPath(ctx, list.kind))) {
    return Failed(io, "cannot rewrite " + ListPath(ctx, list.kind));
  }
  std::fprintf(io.out, "Removed %s from the %s list.\n", entry.c_str(), list.name);
  return kExitOk;
}

int Move(Context& ctx, const ListNames& list, const std::string& entry, const CommandIo& io) {
  // Adding to the other list with the move mode also removes the entry
  // from this one; it refuses an entry the other list holds already.
  if (!ListMgr(ctx).AddToList(entry, list.other, AddMode::kMove)) {
    // This lookup does not decide the outcome, which is a failure either way; it picks the
    // message. If the lookup itself fails, the general message is used.
    auto there = IsListed(ctx, entry, list.other);
    if (there.ok() && there.value()) {
      return Failed(io, entry + " is already listed on the " + list.other_name + " list");
    }
    return Failed(io, "cannot move " + entry + " to the " + list.other_name + " list");
  }
  std::fprintf(io.out, "Moved %s to the %s list.\n", entry.c_str(), list.other_name);
  return kExitOk;
}

}  // namespace

int RunList(const CommandArgs& args, const CommandIo& io) {
  auto read = ReadCommandLine(args, {"list", kListUsage, {}, true}, io);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const std::vector<std::string>& operands = std::get<Arguments>(read).operands;
  if (operands.empty()) return UsageError(io, "list", "name the list: white or black");
  if (operands[0] != "white" && operands[0] != "black") {
    return UsageError(io, "list", "there is no list '" + operands[0] + "' (white or black)");
  }
  const ListNames& list = operands[0] == "white" ? kWhite : kBlack;
  std::string action;
  std::string entry;
  if (operands.size() > 1) {
    action = operands[1];
    if (action != "add" && action != "remove" && action != "move") {
      return UsageError(io, "list", "unknown action '" + action + "' (add, remove or move)");
    }
    if (operands.size() != 3) return UsageError(io, "list", action + " takes one entry");
    entry = operands[2];
    if (!IsListEntry(entry)) {
      return UsageError(io, "list",
                        "'" + entry + "' is neither an e-mail address nor a domain rule (*.example.com)");
    }
  }

  // ctx comes from files_context, which must therefore stay alive until the handler returns.
  UserFilesContext files_context(io.err);
  Context& ctx = files_context.ctx();
  if (IsUnset(ListPath(ctx, list.kind))) {
    return Failed(io, "Quellbox is not set up yet: run 'quellbox setup' first");
  }
  if (action.empty()) return Show(ctx, list, io);
  if (action == "add") return Add(ctx, list, entry, io);
  if (action == "remove") return Remove(ctx, list, entry, io);
  return Move(ctx, list, entry, io);
}

}  // namespace qb
