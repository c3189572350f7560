// The host's items on the Linux store: a message in a store folder (Inbox,
// Sent Items), a contact of the vdir, and a message being sent.  The safe
// wrappers read them (mime_safe_items.h); besides that a host item offers
// only its plain-text body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/linux/mail_store.h"
#include "platform/linux/vcard.h"

namespace qb {

/// A message in a store folder.  Its body cannot be changed.
class StoredMailItem final : public HostItem, public MimeBacked {
 public:
  StoredMailItem(std::shared_ptr<MailStore> store, const maildir::Folder& folder, maildir::Entry entry)
      : stored_(std::move(store), folder, std::move(entry)) {}

  Result<std::string> Body() override;
  Status SetBody(std::string_view body) override;
  Result<std::shared_ptr<MimeMessage>> Content() override { return stored_.Content(); }

 private:
  StoredMessage stored_;
};

/// One vCard of the contacts vdir.  Its body is the card's NOTE.
class ContactItem final : public HostItem {
 public:
  explicit ContactItem(VCard card) : card_(std::move(card)) {}

  const VCard& card() const { return card_; }
  Result<std::string> Body() override { return card_.note; }
  Status SetBody(std::string_view body) override;

 private:
  VCard card_;
};

/// The limits a message being sent is read with.  It is the user's own,
/// and it goes out as it was read: so the window is the largest message
/// submitted (32 MiB) and the others are far above what mail has.
MimeLimits OutgoingLimits();

/// A message being sent (by the sendmail command or the compose window),
/// made from its RFC 5322 text.  The send hook may change its plain-text
/// body; the sender then takes the changed message back as bytes.
class OutgoingMailItem final : public HostItem, public MimeBacked {
 public:
  /// Fails when no message can be made of the text, and when the limits
  /// would leave out part of it (a message is never sent cut short).
  static Result<std::shared_ptr<OutgoingMailItem>> FromRfc5322(std::string_view text,
                                                               const MimeLimits& limits = OutgoingLimits());

  /// The plain-text body (empty when the message has none).
  Result<std::string> Body() override;
  /// Replaces the plain-text body, as UTF-8.
  Status SetBody(std::string_view body) override;
  Result<std::shared_ptr<MimeMessage>> Content() override { return message_; }

  /// The message as RFC 5322 text with CR LF line ends, for submission
  /// (Bcc dropped, as sendmail -t does) or for keeping (Bcc kept).
  std::string Rfc5322(MimeMessage::Bcc bcc = MimeMessage::Bcc::kDrop) const;
  /// The addresses of To, Cc and Bcc, in that order.
  std::vector<std::string> EnvelopeRecipients() const;

  /// Makes `addresses` the recipients the message is submitted to (the
  /// envelope), which need not be those its headers name: a mail program
  /// removes Bcc and passes every recipient as an argument.
  void SetSubmittedTo(std::vector<std::string> addresses) { submitted_to_ = std::move(addresses); }
  /// The recipients the message is submitted to, in order, each with the
  /// display name a To, Cc or Bcc mailbox of the same address gives it
  /// (letter case ignored; none when no header names it).  Until
  /// SetSubmittedTo, the mailboxes of To, Cc and Bcc.
  std::vector<MailboxText> SubmittedRecipients() const;

 private:
  explicit OutgoingMailItem(std::shared_ptr<MimeMessage> message) : message_(std::move(message)) {}
  std::shared_ptr<MimeMessage> message_;
  std::optional<std::vector<std::string>> submitted_to_;
};

}  // namespace qb
