/*
 * Received mail is read here into sender, recipients, subject, date and text, and can have its
 * plain text replaced and be written out again. The bytes first pass through ShapeMessage with the
 * limits; then one of two sources answers: a header-first reading kept in Impl::head, or a GMime
 * tree. While head is set, the header getters and PlainText ask it first, and Tree() parses the
 * kept bytes on first need, even from a const method. SetPlainText drops head, since it would go
 * on giving the old text. The helpers in namespace mime parse, decode and walk the parts for both.
 */
#include "platform/linux/mime_message.h"

#include <algorithm>
#include <utility>

#include "platform/linux/mime_parts.h"
#include "platform/linux/mime_shape.h"
#include "platform/linux/plain_address.h"
#include "platform/text.h"

namespace qb {
namespace mime {

// One set of options serves the whole process: it is built on the first call, under the language's
// guard for local statics, and is never freed. Callers borrow the pointer and must not free it.
GMimeParserOptions* ParserOptions() {
  gmime::EnsureInitialized();
  static GMimeParserOptions* const options = [] {
    GMimeParserOptions* o = g_mime_parser_options_new();
    // Loose rules let addresses, encoded words and parameters through that break the standards in
    // ways real mail often does.
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    // Lets a bare local part such as "joe" count as an address.
    g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
    return o;
  }();
  return options;
}

// Gives null when the parser can make no message of the bytes. The stream copies them, so the view
// need not outlive the call.
gmime::GPtr<GMimeMessage> ParseShaped(std::string_view shaped) {
  // Comes first because it also initializes GMime, which must happen before the stream and the
  // parser are created.
  GMimeParserOptions* options = ParserOptions();
  auto stream = gmime::Adopt(g_mime_stream_mem_new_with_buffer(shaped.data(), shaped.size()));
  auto parser = gmime::Adopt(g_mime_parser_new_with_stream(stream.get()));
  // The input is one message, not an mbox holding several.
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return gmime::Adopt(g_mime_parser_construct_message(parser.get(), options));
}

gmime::GPtr<GMimeMessage> ParseBytes(std::string_view bytes, const MimeLimits& limits,
                                     std::string* shortened) {
  const ShapedMessage shaped = ShapeMessage(bytes, limits);
  // Written before the parse, so the caller learns what was shortened even when the result is
  // null.
  if (shortened) *shortened = shaped.shortened;
  return ParseShaped(shaped.Bytes(bytes));
}

// Reads a header value without GMime when it is printable ASCII with no encoded word. Nothing
// means that GMime must decode it; an empty string means that the value is there but blank.
std::optional<std::string> ReadPlainValue(std::string_view raw) {
  const auto plain = [](char c) { return (c >= ' ' && c <= '~') || c == '\t' || c == '\r' || c == '\n'; };
  if (!std::all_of(raw.begin(), raw.end(), plain) || raw.find("=?") != std::string_view::npos) {
    return std::nullopt;
  }
  static constexpr std::string_view kFolding = " \t\r\n";
  const std::size_t first = raw.find_first_not_of(kFolding);
  if (first == std::string_view::npos) return std::string();
  // The last kept character exists because a first one was found. For " ab " first is 1 and the
  // last is 2, so the length is 2 + 1 - 1 = 2.
  const std::string_view kept = raw.substr(first, raw.find_last_not_of(kFolding) + 1 - first);
  std::string value;
  value.reserve(kept.size());
  for (const char c : kept) {
    // Unfolding drops the line breaks and keeps the blank that follows them: "Hello\r\n world"
    // becomes "Hello world".
    if (c != '\r' && c != '\n') value += c;
  }
  return value;
}

std::string DecodedValue(std::string_view raw) {
  if (auto plain = ReadPlainValue(raw)) return std::move(*plain);
  return DecodedValueByGMime(raw);
}

std::string DecodedValueByGMime(std::string_view raw) {
  // GMime wants a string ended by a zero byte, which a view does not promise.
  const std::string text(raw);
  // Unfolding and decoding each return a new GLib string, so both are freed below, after the value
  // has been copied.
  char* unfolded = g_mime_utils_header_unfold(text.c_str());
  char* decoded = g_mime_utils_header_decode_text(ParserOptions(), unfolded);
  std::string value(decoded ? decoded : "");
  g_free(decoded);
  g_free(unfolded);
  return value;
}

// A part without a Content-Disposition header does not count as an attachment.
bool IsAttachment(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

bool IsType(GMimeObject* part, const char* type, const char* subtype) {
  GMimeContentType* content_type = g_mime_object_get_content_type(part);
  return content_type != nullptr && g_mime_content_type_is_type(content_type, type, subtype);
}

// A missing parameter gives an empty string. Trimming and lower case let callers compare the value
// directly: " UTF-8 " comes out as "utf-8".
std::string LowerParameter(GMimeObject* part, const char* name) {
  const char* value = g_mime_object_get_content_type_parameter(part, name);
  return value ? LowerCase(TrimBlanks(value, kWhiteSpace)) : std::string();
}

// Visits the parts in document order, a container before its children, until visit returns true or
// a limit is met. An explicit stack takes the place of recursion, so deep nesting does not use up
// the call stack. The parts stay owned by the tree, and a null root visits nothing.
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
    // A part at the greatest depth is still visited but not opened: with max_depth 1 the root and
    // its children are seen, the grandchildren are not.
    if (next.depth >= limits.max_depth) continue;
    if (GMIME_IS_MULTIPART(next.part)) {
      auto* multipart = GMIME_MULTIPART(next.part);
      // Caps what one container may push, since no more than max_parts can be visited anyway.
      const int count = std::min(g_mime_multipart_get_count(multipart), limits.max_parts);
      // Pushed last to first, because the stack gives back the latest entry: children A, B, C go
      // on as C, B, A and come off as A, B, C.
      for (int i = count - 1; i >= 0; --i) {
        stack.push_back({g_mime_multipart_get_part(multipart, i), next.depth + 1});
      }
    } else if (GMIME_IS_MESSAGE_PART(next.part) && into == IntoMessages::kInline &&
               !IsAttachment(next.part)) {
      // An enclosed message may be empty or lack a body; then there is nothing to go down into.
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(next.part));
      GMimeObject* body = inner ? g_mime_message_get_mime_part(inner) : nullptr;
      if (body) stack.push_back({body, next.depth + 1});
    }
  }
}

