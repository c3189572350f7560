#include "platform/linux/message_composer.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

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
  const std::string in = ValidUtf8(text);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

struct FormatOptionsFree {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
struct DateTimeUnref {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

void AddMailboxes(InternetAddressList* to, const AddressList& list) {
  for (const auto& address : list.addresses) {
    auto mailbox = Adopt(internet_address_mailbox_new(
        list.display_name.empty() ? nullptr : list.display_name.c_str(), address.c_str()));
    internet_address_set_charset(mailbox.get(), "utf-8");
    internet_address_list_add(to, mailbox.get());
  }
}

// 7bit keeps the text readable as it stands; it fits when every byte is
// ASCII and no line is longer than SMTP allows.
bool FitsSevenBit(std::string_view text) {
  std::size_t line = 0;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;
    line = c == '\n' ? 0 : line + 1;
    if (line > 998) return false;
  }
  return true;
}

GPtr<GMimePart> TextPart(const std::string& text) {
  auto part = Adopt(g_mime_part_new_with_type("text", "plain"));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
  auto stream = Adopt(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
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
  std::unique_ptr<char, GFree> text(g_mime_object_to_string(GMIME_OBJECT(message), options.get()));
  if (!text) return Fail("The message could not be composed");
  return std::string(text.get());
}

// Only hexadecimal digits, and at least one: what may begin a Message-ID.
bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

Result<ComposedMail> ComposeOutgoingMail(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                                         const MessageStamp& stamp) {
  const std::string_view from_text = IsBlank(mail.from) ? configuration.send_email_address : mail.from;
  auto from = ParseAddressList(from_text, "The sender address");
  if (!from) return from.failure();
  if (from.value().addresses.empty()) return Fail("No sender address is set");
  auto to = ParseSingleRecipient(mail.to);
  if (!to) return to.failure();
  auto reply_to = ParseAddressList(configuration.send_user_reply_email_address, "The reply address");
  if (!reply_to) return reply_to.failure();

  gmime::EnsureInitialized();
  auto message = Adopt(g_mime_message_new(FALSE));
  GMimeObject* object = GMIME_OBJECT(message.get());
  const std::string& first = from.value().addresses.front();
  AddMailboxes(g_mime_message_get_from(message.get()), from.value());
  if (from.value().addresses.size() > 1) {
    AddMailboxes(g_mime_message_get_sender(message.get()), AddressList{from.value().display_name, {first}});
  }
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.value().c_str());
  g_mime_message_set_subject(message.get(), HeaderText(mail.subject).c_str(), "utf-8");
  std::unique_ptr<GDateTime, DateTimeUnref> date(g_date_time_new_from_unix_local(stamp.date));
  g_mime_message_set_date(message.get(), date.get());
  const std::string unique =
      IsHex(mail.message_id_prefix) ? mail.message_id_prefix + "." + stamp.unique : stamp.unique;
  const std::string message_id = "<" + unique + "@" + DomainOf(first) + ">";
  g_mime_object_set_header(object, "Message-ID", message_id.c_str(), nullptr);
  AddMailboxes(g_mime_message_get_reply_to(message.get()), reply_to.value());
  g_mime_object_set_header(object, "MIME-Version", "1.0", nullptr);
  if (mail.auto_replied) g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);
  auto part = TextPart(BodyText(mail.text_body));
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));
  auto text = MessageText(message.get());
  if (!text) return text.failure();
  return ComposedMail{std::move(text.value()), first, to.value()};
}

std::string MailboxFieldValue(std::string_view name, const std::string& address) {
  if (IsBlank(name)) return address;
  gmime::EnsureInitialized();
  const std::string one_line = HeaderText(name);
  auto mailbox = Adopt(internet_address_mailbox_new(one_line.c_str(), address.c_str()));
  internet_address_set_charset(mailbox.get(), "utf-8");
  std::unique_ptr<char, GFree> text(internet_address_to_string(mailbox.get(), nullptr, TRUE));
  return text ? std::string(text.get()) : address;
}

Result<std::string> ComposeUserMessage(const UserMessage& message) {
  auto from = ParseAddressList(message.from_address, "Your address");
  if (!from) return from.failure();
  if (from.value().addresses.size() != 1) return Fail("Your address is not set up (one address is needed)");
  from.value().display_name = HeaderText(message.from_name);
  auto to = ParseTypedRecipients(message.to);
  if (!to) return to.failure();
  auto cc = ParseTypedRecipients(message.cc);
  if (!cc) return cc.failure();
  if (to.value().empty() && cc.value().empty()) return Fail("No recipient is given");

  gmime::EnsureInitialized();
  auto composed = Adopt(g_mime_message_new(FALSE));
  AddMailboxes(g_mime_message_get_from(composed.get()), from.value());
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
