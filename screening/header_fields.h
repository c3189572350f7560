// The header fields of a message as its mail server wrote them (the
// transport headers: "Name: value" lines, folded lines beginning with a
// blank or a tab, up to the first empty line), split into fields in their
// order, top first.
//
// Mail is hostile input: the split looks at no more than HeaderLimits
// allow, never fails, and gives views into the text it was handed (no
// copies), so that it costs little on every unknown sender's message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb::screening {

/// How much of a header block is looked at.
struct HeaderLimits {
  /// Bytes of the block; fields beyond them are not seen.
  std::size_t max_block_bytes = 256u << 10;
  /// Fields; later ones are not seen.
  std::size_t max_fields = 1000;
  /// Bytes of one unfolded value; a longer value is cut.
  std::size_t max_value_bytes = 16u << 10;
};

/// One field: its name as written (no blanks), and its value with the
/// folding still in it (line ends included, the blank after the colon
/// too).  Both are views into the block.
struct RawHeaderField {
  std::string_view name;
  std::string_view raw_value;
};

/// The fields of `block`, top first.  A line that is neither a field nor
/// the continuation of one (no colon, a blank in the name) is passed over.
std::vector<RawHeaderField> SplitHeaderFields(std::string_view block, const HeaderLimits& limits = {});

/// A field's value unfolded (CR and LF removed), blanks at either end
/// trimmed, cut to limits.max_value_bytes.
std::string UnfoldedValue(const RawHeaderField& field, const HeaderLimits& limits = {});

/// Whether `name` is `wanted`, letter case ignored.
bool NameIs(const RawHeaderField& field, std::string_view wanted);

/// `text` fit for one activity-log line: control characters as "?", valid
/// UTF-8, at most `max` bytes ("..." marks a cut).
std::string LoggableText(std::string_view text, std::size_t max = 200);

}  // namespace qb::screening
