// The message class, and what delivery reports say: their actions, failed
// recipients and the subject of the message they return.
#include <optional>

#include "platform/linux/mime_message.h"
#include "platform/linux/mime_parts.h"
#include "platform/text.h"

namespace qb {
namespace {

// A multipart/report of a delivery-status kind (RFC 3464, RFC 6533).
bool IsDeliveryReport(GMimeObject* top) {
  // A message without a body part is no report. The top-level type decides, so a report nested
  // inside ordinary mail does not count here.
  if (!top || !mime::IsType(top, "multipart", "report")) return false;
  const std::string kind = mime::LowerParameter(top, "report-type");
  return kind == "delivery-status" || kind == "global-delivery-status";
}

// One per-recipient block of a delivery-status part.
struct RecipientStatus {
  // Empty when the block has no Action field, which failed() counts as a failure.
  std::string action;  // lower case, first word
  std::string final_recipient;
  std::string original_recipient;

  // RFC 3464 allows only these actions; anything else, or none, is read
  // as a report that the mail did not arrive.
  bool failed() const {
    // Exact comparison is enough because action is already lower-cased and cut to one word. Both
    // "failed" and "" give true.
    return action != "delayed" && action != "delivered" && action != "relayed" && action != "expanded";
  }
};

// The per-recipient blocks of a delivery report.  GMime has no type for
// message/delivery-status: its content is blocks of header fields
// separated by blank lines, the first one about the whole message.
std::vector<RecipientStatus> RecipientStatuses(GMimeObject* report, const MimeLimits& limits) {
  std::vector<RecipientStatus> statuses;
  // With no multipart there are no children to read; DeliveryReportClass takes the empty list as a
  // non-delivery.
  if (!GMIME_IS_MULTIPART(report)) return statuses;
  auto* multipart = GMIME_MULTIPART(report);
  const int count = std::min(g_mime_multipart_get_count(multipart), limits.max_parts);
  // Direct children alone are looked at, so the status part of a report returned inside this one
  // is not mixed in.
  for (int i = 0; i < count; ++i) {
    GMimeObject* part = g_mime_multipart_get_part(multipart, i);
    if (!mime::IsType(part, "message", "delivery-status") &&
        !mime::IsType(part, "message", "global-delivery-status")) {
      continue;
    }
    const std::string text = mime::DecodedContent(part, limits.max_report_bytes);
    // One block more than the recipient limit is asked for, because the first block describes the
    // whole message: a limit of 1000 still leaves room for 1000 recipients after it.
    for (const mime::Fields& block : mime::HeaderBlocks(text, static_cast<std::size_t>(limits.max_recipients) + 1)) {
      RecipientStatus s;
      const std::string action = LowerCase(TrimBlanks(mime::FieldValue(block, "Action"), kWhiteSpace));
      // Drops a trailing comment: "failed (mailbox full)" is cut at index 6 to "failed". Without a
      // blank or parenthesis the search gives npos and substr keeps the whole text.
      s.action = action.substr(0, action.find_first_of(" \t("));
      s.final_recipient = mime::FieldValue(block, "Final-Recipient");
      s.original_recipient = mime::FieldValue(block, "Original-Recipient");
      // Recipient blocks are told by their fields, not by their position, so a report that leaves
      // out the block about the message loses no recipient. An Action alone is enough to count.
      const bool about_a_recipient = !s.final_recipient.empty() || !s.original_recipient.empty() ||
                                     !mime::FieldValue(block, "Action").empty();
      if (about_a_recipient) statuses.push_back(std::move(s));
    }
    // The first status part ends the search, even when it yields no recipient block.
    break;
  }
  return statuses;
}

// Classes the report by its worst outcome: one failed recipient outweighs delayed ones, and one
// delayed recipient outweighs the rest. Actions "delivered", "delayed", "delivered" give
// ".Delayed"; with a "failed" among them the result is ".NDR".
std::string DeliveryReportClass(const std::vector<RecipientStatus>& statuses) {
  bool delayed = false;
  for (const RecipientStatus& s : statuses) {
    if (s.failed()) return "REPORT.IPM.Note.NDR";
    delayed = delayed || s.action == "delayed";
  }
  // A report about no recipient at all cannot say the mail arrived.
  if (statuses.empty()) return "REPORT.IPM.Note.NDR";
  return delayed ? "REPORT.IPM.Note.Delayed" : "REPORT.IPM.Note.DR";
}

// "rfc822; user@example.com" -> "user@example.com": the address type, the
// blanks around the address and angle brackets some MTAs add go.
std::string RecipientAddress(std::string_view field) {
  if (const auto semicolon = field.find(';'); semicolon != std::string_view::npos) {
    const std::string_view type = TrimBlanks(field.substr(0, semicolon), kWhiteSpace);
    // The prefix must look like a type name before it is dropped. In "a;b"@example.com, written
    // with the quotes, the prefix starts with a quote character, so the address stays whole.
    const bool is_type = !type.empty() && type.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-.") == std::string_view::npos;
    if (is_type) field.remove_prefix(semicolon + 1);
  }
  field = TrimBlanks(field, kWhiteSpace);
  // The size check keeps front() and back() from being called on an empty view.
  if (field.size() >= 2 && field.front() == '<' && field.back() == '>')
    field = TrimBlanks(field.substr(1, field.size() - 2), kWhiteSpace);
  return std::string(field);
}

// Calendar content: the unfolded lines' METHOD, whether a VTODO is in it,
// and the first attendee's PARTSTAT.
struct CalendarFacts {
  // Lower case; when it is empty, InvitationClass falls back on the Content-Type parameter.
  std::string method;
  bool has_todo = false;
  // Lower case; when it is empty, CalendarClass treats a reply as tentative.
  std::string partstat;
};

// Unfolds and reads in one pass. A line waits in `line` until the next one shows that no
// continuation follows, and only then goes to take: "METHOD:REQ" followed by " UEST" is read as
// "METHOD:REQUEST".
CalendarFacts ReadCalendar(std::string_view text) {
  CalendarFacts facts;
  std::string line;
  auto take = [&facts](std::string_view l) {
    // A name ends at ";" when parameters follow and at ":" when the value does. Text with neither
    // is ignored, including the empty `line` passed on the first turn of the loop.
    const auto name_end = l.find_first_of(";:");
    if (name_end == std::string_view::npos) return;
    const std::string name = LowerCase(TrimBlanks(l.substr(0, name_end), kWhiteSpace));
    const auto colon = l.find(':', name_end);
    const std::string value =
        LowerCase(TrimBlanks(colon == std::string_view::npos ? "" : l.substr(colon + 1), kWhiteSpace));
    // The first non-empty METHOD is kept; later ones do not change the class.
    if (name == "method" && facts.method.empty()) facts.method = value;
    if (name == "begin" && value == "vtodo") facts.has_todo = true;
    // An attendee without PARTSTAT leaves the field empty, so a later attendee can still fill it.
    if (name == "attendee" && facts.partstat.empty()) {
      // The parameters keep the ";" that ended the name, so the search below finds PARTSTAT in
      // first place too and does not match the tail of a longer parameter name.
      const std::string params =
          LowerCase(l.substr(name_end, colon == std::string_view::npos ? l.size() : colon - name_end));
      if (const auto at = params.find(";partstat="); at != std::string::npos) {
        // 10 is the length of ";partstat=". From ";partstat=accepted;cn=joe" this takes
        // "accepted;cn=joe", and the cut at the next ";" leaves "accepted".
        const std::string rest = params.substr(at + 10);
        facts.partstat = std::string(TrimBlanks(rest.substr(0, rest.find(';')), kWhiteSpace));
      }
    }
  };
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The last line may lack a line feed; the text is then emptied so that the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The carriage return must go before lines are joined, or it would end up inside an unfolded
    // value.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) {
      // One leading blank is the fold mark; further blanks belong to the text.
      line.append(raw.substr(1));  // folded continuation
      continue;
    }
    take(line);
    line.assign(raw);
  }
  // No later line pushes the last one out of the loop, so it is read here.
  take(line);
  return facts;
}

