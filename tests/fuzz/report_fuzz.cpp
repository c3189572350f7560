/*
 * Wraps the input in a multipart/report message, parses that and checks the reads taken from it.
 * The same bytes go in twice, as the delivery status and as the returned headers, so one input
 * exercises both places. The addresses found are then checked as the list and confirmation code
 * would use them.
 */
#include <string>

#include "lists/address.h"
#include "platform/linux/mime_message.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {

void ReportParsing(std::string_view input) {
  // The bytes stand where a report's machine-readable parts are: the
  // recipients' status blocks, and the returned headers.
  const std::string report =
      "From: MAILER-DAEMON@mx.example.net\r\nTo: me@example.com\r\nSubject: Undelivered\r\nMIME-Version: "
      "1.0\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"=R=\"\r\n\r\n"
      "--=R=\r\nContent-Type: text/plain\r\n\r\nFailed.\r\n"
      "--=R=\r\nContent-Type: message/delivery-status\r\n\r\n" +
      std::string(input) +
      "\r\n"
      "--=R=\r\nContent-Type: text/rfc822-headers\r\n\r\n" +
      std::string(input) + "\r\n--=R=--\r\n";
  auto parsed = MimeMessage::Parse(report, MimeLimits{});
  // The outer headers are fixed, so parsing must succeed even if the input is empty or contains
  // boundary lines of its own.
  QB_FUZZ_CHECK(parsed.ok());
  const MimeMessage& m = *parsed.value();
  // The input can upset the report's structure, so falling back to the class of an ordinary note
  // is allowed.
  QB_FUZZ_CHECK(m.MessageClass().rfind("REPORT.IPM.Note.", 0) == 0 || m.MessageClass() == "IPM.Note");
  for (const Result<std::string>& read : {m.DisplayTo(), m.OriginalSubject(), m.OriginalMessageId()}) {
    if (read.ok()) QB_FUZZ_CHECK(read.value().size() <= MimeLimits{}.max_header_text_bytes);
  }
  // What the screening takes from a report and might list.
  if (auto failed = m.DisplayTo(); failed.ok() && IsPlainAddress(failed.value())) {
    // An address that passes as plain must not hold a list separator or a wildcard, or listing it
    // could add some other entry.
    QB_FUZZ_CHECK(failed.value().find_first_of("; ,*") == std::string::npos);
  }
  // The report's own text part says only "Failed.", so the input is appended to give the tag
  // search something to find.
  const std::string confirm = GetConfirmAddr(m.PlainText() + std::string(input));
  QB_FUZZ_CHECK(confirm.empty() || confirm.find('@') != std::string::npos);
}

}  // namespace qb::fuzz
