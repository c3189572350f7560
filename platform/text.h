// Small text helpers every layer shares: trimming, ASCII letter case, and
// making outside bytes valid UTF-8.  Plain C++; no locale is consulted, so
// results never depend on the user's language settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

/// Spaces only: what is trimmed from list entries, addresses, dates read
/// from files and names typed by the user.  A tab there is part of the text.
inline constexpr std::string_view kSpaces = " ";
/// Space, tab, CR and LF: the white space around mail header fields, vCard
/// lines and the lines of the registration file.
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

/// `text` without the characters of `blanks` at either end; a view into
/// `text`.
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = kSpaces);

/// A copy with the ASCII letters A-Z lowered; every other byte (UTF-8
/// included) stays as it is.
std::string LowerCase(std::string_view text);
/// A copy with the ASCII letters a-z raised; every other byte stays.
std::string UpperCase(std::string_view text);
/// Whether the texts are equal once their ASCII letters are folded.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// Whether every byte of `text` is below 0x80.  Eight bytes a step: whole
/// message bodies are checked.
bool IsAscii(std::string_view text);

/// Whether `c` may stand in a token of RFC 2045: printable ASCII other than
/// the blank and the tspecials ()<>@,;:\"/[]?=.
bool IsTokenChar(char c);

/// `text` as valid UTF-8: every byte that does not begin a well-formed
/// sequence (overlong forms, surrogates and code points above U+10FFFF are
/// not well formed), and every NUL, becomes U+FFFD.  The result is cut to at
/// most `max` bytes at a character boundary.
std::string ValidUtf8(std::string_view text, std::size_t max = std::string::npos);

}  // namespace qb