// A method other than these four gives nothing, and InvitationClass then goes on to the next
// calendar part.
std::optional<std::string> CalendarClass(const CalendarFacts& facts) {
  if (facts.method == "request") return facts.has_todo ? "IPM.TaskRequest" : "IPM.Schedule.Meeting.Request";
  if (facts.method == "cancel") return "IPM.Schedule.Meeting.Canceled";
  if (facts.method == "publish") return "IPM.Appointment";
  if (facts.method == "reply") {
    if (facts.partstat == "accepted") return "IPM.Schedule.Meeting.Resp.Pos";
    if (facts.partstat == "declined") return "IPM.Schedule.Meeting.Resp.Neg";
    // Covers replies without a PARTSTAT as well as those with another value.
    return "IPM.Schedule.Meeting.Resp.Tent";
  }
  return std::nullopt;
}

// The class of the first calendar part that is an invitation or answer.
std::optional<std::string> InvitationClass(GMimeObject* top, const MimeLimits& limits) {
  std::optional<std::string> found;
  mime::ForEachPart(top, limits, mime::IntoMessages::kNo, [&](GMimeObject* part) {
    if (!mime::IsType(part, "text", "calendar")) return false;
    CalendarFacts facts = ReadCalendar(mime::DecodedContent(part, limits.max_report_bytes));
    // METHOD in the content takes precedence; the Content-Type parameter only fills in when it is
    // missing.
    if (facts.method.empty()) facts.method = mime::LowerParameter(part, "method");
    found = CalendarClass(facts);
    return found.has_value();
  });
  return found;
}

