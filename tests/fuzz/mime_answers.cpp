/*
 * Turns the reads of a message into one text, so that two ways of parsing the same bytes can be
 * compared as plain strings. ReadingsDiffer parses the bytes header-first and whole, Describe
 * turns each outcome into text, through AllReads when there is a message, and a mismatch returns
 * both texts for printing.
 */
#include "tests/fuzz/mime_answers.h"

#include <sstream>

namespace qb::fuzz {
namespace {

// The failure kind and description go into the text too, so two readings that fail differently
// count as a difference. The brackets show where a value starts and ends, which makes an empty one
// or trailing spaces visible.
void Put(std::ostringstream& out, const char* what, const Result<std::string>& read) {
  out << what << ": ";
  if (read.ok()) {
    out << "[" << read.value() << "]\n";
  } else {
    out << "failure " << static_cast<int>(read.kind()) << " " << read.description() << "\n";
  }
}

// A failed parse has no message to read, so its description stands in for the reads.
std::string Describe(const Result<std::unique_ptr<MimeMessage>>& parsed) {
  if (!parsed.ok()) return "no message: " + parsed.description() + "\n";
  return AllReads(*parsed.value());
}

}  // namespace

MimeLimits TightLimits() {
  MimeLimits tight;
  tight.max_message_bytes = 4096;
  tight.max_depth = 4;
  tight.max_parts = 8;
  tight.max_header_fields = 16;
  tight.max_header_bytes = 1024;
  tight.max_header_field_bytes = 256;
  // Smaller than the field limit above, so a 100-byte value can pass the 256 bytes of a field and
  // still exceed the 64 of its text.
  tight.max_header_text_bytes = 64;
  tight.max_report_bytes = 256;
  tight.max_recipients = 2;
  return tight;
}

std::string AllReads(const MimeMessage& m) {
  std::ostringstream out;
  out << "shortened: [" << m.Shortened() << "]\n";
  Put(out, "subject", m.Subject());
  Put(out, "class", m.MessageClass());
  Put(out, "original subject", m.OriginalSubject());
  Put(out, "original message-id", m.OriginalMessageId());
  Put(out, "message-id", m.MessageId());
  Put(out, "display-to", m.DisplayTo());
  Put(out, "sender", m.SenderAddress());
  Put(out, "transport headers", m.TransportHeaders());
  const MailboxText author = m.Author();
  out << "author: [" << author.name << "] [" << author.address << "]\n";
  const auto date = m.Date();
  // A missing date prints as "none", which keeps it apart from a date whose number is 0.
  out << "date: " << (date ? std::to_string(*date) : std::string("none")) << "\n";
  Put(out, "plain text", m.PlainText());
  Put(out, "html", m.Html());
  for (const MailboxText& r : m.Recipients()) out << "recipient: [" << r.name << "] [" << r.address << "]\n";
  Put(out, "to line", m.ToLine());
  return out.str();
}

std::string ReadingsDiffer(std::string_view bytes, const MimeLimits& limits) {
  const std::string first = Describe(MimeMessage::Parse(bytes, limits, MimeMessage::Reading::kHeaderFirst));
  const std::string whole = Describe(MimeMessage::Parse(bytes, limits, MimeMessage::Reading::kWhole));
  // An empty result can only mean agreement, because the text returned for a difference starts
  // with a fixed label.
  if (first == whole) return {};
  return "header-first:\n" + first + "whole:\n" + whole;
}

}  // namespace qb::fuzz