// Gives nothing for a container or for a part without content. The limit applies to the decoded
// bytes and may fall inside a UTF-8 sequence.
std::string DecodedContent(GMimeObject* part, std::size_t max) {
  if (!GMIME_IS_PART(part)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return {};
  auto sink = gmime::Adopt(g_mime_stream_mem_new());
  // Writing the wrapper out undoes the transfer encoding, such as base64, so the sink receives the
  // decoded bytes.
  g_mime_data_wrapper_write_to_stream(content, sink.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  // The byte array belongs to the sink, so its bytes are copied before the sink goes.
  return std::string(reinterpret_cast<const char*>(bytes->data), std::min<std::size_t>(bytes->len, max));
}

// The first field of that name wins. A missing field and an empty one look the same to the caller.
std::string FieldValue(const Fields& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (EqualsIgnoringCase(f.name, name)) return f.value;
  }
  return {};
}

// Splits text into header blocks parted by blank lines, with folded lines joined to their field.
// Lines that are neither a continuation nor hold a colon are passed over.
std::vector<Fields> HeaderBlocks(std::string_view text, std::size_t max_blocks) {
  std::vector<Fields> blocks;
  Fields current;
  auto close_block = [&] {
    // Empty blocks are not stored, so several blank lines in a row part two blocks just as one
    // does.
    if (!current.empty()) blocks.push_back(std::move(current));
    current.clear();
  };
  while (!text.empty() && blocks.size() < max_blocks) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further LF, substr above has taken the rest of the text, and all of it is consumed
    // here; that ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the folding rule, so a line of blanks ends the block rather than continuing a
    // field. It also makes sure that front() below has a character to read.
    if (TrimBlanks(line, kWhiteSpace).empty()) {
      // An indented line continues the field before it. At the start of a block there is none, so
      // such a line goes on to the colon test.
      close_block();
    } else if ((line.front() == ' ' || line.front() == '\t') && !current.empty()) {
      current.back().value += ' ';
      current.back().value += TrimBlanks(line, kWhiteSpace);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      current.push_back({std::string(TrimBlanks(line.substr(0, colon), kWhiteSpace)),
                         std::string(TrimBlanks(line.substr(colon + 1), kWhiteSpace))});
    }
  }
  // Text that ends without a blank line leaves its last block open; it is closed here.
  if (blocks.size() < max_blocks) close_block();
  return blocks;
}

}  // namespace mime