// A signed multipart with another protocol gives nothing, so MessageClass ends at "IPM.Note" for
// it.
std::optional<std::string> SmimeClass(GMimeObject* top) {
  if (mime::IsType(top, "multipart", "signed")) {
    const std::string protocol = mime::LowerParameter(top, "protocol");
    if (protocol == "application/pkcs7-signature" || protocol == "application/x-pkcs7-signature") {
      return "IPM.Note.SMIME.MultipartSigned";
    }
  }
  if (mime::IsType(top, "application", "pkcs7-mime") || mime::IsType(top, "application", "x-pkcs7-mime")) {
    return "IPM.Note.SMIME";
  }
  return std::nullopt;
}

// The first message returned in a report: a message/rfc822 part, or
// returned headers (text/rfc822-headers, message/global-headers, or a
// message/global GMime keeps as a leaf) parsed here.
class ReturnedMessage {
 public:
  // Embedded messages are visited but not entered, so a message attached to the returned one is
  // not taken for it. The tree of `top` must outlive this object, since message_ may point into
  // it.
  ReturnedMessage(GMimeObject* top, const MimeLimits& limits) {
    mime::ForEachPart(top, limits, mime::IntoMessages::kNo, [&](GMimeObject* part) {
      if (GMIME_IS_MESSAGE_PART(part)) {
        message_ = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        // A message part that holds no message does not end the search.
        return message_ != nullptr;
      }
      if (mime::IsType(part, "text", "rfc822-headers") || mime::IsType(part, "message", "global-headers") ||
          mime::IsType(part, "message", "global")) {
        std::string headers = mime::DecodedContent(part, limits.max_report_bytes);
        // Closes the last field, which may lack a line end, and adds the blank line that ends a
        // header block, so the headers parse as a message with an empty body.
        headers += "\r\n\r\n";
        parsed_ = mime::ParseBytes(headers, limits);
        message_ = parsed_.get();
        // Stops even when GMime made no message of the headers; message() is then null.
        return true;
      }
      return false;
    });
  }

  /// Borrowed from the report or owned here; null when there is none.
  GMimeMessage* message() const { return message_; }

 private:
  // Keeps the tree behind message_ alive when the headers were parsed here; otherwise it stays
  // empty.
  gmime::GPtr<GMimeMessage> parsed_;
  GMimeMessage* message_ = nullptr;
};

}  // namespace

