// Pulling e-mail addresses out of text: subjects, bodies, log lines,
// contact fields.  Pure text functions: they touch no file, never fail,
// and keep letter case unless said otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb {

/// The first address found in `text` (display names, brackets, quotes and
/// line breaks around it removed), or "".  An end delimiter ";" or ","
/// directly after the address stays part of the result.
std::string GetAddr(std::string_view text);

/// The address written after the tag "-=CONFIRM" in `text`, or "".
std::string GetConfirmAddr(std::string_view text);

/// Everything after the first "@" of `address`, or "" when it has none.
std::string GetDomain(std::string_view address);

/// The text before the first ";" (not trimmed), or the whole text.
std::string FirstAddr(std::string_view list);

/// The entries of a ";"-separated address list, trimmed and in lower case.
/// Semicolons at either end are dropped first; a text with no ";" left
/// then gives no entries.
std::vector<std::string> SplitAddrList(std::string_view list);

/// Whether `address` is one of the user's own addresses in `own` (one
/// address, or several separated by ";" as `SplitAddrList` reads them),
/// ignoring letter case.
bool IsOwnAddress(std::string_view own, std::string_view address);

/// Whether `address` is one plain address as an addr-spec writes it: a
/// local part, one "@", a domain, and nothing that could join or hide
/// further addresses or entries (no blank, control character or line
/// break, and none of ; , / * < > " ( ) [ ] \ :).  What a delivery
/// report names must pass this before it is listed: the list file is
/// searched as text, and "*.example.com; x" would make a domain rule.
bool IsPlainAddress(std::string_view address);

}  // namespace qb
