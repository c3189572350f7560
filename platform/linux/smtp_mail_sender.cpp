/*
 * Turns an outgoing mail into one SMTP exchange and remembers between sends what the next one can
 * reuse. A send first settles the route, either the user's account with its password or the
 * configured server, then composes the message, fills in the envelope and submits it over the kept
 * connection. The connection and the held account submission are dropped together, so a password
 * never outlasts its connection. A refused login is remembered apart from them and survives that
 * drop.
 */
#include "platform/linux/smtp_mail_sender.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/linux/smtp_addresses.h"
#include "platform/linux/smtp_transport.h"
#include "platform/linux/system.h"

namespace qb {
namespace {

SmtpMailSender::Stamp RandomStamp() {
  SmtpMailSender::Stamp stamp;
  stamp.date = std::time(nullptr);
  SystemGuidSource source;
  const auto guid = source.NewGuid();
  // Without a GUID the date fills the first eight digits and the rest are zeros, so two messages
  // in the same second would then share a stamp.
  const Guid g = guid.ValueOr(Guid{static_cast<std::uint32_t>(stamp.date), 0, 0, {}});
  // 8 + 4 + 4 + 16 hexadecimal digits and the terminating null make 33.
  char hex[33];
  std::snprintf(hex, sizeof hex, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  stamp.unique = hex;
  return stamp;
}

}  // namespace

SmtpMailSender::SmtpMailSender(std::chrono::milliseconds exchange_allowance, StampSource stamps)
    : exchange_allowance_(exchange_allowance), stamps_(stamps ? std::move(stamps) : StampSource(RandomStamp)) {}

// Both are set together, so AccountRoute, reached only when the source names a server, finds a
// launcher to dereference.
void SmtpMailSender::UseAccount(AccountSource account, ProcessLauncher& launcher) {
  account_ = std::move(account);
  launcher_ = &launcher;
}

void SmtpMailSender::Close() {
  connection_.Close();
  held_account_.reset();
  held_submission_ = SmtpSubmission{};
}

Result<SmtpSubmission> SmtpMailSender::AccountRoute(const SmtpAccount& account) {
  // An empty held account equals no account, so the password command runs after every Close.
  if (held_account_ == account) return held_submission_;
  Close();
  auto submission = AccountSubmission(account, *launcher_);
  if (!submission) {
    // A password that cannot be had now (a locked keyring, say) may be had
    // later: the message waits rather than going unanswered.
    const FailureKind kind =
        submission.kind() == FailureKind::kPermanent ? FailureKind::kTemporary : submission.kind();
    return Fail(kind, "Cannot send mail through the SMTP account " + account.server + ": " +
                          submission.description());
  }
  held_account_ = account;
  held_submission_ = std::move(submission.value());
  return held_submission_;
}

Status SmtpMailSender::Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
                            const BeforeData& before_data) {
  BeforeDataOnce before(before_data);
  // Whatever fails before the exchange, the caller's work is done.
  const auto given_up = [&before](Status failure) {
    before.Run().Ignore();
    return failure;
  };
  const auto now = std::chrono::steady_clock::now();
  // A gap of exactly 60 seconds still reuses the connection.
  if (now - last_send_ > kKeepIdle) Close();
  last_send_ = now;

  const SmtpAccount account = account_ ? account_() : SmtpAccount{};
  SmtpSubmission submission;
  if (account.configured()) {
    auto route = AccountRoute(account);
    if (!route) return given_up(route.failure());
    submission = std::move(route.value());
    // The password was fetched anew after the refusal, so a corrected one differs here and is
    // tried.
    if (refused_login_ && refused_login_->first == account && refused_login_->second == submission.password) {
      Close();
      return given_up(refusal_);
    }
  } else {
    auto endpoint = ParseSmtpServer(configuration.smtp_server, configuration.smtp_server_port);
    if (!endpoint) return given_up(endpoint.failure());
    submission.endpoint = std::move(endpoint).value();
  }
  auto composed = ComposeOutgoingMail(configuration, mail, stamps_());
  if (!composed) return given_up(composed.failure());

  // These fields go into a copy; the held submission keeps only the route and login.
  submission.helo_domain = DomainOf(composed.value().envelope_from);
  submission.envelope_from = composed.value().envelope_from;
  submission.envelope_to = {composed.value().envelope_to};
  submission.data = std::move(composed.value().data);
  // A configured time-out of 0 becomes 1 second, which with the default allowance limits the
  // exchange to 31 seconds.
  submission.connect_timeout = std::chrono::seconds(std::max(1, configuration.smtp_connection_timeout));
  submission.exchange_limit = submission.connect_timeout + exchange_allowance_;
  Status sent = connection_.Submit(submission, before);
  if (sent.ok()) return sent;
  before.Run().Ignore();  // when the exchange failed before it
  // The account's server refusing its login or failing its certificate
  // check refuses every message alike: the account's settings must change,
  // not the message.
  if (account.configured() && (connection_.login_refused() || connection_.certificate_refused())) {
    sent = Fail(FailureKind::kRefusedBySettings, sent.description());
  }
  if (connection_.login_refused()) {
    // Kept after the kind was changed above, so a repeated refusal also reports
    // kRefusedBySettings.
    refused_login_.emplace(account, submission.password);
    refusal_ = sent.failure();
  }
  // The next message asks for the password again: it may have been mended.
  Close();
  return sent;
}

}  // namespace qb