std::string MimeMessage::MessageClass() const {
  // Answers from the header-first reading when it can, which spares building the tree.
  if (impl_->head && impl_->head->OrdinaryClass()) return "IPM.Note";
  GMimeObject* top = g_mime_message_get_mime_part(impl_->Tree());
  if (!top) return "IPM.Note";
  // Reports are settled before calendar parts are searched for, so an invitation inside a report
  // does not decide the class.
  if (IsDeliveryReport(top)) return DeliveryReportClass(RecipientStatuses(top, impl_->limits));
  if (mime::IsType(top, "multipart", "report") &&
      mime::LowerParameter(top, "report-type") == "disposition-notification") {
    return "REPORT.IPM.Note.IPNRN";
  }
  // Comes before the S/MIME test, so a signed message with a readable invitation is classed as the
  // invitation.
  if (auto invitation = InvitationClass(top, impl_->limits)) return *invitation;
  if (mime::IsType(top, "text", "vcard") || mime::IsType(top, "text", "x-vcard")) return "IPM.Contact";
  if (auto smime = SmimeClass(top)) return *smime;
  return "IPM.Note";
}

Result<std::string> MimeMessage::OriginalSubject() const {
  GMimeObject* top = g_mime_message_get_mime_part(impl_->Tree());
  if (!top || !mime::IsType(top, "multipart", "report")) {
    return Fail(FailureKind::kNotFound, "The message is not a report, so it returns no message");
  }
  const ReturnedMessage returned(top, impl_->limits);
  if (!returned.message()) return Fail(FailureKind::kNotFound, "The report holds no returned message or headers");
  const char* text = g_mime_message_get_subject(returned.message());
  // A returned message without a subject gives an empty text, not a failure.
  return ValidUtf8(text ? text : "", impl_->limits.max_header_text_bytes);
}

Result<std::string> MimeMessage::OriginalMessageId() const {
  const ReturnedMessage returned(g_mime_message_get_mime_part(impl_->Tree()), impl_->limits);
  if (!returned.message()) return Fail(FailureKind::kNotFound, "The message returns no message or headers");
  const char* id = g_mime_object_get_header(GMIME_OBJECT(returned.message()), "Message-ID");
  if (!id) return Fail(FailureKind::kNotFound, "The returned message has no Message-ID");
  return ValidUtf8(TrimBlanks(id, kWhiteSpace), impl_->limits.max_header_text_bytes);
}

Result<std::string> MimeMessage::DisplayTo() const {
  GMimeObject* top = g_mime_message_get_mime_part(impl_->Tree());
  const MimeLimits& limits = impl_->limits;
  std::string joined;
  auto append = [&joined, &limits](std::string_view item) {
    // The size is checked before adding, so the last item may run past the limit; ValidUtf8 makes
    // the final cut.
    if (item.empty() || joined.size() >= limits.max_header_text_bytes) return;
    if (!joined.empty()) joined += "; ";
    joined += item;
  };
  if (top && IsDeliveryReport(top)) {
    for (const RecipientStatus& s : RecipientStatuses(top, limits)) {
      if (!s.failed()) continue;
      append(RecipientAddress(s.final_recipient.empty() ? s.original_recipient : s.final_recipient));
    }
    // Also reached when the recipients named were merely delayed or delivered. Ordinary mail
    // without a To header gives an empty text instead.
    if (joined.empty()) return Fail(FailureKind::kNotFound, "The delivery report names no failed recipient");
    return ValidUtf8(joined, limits.max_header_text_bytes);
  }
  InternetAddressList* to = g_mime_message_get_to(impl_->Tree());
  const int count = to ? internet_address_list_length(to) : 0;
  for (int i = 0; i < count && i < limits.max_recipients; ++i) {
    InternetAddress* address = internet_address_list_get_address(to, i);
    const char* name = internet_address_get_name(address);
    // A group has no address of its own, so one without a name adds nothing.
    if (name && *name) {
      append(name);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      append(addr ? addr : "");
    }
  }
  return ValidUtf8(joined, limits.max_header_text_bytes);
}

}  // namespace qb
