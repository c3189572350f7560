/*
 * Judges from the header fields alone whether a message must stay unanswered, and words the
 * reason; an empty string means no reason was found. Two passes run over the fields: the first
 * looks for the topmost Return-Path, the second for the other fields. An envelope reason therefore
 * wins even when its field stands below a List-* one. Within the second pass, the first match in
 * message order gives the text. Values are unfolded before they are judged, and go through
 * LoggableText before they enter the reason.
 */
#include "screening/automatic_mail.h"

#include <string_view>

#include "platform/text.h"

namespace qb::screening {
namespace {

// The first word of a value: up to a blank, ";" or "(".
std::string FirstWord(std::string_view value) {
  const std::size_t end = value.find_first_of(" \t;(");
  // Without a delimiter `end` is npos and substr keeps the whole value. "Bulk; x" gives "bulk", so
  // callers compare with lower-case words.
  return LowerCase(value.substr(0, end));
}

// The address of a Return-Path value: between the angle brackets when it
// has them, else the value itself.
std::string_view EnvelopeAddress(std::string_view value) {
  const std::size_t open = value.find('<');
  if (open != std::string_view::npos) {
    const std::size_t close = value.find('>', open);
    value = value.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  }
  return TrimBlanks(value, " \t");
}

bool IsMailerDaemon(std::string_view address) {
  const std::size_t at = address.rfind('@');
  // An address without "@" leaves `at` as npos, so the whole text is compared and a bare
  // "MAILER-DAEMON" matches too.
  return EqualsIgnoringCase(address.substr(0, at), "mailer-daemon");
}

std::string ReturnPathReason(const RawHeaderField& field) {
  const std::string value = UnfoldedValue(field);
  // `address` is a view into `value`, which must therefore stay alive and unchanged until the last
  // use below.
  const std::string_view address = EnvelopeAddress(value);
  if (address.empty()) return "the envelope sender is empty (Return-Path: " + LoggableText(value) + ")";
  if (IsMailerDaemon(address)) {
    return "the envelope sender is a mailer daemon (Return-Path: " + LoggableText(value) + ")";
  }
  return {};
}

}  // namespace

std::string AutomaticMailReason(const std::vector<RawHeaderField>& fields) {
  bool return_path_seen = false;
  for (const RawHeaderField& field : fields) {
    if (!return_path_seen && NameIs(field, "Return-Path")) {
      // Only the topmost counts: the one the final delivery wrote.
      return_path_seen = true;
      if (std::string reason = ReturnPathReason(field); !reason.empty()) return reason;
    }
  }
  for (const RawHeaderField& field : fields) {
    if (NameIs(field, "Auto-Submitted")) {
      const std::string value = UnfoldedValue(field);
      // An empty value gives an empty word, which differs from "no" and so counts as automatic.
      if (FirstWord(value) != "no") {
        return "the message is automatic (Auto-Submitted: " + LoggableText(value) + ")";
      }
    } else if (NameIs(field, "Precedence")) {
      const std::string value = UnfoldedValue(field);
      const std::string word = FirstWord(value);
      if (word == "bulk" || word == "list" || word == "junk") {
        return "the message is bulk or list mail (Precedence: " + LoggableText(value) + ")";
      }
    } else if (field.name.size() > 5 && EqualsIgnoringCase(field.name.substr(0, 5), "List-")) {
      return "the message comes from a mailing list (it carries " + LoggableText(field.name) + ")";
    }
  }
  return {};
}

}  // namespace qb::screening
