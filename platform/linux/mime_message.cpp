#include "platform/linux/mime_message.h"

#include <algorithm>
#include <utility>

#include "platform/linux/mime_parts.h"
#include "platform/linux/mime_shape.h"
#include "platform/text.h"

namespace qb {
namespace mime {

GMimeParserOptions* ParserOptions() {
  gmime::EnsureInitialized();
  static GMimeParserOptions* const options = [] {
    GMimeParserOptions* o = g_mime_parser_options_new();
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
    return o;
  }();
  return options;
}

gmime::GPtr<GMimeMessage> ParseBytes(std::string_view bytes, const MimeLimits& limits,
                                     std::string* shortened) {
  GMimeParserOptions* options = ParserOptions();
  const ShapedMessage shaped = ShapeMessage(bytes, limits);
  if (shortened) *shortened = shaped.shortened;
  const std::string_view parsed = shaped.Bytes(bytes);
  auto stream = gmime::Adopt(g_mime_stream_mem_new_with_buffer(parsed.data(), parsed.size()));
  auto parser = gmime::Adopt(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return gmime::Adopt(g_mime_parser_construct_message(parser.get(), options));
}

bool IsAttachment(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

bool IsType(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(part);
  return content_type != nullptr && g_mime_content_type_is_type(content_type, type, subtype);
}

std::string LowerParameter(GMimeObject* part, const char* name) {
  const char* value = g_mime_object_get_content_type_parameter(part, name);
  return value ? LowerCase(TrimBlanks(value, kWhiteSpace)) : std::string();
}

void ForEachPart(GMimeObject* root, const MimeLimits& limits, IntoMessages into,
                 const std::function<bool(GMimeObject*)>& visit) {
  struct Pending {
    GMimeObject* part;
    int depth;
  };
  std::vector<Pending> stack;
  if (root) stack.push_back({root, 0});
  int visited = 0;
  while (!stack.empty() && visited < limits.max_parts) {
    const Pending next = stack.back();
    stack.pop_back();
    ++visited;
    if (visit(next.part)) return;
    if (next.depth >= limits.max_depth) continue;
    if (GMIME_IS_MULTIPART(next.part)) {
      auto* multipart = GMIME_MULTIPART(next.part);
      const int count = std::min(g_mime_multipart_get_count(multipart), limits.max_parts);
      for (int i = count - 1; i >= 0; --i) {
        stack.push_back({g_mime_multipart_get_part(multipart, i), next.depth + 1});
      }
    } else if (GMIME_IS_MESSAGE_PART(next.part) && into == IntoMessages::kInline &&
               !IsAttachment(next.part)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(next.part));
      GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
      if (body) stack.push_back({body, next.depth + 1});
    }
  }
}

std::string DecodedContent(GMimeObject* part, std::size_t max) {
  if (!GMIME_IS_PART(part)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return {};
  auto sink = gmime::Adopt(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, sink.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), std::min<std::size_t>(bytes->len, max));
}

std::string FieldValue(const Fields& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (EqualsIgnoringCase(f.name, name)) return f.value;
  }
  return {};
}

std::vector<Fields> HeaderBlocks(std::string_view text, std::size_t max_blocks) {
  std::vector<Fields> blocks;
  Fields current;
  auto close_block = [&] {
    if (!current.empty()) blocks.push_back(std::move(current));
    current.clear();
  };
  while (!text.empty() && blocks.size() < max_blocks) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimBlanks(line, kWhiteSpace).empty()) {
      close_block();
    } else if ((line.front() == ' ' || line.front() == '\t') && !current.empty()) {
      current.back().value += ' ';
      current.back().value += TrimBlanks(line, kWhiteSpace);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      current.push_back({std::string(TrimBlanks(line.substr(0, colon), kWhiteSpace)),
                         std::string(TrimBlanks(line.substr(colon + 1), kWhiteSpace))});
    }
  }
  if (blocks.size() < max_blocks) close_block();
  return blocks;
}

}  // namespace mime

