#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/content_type.h"
#include "platform/linux/mail_items.h"
#include "platform/linux/mime_message.h"
#include "platform/linux/mime_parts.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/mime_answers.h"

namespace qb::fuzz {
namespace {

bool ValidUtf8(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

void CheckText(const Result<std::string>& read, const MimeLimits& limits) {
  if (!read.ok()) {
    QB_FUZZ_CHECK(!read.description().empty());
    return;
  }
  QB_FUZZ_CHECK(ValidUtf8(read.value()));
  QB_FUZZ_CHECK(read.value().size() <= limits.max_header_text_bytes);
}

// The tree GMime built: its parts (embedded messages' own included) and
// header fields.
struct Tree {
  std::size_t objects = 0;
  std::size_t header_fields = 0;
};

Tree Measure(GMimeMessage* message) {
  Tree tree;
  std::vector<GMimeObject*> pending;
  auto add_message = [&](GMimeMessage* m) {
    tree.header_fields += static_cast<std::size_t>(
        g_mime_header_list_get_count(g_mime_object_get_header_list(GMIME_OBJECT(m))));
    if (GMimeObject* body = g_mime_message_get_mime_part(m)) pending.push_back(body);
  };
  add_message(message);
  while (!pending.empty()) {
    GMimeObject* object = pending.back();
    pending.pop_back();
    ++tree.objects;
    tree.header_fields +=
        static_cast<std::size_t>(g_mime_header_list_get_count(g_mime_object_get_header_list(object)));
    if (GMIME_IS_MULTIPART(object)) {
      const int count = g_mime_multipart_get_count(GMIME_MULTIPART(object));
      for (int i = 0; i < count; ++i) {
        pending.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(object), i));
      }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
        add_message(inner);
      }
    }
  }
  return tree;
}

// Values read without GMime read as GMime reads them: Content-Type values
// and decoded header values, of the input's first line and of every field
// the header-first reading finds.
void CheckPlainReadings(std::string_view bytes) {
  const auto check_content_type = [](std::string_view value) {
    if (const auto plain = mime::ReadPlainContentType(value)) {
      QB_FUZZ_CHECK(*plain == mime::ReadContentTypeByGMime(value));
    }
  };
  const auto check_value = [](std::string_view raw) {
    if (const auto plain = mime::ReadPlainValue(raw)) {
      QB_FUZZ_CHECK(*plain == mime::DecodedValueByGMime(raw));
    }
  };
  const std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  check_content_type(first_line);
  check_value(first_line);
  if (const auto head = mime::HeaderFirst::Read(bytes)) {
    for (const auto& field : head->Fields()) {
      if (EqualsIgnoringCase(field.name, "Content-Type")) check_content_type(field.raw);
      check_value(field.raw);
    }
  }
}

void ReadEverything(std::string_view bytes, const MimeLimits& limits) {
  // The tree the parser builds stays within the limits, whatever came in.
  const auto tree = mime::ParseBytes(bytes, limits);
  if (tree) {
    const Tree measured = Measure(tree.get());
    QB_FUZZ_CHECK(measured.objects <= 2 * static_cast<std::size_t>(limits.max_parts) + 1);
    // GMime files the Content-* fields of a part both with the part and
    // with a message that is its body: each field at most twice.
    QB_FUZZ_CHECK(measured.header_fields <= 2 * (limits.max_header_fields + 14));
  }

  // Header-first reading answers every read as the whole parse does.
  if (const std::string differ = ReadingsDiffer(bytes, limits); !differ.empty()) {
    std::fprintf(stderr, "%s", differ.c_str());
    QB_FUZZ_CHECK(differ.empty());
  }

  auto parsed = MimeMessage::Parse(bytes, limits);
  if (!parsed.ok()) {
    QB_FUZZ_CHECK(!parsed.description().empty());
    return;
  }
  const MimeMessage& m = *parsed.value();
  const std::string subject = m.Subject();
  QB_FUZZ_CHECK(ValidUtf8(subject));
  QB_FUZZ_CHECK(subject.size() <= limits.max_header_text_bytes);
  const std::string message_class = m.MessageClass();
  QB_FUZZ_CHECK(message_class.rfind("IPM.", 0) == 0 || message_class.rfind("REPORT.IPM.", 0) == 0);
  for (const Result<std::string>& read :
       {m.OriginalSubject(), m.OriginalMessageId(), m.DisplayTo(), m.SenderAddress()}) {
    CheckText(read, limits);
  }
  for (const std::string& body : {m.PlainText(), m.Html()}) {
    QB_FUZZ_CHECK(ValidUtf8(body));
    QB_FUZZ_CHECK(body.size() <= 4 * limits.max_message_bytes);  // decoding grows text at most fourfold
  }
  QB_FUZZ_CHECK(m.Recipients().size() <= static_cast<std::size_t>(limits.max_recipients));
  QB_FUZZ_CHECK(ValidUtf8(m.ToLine()));
  const MailboxText author = m.Author();
  QB_FUZZ_CHECK(ValidUtf8(author.name) && ValidUtf8(author.address));
  (void)m.Date();

  // A message being sent is taken whole or refused, never cut.
  auto outgoing = OutgoingMailItem::FromRfc5322(bytes, limits);
  QB_FUZZ_CHECK(outgoing.ok() == m.Shortened().empty());
  if (!outgoing.ok()) return;
  outgoing.value()->SetBody("watermark \xE2\x80\x93 key\r\n").Ignore();
  QB_FUZZ_CHECK(!outgoing.value()->Rfc5322().empty());
}

}  // namespace

void MimeReading(std::string_view input) {
  CheckPlainReadings(input);
  ReadEverything(input, MimeLimits{});
  ReadEverything(input, TightLimits());
}

}  // namespace qb::fuzz
