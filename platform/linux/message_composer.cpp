#include "platform/linux/message_composer.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/dates.h"
#include "platform/linux/gmime_support.h"
#include "platform/linux/smtp_addresses.h"
#include "platform/text.h"

namespace qb {
namespace {

using gmime::Adopt;
using gmime::GPtr;

// The body as GMime wants it before encoding: valid UTF-8 with LF line
// ends; the output filter writes every line end as CR LF.
std::string BodyText(std::string_view text) {
  std::string in = ValidUtf8(text);
  // Text with LF line ends only, as a challenge's is, is taken as it is.
  std::size_t cr = in.find('\r');
  if (cr == std::string::npos) return in;
  std::string out;
  out.reserve(in.size());
  std::size_t from = 0;
  while (cr != std::string::npos) {
    out.append(in, from, cr - from);
    out += '\n';
    from = cr + (cr + 1 < in.size() && in[cr + 1] == '\n' ? 2 : 1);
    cr = in.find('\r', from);
  }
  out.append(in, from);
  return out;
}

// Deleters for what GLib and GMime hand out that is not a GObject and so cannot go through Adopt:
// each kind has its own release function, and unique_ptr calls it on each way out of a function.
struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
struct DateTimeUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

// Puts the list's one display name on each of its addresses. The InternetAddressList takes its own
// reference to a mailbox, so the one held here can go at the end of each round.
void AddMailboxes(InternetAddressList* to, const AddressList& list) {
  for (const auto& address : list.addresses) {
    auto mailbox = Adopt(internet_address_mailbox_new(
        list.display_name.empty() ? nullptr : list.display_name.c_str(), address.c_str()));
    // The charset in which GMime encodes a display name that is not ASCII.
    internet_address_set_charset(mailbox.get(), "utf-8");
    internet_address_list_add(to, mailbox.get());
  }
}

// 7bit keeps the text readable as it stands; it fits when every byte is
// ASCII and no line is longer than SMTP allows.
bool FitsSevenBit(std::string_view text) {
  std::size_t line = 0;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test below without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;
    // Counts the bytes since the last LF, the LF itself left out, so a line of 998 bytes passes
    // and one of 999 does not. The count relies on the LF line ends that BodyText leaves.
    line = c == '\n' ? 0 : line + 1;
    if (line > 998) return false;
  }
  return true;
}

GPtr<GMimePart> TextPart(const std::string& text) {
  auto part = Adopt(g_mime_part_new_with_type("text", "plain"));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
  // The memory stream copies the buffer, so the caller may pass a temporary string, as
  // ComposeUserMessage does.
  auto stream = Adopt(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  // DEFAULT marks the content as not yet encoded. The encoding set on the part below is applied
  // when the message is written; naming it here would make GMime take the text as encoded already.
  auto content = Adopt(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_content_encoding(
      part.get(), FitsSevenBit(text) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return part;
}

// The message as text with CR LF line ends.
Result<std::string> MessageText(GMimeMessage* message) {
  std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
  // The text is allocated by GLib and released with g_free once it has been copied into the
  // returned string.
  std::unique_ptr<char, GFree> text(g_mime_object_to_string(GMIME_OBJECT(message), options.get()));
  if (!text) return Fail("The message could not be composed");
  return std::string(text.get());
}

// Only hexadecimal digits, and at least one: what may begin a Message-ID.
bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // isxdigit is undefined for negative values, hence the cast.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

namespace {

// What both ways of composing the add-in's message start from: the fields
// checked and made header-safe.
struct OutgoingFields {
  // Holds at least one address once CheckedFields has succeeded; the code that takes
  // addresses.front() depends on it.
  AddressList from;
  std::string to;
  // May hold no address, in which case the message gets no Reply-To.
  AddressList reply_to;
  std::string subject;
  std::string body;
  // Complete with its angle brackets, ready to be written as a header value.
  std::string message_id;
  std::time_t date = 0;
  bool auto_replied = false;
};

// The checks run in the order sender, recipient, reply address, and the first that fails is the
// one reported. Nothing is composed before all three have passed.
Result<OutgoingFields> CheckedFields(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                     const MessageStamp& stamp) {
  const std::string_view from_text = IsBlank(mail.from) ? configuration.send_email_address : mail.from;
  auto from = ParseAddressList(from_text, "The sender address");
  if (!from) return from.failure();
  if (from.value().addresses.empty()) return Fail("No sender address is set");
  auto to = ParseSingleRecipient(mail.to);
  if (!to) return to.failure();
  auto reply_to = ParseAddressList(configuration.send_user_reply_email_address, "The reply address");
  if (!reply_to) return reply_to.failure();
  OutgoingFields fields;
  fields.from = std::move(from.value());
  fields.to = std::move(to.value());
  fields.reply_to = std::move(reply_to.value());
  fields.subject = HeaderText(mail.subject);
  fields.body = BodyText(mail.text_body);
  // A prefix that is not hexadecimal is left out rather than refused: prefix "1a2b" with stamp
  // "77" gives the local part "1a2b.77", prefix "xyz" gives just "77".
  const std::string unique =
      IsHex(mail.message_id_prefix) ? mail.message_id_prefix + "." + stamp.unique : stamp.unique;
  fields.message_id = "<" + unique + "@" + DomainOf(fields.from.addresses.front()) + ">";
  fields.date = stamp.date;
  fields.auto_replied = mail.auto_replied;
  return fields;
}

Result<std::string> GMimeText(const OutgoingFields& fields) {
  gmime::EnsureInitialized();
  // FALSE asks GMime not to lay out the usual headers in an order of its own, so they come out in
  // the order of the calls below. DirectText writes them in that same order.
  auto message = Adopt(g_mime_message_new(FALSE));
  GMimeObject* object = GMIME_OBJECT(message.get());
  const std::string& first = fields.from.addresses.front();
  AddMailboxes(g_mime_message_get_from(message.get()), fields.from);
  // RFC 5322 requires a Sender field when From names more than one mailbox.
  if (fields.from.addresses.size() > 1) {
    AddMailboxes(g_mime_message_get_sender(message.get()), AddressList{fields.from.display_name, {first}});
  }
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, fields.to.c_str());
  g_mime_message_set_subject(message.get(), fields.subject.c_str(), "utf-8");
  std::unique_ptr<GDateTime, DateTimeUnref> date(g_date_time_new_from_unix_local(fields.date));
  g_mime_message_set_date(message.get(), date.get());
  // Set as a plain header because the value already has its angle brackets.
  g_mime_object_set_header(object, "Message-ID", fields.message_id.c_str(), nullptr);
  AddMailboxes(g_mime_message_get_reply_to(message.get()), fields.reply_to);
  g_mime_object_set_header(object, "MIME-Version", "1.0", nullptr);
  if (fields.auto_replied) g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);
  auto part = TextPart(fields.body);
  // The message takes its own reference to the part, so the local one may be released on return.
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));
  return MessageText(message.get());
}

// The longest header line written without folding it.
constexpr std::size_t kFoldLength = 78;

// Printable ASCII, single blanks between words, nothing that reads as the
// start of an encoded word: text that goes into a header as it stands.
bool IsPlainHeaderText(std::string_view text) {
  // An empty subject is turned away here too and so goes the GMime way, as does one with a blank
  // at either end.
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  if (text.find("=?") != std::string_view::npos || text.find("  ") != std::string_view::npos) return false;
  // Bytes above 0x7F fail whether char is signed or not: as negative values they miss the lower
  // bound, as positive ones the upper.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A display name as a mailbox shows it: bare when it is atoms only, in
// double quotes when it holds other specials.  Nothing when it needs
// escaping or encoding.
std::optional<std::string> PlainPhrase(std::string_view name) {
  // A backslash or double quote would have to be escaped inside a quoted string, which is left to
  // GMime.
  if (!IsPlainHeaderText(name) || name.find_first_of("\\\"") != std::string_view::npos) return std::nullopt;
  // With none of these characters the name stands bare, as in Joe Bloggs; with one, as in Bloggs,
  // Joe, the whole name goes into double quotes.
  if (name.find_first_of("()<>[]:;@,.") == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

// "Name <a>, Name <b>" or "a, b"; nothing when a name is not plain.
std::optional<std::string> PlainMailboxes(const AddressList& list) {
  std::string phrase;
  if (!list.display_name.empty()) {
    auto plain = PlainPhrase(list.display_name);
    if (!plain) return std::nullopt;
    phrase = std::move(*plain);
  }
  std::string out;
  for (const std::string& address : list.addresses) {
    if (!out.empty()) out += ", ";
    // An empty phrase can only mean that there is no display name, since PlainPhrase refuses empty
    // text.
    out += phrase.empty() ? address : phrase + " <" + address + ">";
  }
  return out;
}


// The longest line a message may hold, line end left out (RFC 5322).
constexpr std::size_t kLongestLine = 998;

// Appends "Name: value" CR LF; false when the line would need folding.
bool AddField(std::string& out, std::string_view name, std::string_view value,
              std::size_t longest = kFoldLength) {
  // The 2 stands for the colon and the blank. For "Subject" that is 7 + 2, which leaves 69
  // characters of value before the line passes 78. The test comes before the append, so a refused
  // field leaves the output as it was.
  if (name.size() + 2 + value.size() > longest) return false;
  out.append(name).append(": ").append(value).append("\r\n");
  return true;
}

// The message written field by field, byte for byte what GMimeText gives,
// or nothing for a field only GMime encodes or folds here.
std::optional<std::string> DirectText(const OutgoingFields& fields) {
  if (!IsPlainHeaderText(fields.subject) || !FitsSevenBit(fields.body)) return std::nullopt;
  const auto from = PlainMailboxes(fields.from);
  const auto reply_to = PlainMailboxes(fields.reply_to);
  if (!from || !reply_to) return std::nullopt;
  std::string out;
  out.reserve(512 + fields.body.size() + fields.body.size() / 32);
  if (!AddField(out, "From", *from)) return std::nullopt;
  if (fields.from.addresses.size() > 1) {
    const auto sender = PlainMailboxes(AddressList{fields.from.display_name, {fields.from.addresses.front()}});
    if (!sender || !AddField(out, "Sender", *sender)) return std::nullopt;
  }
  if (!AddField(out, "To", fields.to) || !AddField(out, "Subject", fields.subject)) return std::nullopt;
  AddField(out, "Date", Rfc5322Date(fields.date, DayDigits::kTwo));
  // A message identifier has no blank to fold at: GMime writes it whole.
  if (!AddField(out, "Message-ID", fields.message_id, kLongestLine)) return std::nullopt;
  if (!fields.reply_to.addresses.empty() && !AddField(out, "Reply-To", *reply_to)) return std::nullopt;
  out += "MIME-Version: 1.0\r\n";
  if (fields.auto_replied) out += "Auto-Submitted: auto-replied\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
  const std::string_view body = fields.body;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t lf = std::min(body.find('\n', start), body.size());
    out.append(body.substr(start, lf - start));
    if (lf < body.size()) out += "\r\n";
    start = lf + 1;
  }
  // GMime ends the last line.
  if (!fields.body.empty() && fields.body.back() != '\n') out += "\r\n";
  return out;
}

}  // namespace

Result<ComposedMail> ComposeOutgoingMail(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                         const MessageStamp& stamp) {
  auto fields = CheckedFields(configuration, mail, stamp);
  if (!fields) return fields.failure();
  // An empty optional is no failure here, just the sign that GMime has to write this message.
  std::optional<std::string> direct = DirectText(fields.value());
  std::string text;
  if (direct) {
    text = std::move(*direct);
  } else {
    auto composed = GMimeText(fields.value());
    if (!composed) return composed.failure();
    text = std::move(composed.value());
  }
  return ComposedMail{std::move(text), fields.value().from.addresses.front(), fields.value().to};
}

// Shares CheckedFields with ComposeOutgoingMail, so both refuse the same mail with the same
// failure; they differ in who writes the text.
Result<ComposedMail> ComposeOutgoingMailWithGMime(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                                  const MessageStamp& stamp) {
  auto fields = CheckedFields(configuration, mail, stamp);
  if (!fields) return fields.failure();
  auto text = GMimeText(fields.value());
  if (!text) return text.failure();
  return ComposedMail{std::move(text.value()), fields.value().from.addresses.front(), fields.value().to};
}

// Makes a full trial run and throws the text away, so it costs as much as composing. Mail that
// fails the checks gives false as well.
bool ComposesDirectly(const SmtpConfiguration& configuration, const OutgoingMail& mail, const MessageStamp& stamp) {
  auto fields = CheckedFields(configuration, mail, stamp);
  return fields && DirectText(fields.value()).has_value();
}

std::string MailboxFieldValue(std::string_view name, const std::string& address) {
  if (IsBlank(name)) return address;
  gmime::EnsureInitialized();
  const std::string one_line = HeaderText(name);
  auto mailbox = Adopt(internet_address_mailbox_new(one_line.c_str(), address.c_str()));
  internet_address_set_charset(mailbox.get(), "utf-8");
  // TRUE asks for the encoded form, the one that may stand in a header.
  std::unique_ptr<char, GFree> text(internet_address_to_string(mailbox.get(), nullptr, TRUE));
  return text ? std::string(text.get()) : address;
}

Result<std::string> ComposeUserMessage(const UserMessage& message) {
  auto from = ParseAddressList(message.from_address, "Your address");
  if (!from) return from.failure();
  // With exactly one From address no Sender field is needed, which is why none is set below.
  if (from.value().addresses.size() != 1) return Fail("Your address is not set up (one address is needed)");
  // Replaces whatever name was parsed along with the address: the configured name is the one that
  // counts.
  from.value().display_name = HeaderText(message.from_name);
  auto to = ParseTypedRecipients(message.to);
  if (!to) return to.failure();
  auto cc = ParseTypedRecipients(message.cc);
  if (!cc) return cc.failure();
  // Recipients in Cc alone are enough.
  if (to.value().empty() && cc.value().empty()) return Fail("No recipient is given");

  gmime::EnsureInitialized();
  auto composed = Adopt(g_mime_message_new(FALSE));
  AddMailboxes(g_mime_message_get_from(composed.get()), from.value());
  // Each typed recipient is a list of its own with its own display name, so the names are not
  // mixed up between addresses.
  for (const AddressList& one : to.value()) {
    AddMailboxes(g_mime_message_get_addresses(composed.get(), GMIME_ADDRESS_TYPE_TO), one);
  }
  for (const AddressList& one : cc.value()) {
    AddMailboxes(g_mime_message_get_addresses(composed.get(), GMIME_ADDRESS_TYPE_CC), one);
  }
  g_mime_message_set_subject(composed.get(), HeaderText(message.subject).c_str(), "utf-8");
  g_mime_object_set_header(GMIME_OBJECT(composed.get()), "MIME-Version", "1.0", nullptr);
  auto part = TextPart(BodyText(message.body));
  g_mime_message_set_mime_part(composed.get(), GMIME_OBJECT(part.get()));
  return MessageText(composed.get());
}

}  // namespace qb