namespace {

// Every mailbox of an address list in order, groups opened, at most `max`.
std::vector<MailboxText> Mailboxes(InternetAddressList* list, const MimeLimits& limits, int max) {
  std::vector<MailboxText> out;
  auto add = [&](InternetAddress* address) {
    // The limit is tested here as well as in the loop below, because one group can bring in many
    // members.
    if (!INTERNET_ADDRESS_IS_MAILBOX(address) || static_cast<int>(out.size()) >= max) return;
    const char* name = internet_address_get_name(address);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    out.push_back({ValidUtf8(name ? name : "", limits.max_header_text_bytes),
                   ValidUtf8(addr ? addr : "", limits.max_header_text_bytes)});
  };
  // A null list counts as empty, so callers may pass on a failed parse.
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

// The first of these mailboxes that has an address; empty when none.
std::string FirstAddress(const std::vector<MailboxText>& mailboxes) {
  for (const MailboxText& m : mailboxes) {
    // A mailbox with a name but a blank address is passed over.
    if (!TrimBlanks(m.address, kWhiteSpace).empty()) return std::string(TrimBlanks(m.address, kWhiteSpace));
  }
  return {};
}
std::string FirstAddress(InternetAddressList* list, const MimeLimits& limits) {
  return FirstAddress(Mailboxes(list, limits, limits.max_recipients));
}

// The mailboxes of every field of that name, in order, at most `max`, as
// Mailboxes lists them for a parsed message: a value of the plain shape
// (plain_address.h) is read without GMime, any other by GMime's parser.
// Nothing when that parser refuses a value: the whole parse keeps what it
// can of such a value, so the tree must answer.
std::optional<std::vector<MailboxText>> FieldMailboxes(const mime::HeaderFirst& head, std::string_view name,
                                                       const MimeLimits& limits, int max) {
  std::vector<MailboxText> out;
  for (std::string_view raw : head.RawValues(name)) {
    if (static_cast<int>(out.size()) >= max) break;
    if (const auto plain = mime::ReadPlainMailbox(raw)) {
      // Cut and made valid UTF-8 just as in Mailboxes, so the result does not show which way a
      // value was read.
      out.push_back({ValidUtf8(plain->name, limits.max_header_text_bytes),
                     ValidUtf8(plain->address, limits.max_header_text_bytes)});
      continue;
    }
    const std::string text(raw);
    auto list = gmime::Adopt(internet_address_list_parse(mime::ParserOptions(), text.c_str()));
    // What was gathered so far is given up too; AddressMailboxes then asks the tree for the whole
    // field.
    if (!list) return std::nullopt;
    // Passes on the room that is left: with max 10 and 7 already found, this value may add 3.
    const auto some = Mailboxes(list.get(), limits, max - static_cast<int>(out.size()));
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

// The mailboxes of every field of that name, in order, as GMime lists
// them for a parsed message; null when GMime's parser refuses a value (as
// FieldMailboxes).
gmime::GPtr<InternetAddressList> AddressList(const mime::HeaderFirst& head, std::string_view name) {
  auto all = gmime::Adopt(internet_address_list_new());
  for (std::string_view raw : head.RawValues(name)) {
    const std::string text(raw);
    auto list = gmime::Adopt(internet_address_list_parse(mime::ParserOptions(), text.c_str()));
    if (!list) return nullptr;
    // Appending takes references to the addresses, so this value's own list can be released at the
    // end of the round.
    internet_address_list_append(all.get(), list.get());
  }
  return all;
}

// The first non-attachment text part of that subtype, decoded to UTF-8.
GMimeTextPart* FirstTextPart(GMimeMessage* message, const MimeLimits& limits, const char* subtype,
                             mime::IntoMessages into) {
  GMimeTextPart* found = nullptr;
  mime::ForEachPart(g_mime_message_get_mime_part(message), limits, into, [&](GMimeObject* part) {
    if (GMIME_IS_TEXT_PART(part) && mime::IsType(part, "text", subtype) && !mime::IsAttachment(part)) {
      found = GMIME_TEXT_PART(part);
    }
    // True ends the walk, so a later part cannot replace the first match.
    return found != nullptr;
  });
  return found;
}

std::string TextOf(GMimeTextPart* part, const MimeLimits& limits) {
  if (!part) return {};
  // GMime converts the text from the part's charset and returns a new string, which is freed
  // below.
  char* text = g_mime_text_part_get_text(part);
  if (!text) return {};
  std::string out = ValidUtf8(text, limits.max_message_bytes);
  g_free(text);
  return out;
}

}  // namespace

// Parses the kept bytes on the first call and returns the same tree from then on, so a change made
// by SetPlainText stays visible. It needs either message or bytes to be set; Parse empties bytes
// only on the way where it fills message itself.
GMimeMessage* MimeMessage::Impl::Tree() {
  if (!message) message = mime::ParseShaped(bytes);
  return message.get();
}

// `type` picks the list in the tree and `name` the field in the header reading, so both must stand
// for the same header.
std::vector<MailboxText> MimeMessage::Impl::AddressMailboxes(GMimeAddressType type, std::string_view name,
                                                             int max) {
  if (head) {
    if (auto read = FieldMailboxes(*head, name, limits, max)) return *std::move(read);
  }
  return Mailboxes(g_mime_message_get_addresses(Tree(), type), limits, max);
}

MimeMessage::MimeMessage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs for deleting it.
MimeMessage::~MimeMessage() = default;

Result<std::unique_ptr<MimeMessage>> MimeMessage::Parse(std::string_view bytes, const MimeLimits& limits,
                                                        Reading reading) {
  if (bytes.empty()) return Fail("The message is empty");
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  const mime::ShapedMessage shaped = mime::ShapeMessage(bytes, limits);
  impl->shortened = shaped.shortened;
  const std::string_view parsed = shaped.Bytes(bytes);
  if (reading == Reading::kHeaderFirst) {
    // A message whose text the reading cannot give needs the tree at the
    // screening's body step anyway: it is parsed whole at once.
    impl->bytes.assign(parsed);
    // Read from the Impl's own copy, not from the caller's bytes, which may be gone when the
    // getters run.
    impl->head = mime::HeaderFirst::Read(impl->bytes);
    // Keeping head only together with plain content is what lets PlainText use PlainContent
    // without a test.
    if (impl->head && impl->head->PlainContent()) {
      return std::unique_ptr<MimeMessage>(new MimeMessage(std::move(impl)));
    }
    // The reading goes before the bytes it was made from. The message is then parsed whole below
    // and neither is needed again.
    impl->head.reset();
    impl->bytes.clear();
  }
  impl->message = mime::ParseShaped(parsed);
  if (!impl->message) return Fail("The message cannot be read as mail (no header found)");
  return std::unique_ptr<MimeMessage>(new MimeMessage(std::move(impl)));
}

const std::string& MimeMessage::Shortened() const { return impl_->shortened; }

// A missing Subject and an empty one both give an empty string.
std::string MimeMessage::Subject() const {
  if (impl_->head) {
    // GMime keeps the last Subject field's value.
    const auto raw = impl_->head->LastRaw("Subject");
    return raw ? ValidUtf8(mime::DecodedValue(*raw), impl_->limits.max_header_text_bytes) : std::string();
  }
  const char* subject = g_mime_message_get_subject(impl_->Tree());
  return subject ? ValidUtf8(subject, impl_->limits.max_header_text_bytes) : std::string();
}

// The decoded value of the first field of that name, as the tree gives it;
// nothing when there is none.
std::optional<std::string> MimeMessage::FirstValue(const char* name) const {
  // With a header reading at hand the value comes from it and the tree is not built.
  if (impl_->head) {
    const auto raw = impl_->head->FirstRaw(name);
    if (!raw) return std::nullopt;
    return mime::DecodedValue(*raw);
  }
  const char* value = g_mime_object_get_header(GMIME_OBJECT(impl_->Tree()), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::string> MimeMessage::SenderAddress() const {
  const MimeLimits& limits = impl_->limits;
  // In order of preference: an address in From wins over one in Sender, and Return-Path is asked
  // only when both have none.
  static constexpr std::pair<GMimeAddressType, const char*> kSenders[] = {
      {GMIME_ADDRESS_TYPE_FROM, "From"}, {GMIME_ADDRESS_TYPE_SENDER, "Sender"}};
  for (const auto& [type, name] : kSenders) {
    const auto mailboxes = impl_->AddressMailboxes(type, name, limits.max_recipients);
    if (std::string address = FirstAddress(mailboxes); !address.empty()) return address;
  }
  if (const auto return_path = FirstValue("Return-Path")) {
    // The parse may give null, for which FirstAddress returns an empty string, so an unusable
    // Return-Path just leads on to the next step.
    auto list = gmime::Adopt(internet_address_list_parse(mime::ParserOptions(), return_path->c_str()));
    if (std::string address = FirstAddress(list.get(), limits); !address.empty()) return address;
  }
  // A From that holds no address at all ("From: Joe Bloggs") names an
  // address-book sender; its text is what the contacts are searched for.
  if (const auto from = FirstValue("From")) {
    char* decoded = g_mime_utils_header_decode_text(mime::ParserOptions(), from->c_str());
    std::string text(TrimBlanks(decoded ? decoded : "", kWhiteSpace));
    g_free(decoded);
    if (!text.empty()) return ValidUtf8(text, limits.max_header_text_bytes);
  }
  return Fail(FailureKind::kNotFound,
              "The message names no sender (no address in From, Sender or Return-Path)");
}

namespace {

// One field of the transport headers: its name and raw value as they
// stand, ended by a line end.
void AppendField(std::string& block, std::string_view name, std::string_view raw) {
  block += name;
  block += ':';
  block += raw;
  if (raw.empty() || raw.back() != '\n') block += "\r\n";
}

}  // namespace

std::string MimeMessage::TransportHeaders() const {
  const std::size_t limit = impl_->limits.max_transport_header_bytes;
  std::string block;
  if (impl_->head) {
    for (const mime::HeaderFirst::Field& field : impl_->head->Fields()) {
      // Tested before each field, so the last one may run past the limit; ValidUtf8 makes the
      // final cut.
      if (block.size() >= limit) break;
      // GMime gives the Content- fields to the message's top part, not to
      // the message.
      constexpr std::string_view kContent = "Content-";
      // Compares the first eight characters without regard to case, so "content-type" is left out
      // too. A shorter name simply does not match.
      if (EqualsIgnoringCase(field.name.substr(0, kContent.size()), kContent)) continue;
      AppendField(block, field.name, field.raw);
    }
    return ValidUtf8(block, limit);
  }
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(impl_->Tree()));
  const int count = headers ? g_mime_header_list_get_count(headers) : 0;
  for (int i = 0; i < count && block.size() < limit; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* name = g_mime_header_get_name(header);
    const char* raw = g_mime_header_get_raw_value(header);
    if (!name) continue;
    AppendField(block, name, raw ? raw : "");
  }
  return ValidUtf8(block, limit);
}

// The first From mailbox as it stands. Unlike SenderAddress it may have a name and no address;
// with no From at all both are empty.
MailboxText MimeMessage::Author() const {
  const auto first = impl_->AddressMailboxes(GMIME_ADDRESS_TYPE_FROM, "From", 1);
  return first.empty() ? MailboxText{} : first.front();
}

Result<std::string> MimeMessage::MessageId() const {
  const auto id = FirstValue("Message-ID");
  // A field that holds nothing but blanks counts as missing.
  if (!id || TrimBlanks(*id, kWhiteSpace).empty())
    return Fail(FailureKind::kNotFound, "The message has no Message-ID");
  return ValidUtf8(TrimBlanks(*id, kWhiteSpace), impl_->limits.max_header_text_bytes);
}

std::optional<std::int64_t> MimeMessage::Date() const {
  // GMime reads a Date it cannot parse as the epoch's first second; only a
  // header that is there and reads as a date counts.  Its date is the last
  // Date field's.
  GDateTime* date = nullptr;
  // Owns the date decoded from the header reading. A date from the tree belongs to the message, so
  // this stays empty on that way and releases nothing.
  std::unique_ptr<GDateTime, void (*)(GDateTime*)> read(nullptr, g_date_time_unref);
  if (impl_->head) {
    const auto last = impl_->head->LastRaw("Date");
    if (!last) return std::nullopt;
    read.reset(g_mime_utils_header_decode_date(mime::DecodedValue(*last).c_str()));
    date = read.get();
  } else {
    if (!g_mime_object_get_header(GMIME_OBJECT(impl_->Tree()), "Date")) return std::nullopt;
    date = g_mime_message_get_date(impl_->Tree());
  }
  if (!date) return std::nullopt;
  const std::int64_t seconds = g_date_time_to_unix(date);
  // Zero stands for a date that could not be read, so a message really dated at the epoch's first
  // second gives nothing as well.
  if (seconds == 0) return std::nullopt;
  return seconds;
}

std::string MimeMessage::PlainText() const {
  if (impl_->head) {
    // Already valid UTF-8 (PlainContent); only a cut is left to make.
    const std::string_view content = *impl_->head->PlainContent();
    if (content.size() <= impl_->limits.max_message_bytes) return std::string(content);
    return ValidUtf8(content, impl_->limits.max_message_bytes);
  }
  // With kInline the text may also come from an enclosed message that is not an attachment.
  return TextOf(FirstTextPart(impl_->Tree(), impl_->limits, "plain", mime::IntoMessages::kInline),
                impl_->limits);
}

// The header reading holds no HTML, so this call builds the tree if it is not there yet.
std::string MimeMessage::Html() const {
  return TextOf(FirstTextPart(impl_->Tree(), impl_->limits, "html", mime::IntoMessages::kInline),
                impl_->limits);
}

// Lists To, then Cc, then Bcc. An address that stands in two of these fields is listed twice.
std::vector<MailboxText> MimeMessage::Recipients() const {
  std::vector<MailboxText> all;
  static constexpr std::pair<GMimeAddressType, const char*> kTypes[] = {
      {GMIME_ADDRESS_TYPE_TO, "To"}, {GMIME_ADDRESS_TYPE_CC, "Cc"}, {GMIME_ADDRESS_TYPE_BCC, "Bcc"}};
  for (const auto& [type, name] : kTypes) {
    // The three fields share one limit: with room for 100 and 60 found in To, Cc and Bcc together
    // may add 40. Once it is used up, the remaining calls return nothing.
    const int room = impl_->limits.max_recipients - static_cast<int>(all.size());
    const auto some = impl_->AddressMailboxes(type, name, room);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

std::string MimeMessage::ToLine() const {
  gmime::GPtr<InternetAddressList> read;
  // Stays null without a header reading or when a value was refused; the tree's list is used then.
  if (impl_->head) read = AddressList(*impl_->head, "To");
  InternetAddressList* to = read ? read.get() : g_mime_message_get_to(impl_->Tree());
  if (!to) return {};
  // FALSE asks for names as readable text rather than as encoded words.
  char* text = internet_address_list_to_string(to, nullptr, FALSE);
  std::string out = ValidUtf8(text ? text : "", impl_->limits.max_header_text_bytes);
  g_free(text);
  return out;
}

// The text must be UTF-8 already: it is stored as given and labelled so, with no conversion.
Status MimeMessage::SetPlainText(std::string_view text) {
  GMimeMessage* message = impl_->Tree();
  // The text changes: from now on the tree alone answers.
  impl_->head.reset();
  // kNo keeps the search out of enclosed messages, so the text of a forwarded mail is not the one
  // replaced.
  GMimeTextPart* part = FirstTextPart(message, impl_->limits, "plain", mime::IntoMessages::kNo);
  if (!part) {
    // A message that has a body but no plain-text part is refused rather than having that body
    // replaced. One with no body at all gets a new text part.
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
  // Comes after the new content is in place, because GMime picks the encoding by looking at that
  // content. The constraint asks for one that passes 7-bit transport.
  g_mime_part_set_content_encoding(
      GMIME_PART(part), g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
  return {};
}

std::string MimeMessage::Serialize(Bcc bcc) const {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  // Hides Bcc in this output alone; the tree keeps the field, so Recipients still lists it.
  if (bcc == Bcc::kDrop) g_mime_format_options_add_hidden_header(options, "Bcc");
  auto sink = gmime::Adopt(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(impl_->Tree()), options, sink.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  // Copied by length, so a zero byte in the message does not cut it short, and copied before the
  // sink that owns the bytes is released.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace qb