namespace {

// Every mailbox of an address list in order, groups opened, at most `max`.
std::vector<MailboxText> Mailboxes(InternetAddressList* list, const MimeLimits& limits, int max) {
  std::vector<MailboxText> out;
  auto add = [&](InternetAddress* address) {
    if (!INTERNET_ADDRESS_IS_MAILBOX(address) || static_cast<int>(out.size()) >= max) return;
    const char* name = internet_address_get_name(address);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    out.push_back({ValidUtf8(name ? name : "", limits.max_header_text_bytes),
                   ValidUtf8(addr ? addr : "", limits.max_header_text_bytes)});
  };
  const int count = list ? internet_address_list_length(list) : 0;
  for (int i = 0; i < count && static_cast<int>(out.size()) < max; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_GROUP(address)) {
      add(address);
      continue;
    }
    // Groups cannot nest: their members are mailboxes.
    InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
    const int n = members ? internet_address_list_length(members) : 0;
    for (int m = 0; m < n; ++m) add(internet_address_list_get_address(members, m));
  }
  return out;
}

// The first mailbox of a list that has an address; empty when none.
std::string FirstAddress(InternetAddressList* list, const MimeLimits& limits) {
  for (const MailboxText& m : Mailboxes(list, limits, limits.max_recipients)) {
    if (!TrimBlanks(m.address, kWhiteSpace).empty()) return std::string(TrimBlanks(m.address, kWhiteSpace));
  }
  return {};
}

// The first non-attachment text part of that subtype, decoded to UTF-8.
GMimeTextPart* FirstTextPart(GMimeMessage* message, const MimeLimits& limits, const char* subtype,
                             mime::IntoMessages into) {
  GMimeTextPart* found = nullptr;
  mime::ForEachPart(g_mime_message_get_mime_part(message), limits, into, [&](GMimeObject* part) {
    if (GMIME_IS_TEXT_PART(part) && mime::IsType(part, "text", subtype) && !mime::IsAttachment(part)) {
      found = GMIME_TEXT_PART(part);
    }
    return found != nullptr;
  });
  return found;
}

std::string TextOf(GMimeTextPart* part, const MimeLimits& limits) {
  if (!part) return {};
  char* text = g_mime_text_part_get_text(part);
  if (!text) return {};
  std::string out = ValidUtf8(text, limits.max_message_bytes);
  g_free(text);
  return out;
}

}  // namespace

MimeMessage::MimeMessage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MimeMessage::~MimeMessage() = default;

Result<std::unique_ptr<MimeMessage>> MimeMessage::Parse(std::string_view bytes, const MimeLimits& limits) {
  if (bytes.empty()) return Fail("The message is empty");
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->message = mime::ParseBytes(bytes, limits, &impl->shortened);
  if (!impl->message) return Fail("The message cannot be read as mail (no header found)");
  return std::unique_ptr<MimeMessage>(new MimeMessage(std::move(impl)));
}

const std::string& MimeMessage::Shortened() const { return impl_->shortened; }

std::string MimeMessage::Subject() const {
  const char* subject = g_mime_message_get_subject(impl_->message.get());
  return subject ? ValidUtf8(subject, impl_->limits.max_header_text_bytes) : std::string();
}

Result<std::string> MimeMessage::SenderAddress() const {
  GMimeMessage* message = impl_->message.get();
  const MimeLimits& limits = impl_->limits;
  for (InternetAddressList* list : {g_mime_message_get_from(message), g_mime_message_get_sender(message)}) {
    if (std::string address = FirstAddress(list, limits); !address.empty()) return address;
  }
  if (const char* return_path = g_mime_object_get_header(GMIME_OBJECT(message), "Return-Path")) {
    auto list = gmime::Adopt(internet_address_list_parse(mime::ParserOptions(), return_path));
    if (std::string address = FirstAddress(list.get(), limits); !address.empty()) return address;
  }
  // A From that holds no address at all ("From: Joe Bloggs") names an
  // address-book sender; its text is what the contacts are searched for.
  if (const char* from = g_mime_object_get_header(GMIME_OBJECT(message), "From")) {
    char* decoded = g_mime_utils_header_decode_text(mime::ParserOptions(), from);
    std::string text(TrimBlanks(decoded ? decoded : "", kWhiteSpace));
    g_free(decoded);
    if (!text.empty()) return ValidUtf8(text, limits.max_header_text_bytes);
  }
  return Fail(FailureKind::kNotFound,
              "The message names no sender (no address in From, Sender or Return-Path)");
}

