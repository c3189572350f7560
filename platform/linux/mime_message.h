// A mail message parsed with GMime, and the reads the messaging session
// and the safe wrappers make of it: decoded subject, message class,
// sender, recipients, bodies, and what delivery reports say about the
// message they return.  Mail of the common plain shapes is read
// header-first (header_first.h): GMime's tree is built only for a read
// that needs it, with the same answers.
//
// Mail is hostile input.  Parsing and every read are bounded by Limits;
// any byte sequence either parses (GMime is lenient: broken MIME gives a
// best-effort tree) or gives a failure with a description, never a crash.
// Every text handed out is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The bounds on the work spent on one message.  The parser is given only
/// what fits them (mime_shape.h), so they hold before any tree is built.
struct MimeLimits {
  /// Bytes of a message that are parsed; a longer message is read as its
  /// first this many bytes (its headers and leading parts still count).
  std::size_t max_message_bytes = 8u << 20;
  /// MIME nesting levels below the top-level part.
  int max_depth = 32;
  /// Parts of a message, its own included.
  int max_parts = 1000;
  /// Header fields of a message, all header blocks together; beyond them
  /// the message's own block keeps the fields the screening reads.
  std::size_t max_header_fields = 2000;
  /// Bytes of those header fields.
  std::size_t max_header_bytes = 512u << 10;
  /// Bytes of one header field, folded lines included.
  std::size_t max_header_field_bytes = 64u << 10;
  /// Decoded header texts (subject, names, addresses, joined lists) are
  /// cut to this many bytes.
  std::size_t max_header_text_bytes = 64u << 10;
  /// Bytes of a delivery-status or calendar part that are looked at.
  std::size_t max_report_bytes = 1u << 20;
  /// Recipients read from a header or a delivery report.
  int max_recipients = 1000;
  /// Bytes of the message's own header fields handed out as its transport
  /// headers.
  std::size_t max_transport_header_bytes = 256u << 10;
};

/// One mailbox of an address header.
struct MailboxText {
  std::string name;     ///< the decoded display name; empty when none
  std::string address;  ///< the addr-spec as written
};

/// A parsed message.  Owns its GMime tree; not copyable.
class MimeMessage {
 public:
  /// How a message is read.  Header-first: when the message is of a plain
  /// shape whose plain text can be taken from its bytes (header_first.h),
  /// its header fields, class and plain text are read from them, and
  /// GMime's tree is built only for a read that needs more; other messages
  /// are parsed whole at once.  Whole: the tree is built at once.  Every
  /// read answers the same either way.
  enum class Reading { kHeaderFirst, kWhole };

  /// Parses the bytes of a message, as far as the limits allow (see
  /// Shortened()).  Fails when no message can be made of them (empty, or
  /// nothing GMime recognises as a header).
  static Result<std::unique_ptr<MimeMessage>> Parse(std::string_view bytes, const MimeLimits& limits,
                                                    Reading reading = Reading::kHeaderFirst);
  ~MimeMessage();
  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  /// What the limits left out of the message ("more than 1000 parts",
  /// ...); empty when it was read whole.
  const std::string& Shortened() const;

  /// The decoded Subject (RFC 2047 to UTF-8); empty when there is none.
  std::string Subject() const;

  /// The message class, by the first matching row: delivery reports by
  /// their actions ("REPORT.IPM.Note.NDR", ".Delayed", ".DR"), read
  /// receipts ("REPORT.IPM.Note.IPNRN"), calendar parts by their method
  /// ("IPM.Schedule.Meeting.Request", ".Canceled", ".Resp.Pos/Neg/Tent",
  /// "IPM.TaskRequest", "IPM.Appointment"), a top-level vCard
  /// ("IPM.Contact"), S/MIME ("IPM.Note.SMIME.MultipartSigned",
  /// "IPM.Note.SMIME"), otherwise "IPM.Note".
  std::string MessageClass() const;

  /// The subject of the message a report returns (its message/rfc822 or
  /// text/rfc822-headers part); a failure (kNotFound) for a message that
  /// is not a report or holds none.
  Result<std::string> OriginalSubject() const;

  /// The Message-ID of the message a report returns (the first
  /// message/rfc822 or returned-headers part anywhere in the message, so
  /// that a report sent as ordinary mail counts too); a failure when it
  /// holds none, or that message has no Message-ID.
  Result<std::string> OriginalMessageId() const;

  /// The message's own Message-ID as written (angle brackets included,
  /// blanks around it trimmed); a failure (kNotFound) when it has none.
  Result<std::string> MessageId() const;

  /// Delivery reports: the failed recipients (Final-Recipient, else
  /// Original-Recipient; type prefix and blanks trimmed) joined by "; ",
  /// a failure (kNotFound) when it names none.  Other mail: the To display names (the
  /// address where there is no name) joined by "; ".
  Result<std::string> DisplayTo() const;

  /// The addr-spec of the first From mailbox; of Sender, then Return-Path,
  /// when From has none; else the decoded From text itself (an
  /// address-book name such as "Joe Bloggs").  A failure (kNotFound) when
  /// there is nothing of these.
  Result<std::string> SenderAddress() const;

  /// The message's own header fields as its mail servers wrote them, top
  /// first: "Name: value" lines with their folding, each ending in a line
  /// end, cut after max_transport_header_bytes; valid UTF-8.
  std::string TransportHeaders() const;

  /// The first mailbox of From as written (its decoded display name and
  /// addr-spec); both empty when From holds none.
  MailboxText Author() const;

  /// The Date header as seconds since the epoch; nothing when the message
  /// has none or it cannot be read as a date.
  std::optional<std::int64_t> Date() const;

  /// The first non-attachment text/plain part, decoded to UTF-8; empty
  /// when there is none.  Inline forwarded messages are looked into.
  std::string PlainText() const;
  /// The same for text/html, as HTML source.
  std::string Html() const;

  /// The To, Cc and Bcc mailboxes in that order (groups opened).
  std::vector<MailboxText> Recipients() const;
  /// The decoded To header as a reader sees it ("Name <address>, ...").
  std::string ToLine() const;

  /// Replaces the text of the first non-attachment text/plain part (a
  /// message without any body gets one), as UTF-8 with a transfer
  /// encoding fit for 7-bit transport.  Fails when the message has a body
  /// but no plain-text part.
  Status SetPlainText(std::string_view text);

  /// The message as RFC 5322 text with CR LF line ends; without its Bcc
  /// header unless asked for.
  enum class Bcc { kKeep, kDrop };
  std::string Serialize(Bcc bcc) const;

 private:
  struct Impl;
  explicit MimeMessage(std::unique_ptr<Impl> impl);
  std::optional<std::string> FirstValue(const char* name) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb
