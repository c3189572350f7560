/*
 * Implements the mail items: stored messages and contacts refuse a new body, while an outgoing
 * message is held parsed and can be edited and serialized. FromRfc5322() creates the outgoing
 * item, and its methods then work on that one parsed message. Recipients come from its headers or,
 * once set, from submitted_to_.
 */
#include "platform/linux/mail_items.h"

#include "platform/text.h"

namespace qb {

Result<std::string> StoredMailItem::Body() {
  auto content = Content();
  if (!content.ok()) return content.failure();
  return content.value()->PlainText();
}

Status StoredMailItem::SetBody(std::string_view) {
  return Fail("A message kept in the mailbox cannot be changed");
}

Status ContactItem::SetBody(std::string_view) { return Fail("A contact's note cannot be changed here"); }

MimeLimits OutgoingLimits() {
  MimeLimits limits;
  // 32u << 20 is 32 MiB; the shifts below give 8 MiB and 1 MiB.
  limits.max_message_bytes = 32u << 20;
  limits.max_depth = 100;
  limits.max_parts = 10000;
  limits.max_header_fields = 20000;
  limits.max_header_bytes = 8u << 20;
  limits.max_header_field_bytes = 1u << 20;
  return limits;
}

Result<std::shared_ptr<OutgoingMailItem>> OutgoingMailItem::FromRfc5322(std::string_view text,
                                                                       const MimeLimits& limits) {
  auto parsed = MimeMessage::Parse(text, limits);
  if (!parsed.ok()) return parsed.failure();
  // Parsing can succeed on a shortened message; it is refused here, because serializing it later
  // would send it incomplete.
  if (!parsed.value()->Shortened().empty()) {
    return Fail("The message is beyond what can be read whole (" + parsed.value()->Shortened() + ")");
  }
  return std::shared_ptr<OutgoingMailItem>(new OutgoingMailItem(std::move(parsed.value())));
}

Result<std::string> OutgoingMailItem::Body() { return message_->PlainText(); }

Status OutgoingMailItem::SetBody(std::string_view body) { return message_->SetPlainText(body); }

std::string OutgoingMailItem::Rfc5322(MimeMessage::Bcc bcc) const { return message_->Serialize(bcc); }

std::vector<std::string> OutgoingMailItem::EnvelopeRecipients() const {
  std::vector<std::string> addresses;
  for (const MailboxText& m : message_->Recipients()) {
    if (!m.address.empty()) addresses.push_back(m.address);
  }
  return addresses;
}

std::vector<MailboxText> OutgoingMailItem::SubmittedRecipients() const {
  std::vector<MailboxText> named = message_->Recipients();
  // An unset list falls back to the headers, but a set and empty one yields no recipients.
  if (!submitted_to_) return named;
  std::vector<MailboxText> recipients;
  for (const std::string& address : *submitted_to_) {
    MailboxText recipient{{}, address};
    for (const MailboxText& m : named) {
      // The submitted list decides who is returned and in what order; the headers only lend a
      // display name, the first non-empty one whose address matches regardless of case.
      if (!m.name.empty() && EqualsIgnoringCase(m.address, address)) {
        recipient.name = m.name;
        break;
      }
    }
    recipients.push_back(std::move(recipient));
  }
  return recipients;
}

}  // namespace qb