std::string MimeMessage::TransportHeaders() const {
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(impl_->message.get()));
  const std::size_t limit = impl_->limits.max_transport_header_bytes;
  std::string block;
  const int count = headers ? g_mime_header_list_get_count(headers) : 0;
  for (int i = 0; i < count && block.size() < limit; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(header);
    const char* raw = g_mime_header_get_raw_value(header);
    if (!name) continue;
    block += name;
    block += ':';
    const std::string_view value = raw ? raw : "";
    block += value;
    if (value.empty() || value.back() != '\n') block += "\r\n";
  }
  return ValidUtf8(block, limit);
}

MailboxText MimeMessage::Author() const {
  auto from = Mailboxes(g_mime_message_get_from(impl_->message.get()), impl_->limits, 1);
  return from.empty() ? MailboxText{} : from.front();
}

Result<std::string> MimeMessage::MessageId() const {
  const char* id = g_mime_object_get_header(GMIME_OBJECT(impl_->message.get()), "Message-ID");
  if (!id || TrimBlanks(id, kWhiteSpace).empty())
    return Fail(FailureKind::kNotFound, "The message has no Message-ID");
  return ValidUtf8(TrimBlanks(id, kWhiteSpace), impl_->limits.max_header_text_bytes);
}

std::optional<std::int64_t> MimeMessage::Date() const {
  // GMime reads a Date it cannot parse as the epoch's first second; only a
  // header that is there and reads as a date counts.
  if (!g_mime_object_get_header(GMIME_OBJECT(impl_->message.get()), "Date")) return std::nullopt;
  GDateTime* date = g_mime_message_get_date(impl_->message.get());
  if (!date) return std::nullopt;
  const std::int64_t seconds = g_date_time_to_unix(date);
  if (seconds == 0) return std::nullopt;
  return seconds;
}

std::string MimeMessage::PlainText() const {
  return TextOf(FirstTextPart(impl_->message.get(), impl_->limits, "plain", mime::IntoMessages::kInline),
                impl_->limits);
}

std::string MimeMessage::Html() const {
  return TextOf(FirstTextPart(impl_->message.get(), impl_->limits, "html", mime::IntoMessages::kInline),
                impl_->limits);
}

std::vector<MailboxText> MimeMessage::Recipients() const {
  std::vector<MailboxText> all;
  for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC}) {
    const int room = impl_->limits.max_recipients - static_cast<int>(all.size());
    auto some = Mailboxes(g_mime_message_get_addresses(impl_->message.get(), type), impl_->limits, room);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

std::string MimeMessage::ToLine() const {
  InternetAddressList* to = g_mime_message_get_to(impl_->message.get());
  if (!to) return {};
  char* text = internet_address_list_to_string(to, nullptr, FALSE);
  std::string out = ValidUtf8(text ? text : "", impl_->limits.max_header_text_bytes);
  g_free(text);
  return out;
}

Status MimeMessage::SetPlainText(std::string_view text) {
  GMimeMessage* message = impl_->message.get();
  GMimeTextPart* part = FirstTextPart(message, impl_->limits, "plain", mime::IntoMessages::kNo);
  if (!part) {
    if (g_mime_message_get_mime_part(message) != nullptr) {
      return Fail("The message has no plain-text part whose text could be changed");
    }
    auto fresh = gmime::Adopt(g_mime_text_part_new_with_subtype("plain"));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(fresh.get()));
    part = fresh.get();  // the message holds its own reference now
  }
  auto stream = gmime::Adopt(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  auto content = gmime::Adopt(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(part), content.get());
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  g_mime_part_set_content_encoding(
      GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
  return {};
}

std::string MimeMessage::Serialize(Bcc bcc) const {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  if (bcc == Bcc::kDrop) g_mime_format_options_add_hidden_header(options, "Bcc");
  auto sink = gmime::Adopt(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(impl_->message.get()), options, sink.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace qb
