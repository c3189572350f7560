// The list files as the lookups and the editing share them: where each
// list is, its header, and an indexed look into it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "context/context.h"
#include "lists/list_index.h"
#include "lists/sender_lists.h"
#include "platform/result.h"

namespace qb {

/// The file of the list (the black or white list file of ctx.Settings); "" for
/// another kind.
const std::string& ListPath(const Context& ctx, ListKind kind);

/// Creates the list, holding only its three header lines (today's short
/// date, "WHITE LIST CREATED." or "BLACK LIST CREATED.", the rule line),
/// unless it exists: true when this call created it.  Takes the files lock
/// (the caller may hold it already), so a list another program made in the
/// meantime is kept.
Result<bool> CreateListIfMissing(Context& ctx, ListKind kind);

/// Whether some line of the list file at `path` holds `entry`, or one of
/// `entries`, through the index kept in ctx.FileIndexes: one look at the
/// file however many entries are asked for.  A missing file is a failure
/// of the kind kNotFound.
Result<bool> ListHolds(Context& ctx, const std::string& path, std::initializer_list<std::string_view> entries,
                       LetterCase letter_case);
Result<bool> ListHolds(Context& ctx, const std::string& path, std::string_view entry,
                       LetterCase letter_case);

/// Appends `entry` and CR LF to the list file at `path` (on a line of its
/// own, all or nothing: files::AppendStamped), and takes the line into the
/// index kept in ctx.FileIndexes instead of reading the file again.  The
/// caller holds the files lock.
Status AppendToList(Context& ctx, const std::string& path, std::string_view entry,
                    files::IfMissing if_missing);

/// A failure for an entry that would become more than one line.
Status CheckWritable(std::string_view entry);

/// Creates the lists folder (LSP) when it is set and missing; one that
/// another program made in the meantime counts as made.
Status CreateListsFolderIfMissing(const Context& ctx);

}  // namespace qb
