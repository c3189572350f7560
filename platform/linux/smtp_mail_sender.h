// The add-in's message sender on Linux: composes each message with GMime
// (message_composer.h) and hands it over SMTP (smtp_transport.h) either to
// the user's own account, when the host's settings name one, or to the
// server the configuration names; it passes failures on with their
// description and kind.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/host_settings.h"
#include "platform/linux/message_composer.h"
#include "platform/linux/smtp_transport.h"
#include "platform/mail_sender.h"
#include "platform/process.h"
#include "platform/result.h"

namespace qb {

/// The envelope sender is the first From address, the envelope recipient
/// the To address; the EHLO name is the envelope sender's domain.  The
/// connection time-out is the configuration's, and the whole exchange may
/// take the exchange allowance beyond it.
///
/// Through an account, a message goes to the account's server with its
/// security, CA file and login (the password from its password command);
/// the configuration's server is not used then.  Without one, it goes to
/// the configuration's server with no login and no encryption.
///
/// One connection serves the messages that follow one another: it stays
/// open, and the account's password is kept with it, until a send finds
/// it unused for longer than kKeepIdle (then both are dropped first), a
/// send fails (the next asks for the password again), the account in the
/// settings changes, or the sender is closed.  A login the server refused is not tried again with the same
/// account and password: that failure is given back without a connection,
/// so that a wrong password cannot lock the account by repeated tries.
class SmtpMailSender final : public MailSender {
 public:
  using Stamp = MessageStamp;
  using StampSource = std::function<Stamp()>;
  /// The user's account as the host's settings hold it at the moment of
  /// asking; one whose server is empty means none.
  using AccountSource = std::function<SmtpAccount()>;

  /// How long a whole exchange may take beyond the connection time-out.
  static constexpr std::chrono::seconds kDefaultExchangeAllowance{30};
  /// How long a connection may lie unused and still serve the next send.
  static constexpr std::chrono::seconds kKeepIdle{60};

  /// `stamps` gives each message's date and unique part; by default the
  /// current time and 32 random hexadecimal digits.
  explicit SmtpMailSender(std::chrono::milliseconds exchange_allowance = kDefaultExchangeAllowance,
                          StampSource stamps = {});

  /// From now on every message goes through the account `account` gives
  /// (asked at each send) whenever it has a server; `launcher` runs its
  /// password command and must outlive the sender.
  void UseAccount(AccountSource account, ProcessLauncher& launcher);

  Status Send(const SmtpConfiguration& configuration, const OutgoingMail& mail,
              const BeforeData& before_data = {}) override;

  /// Ends the kept connection and forgets the password.
  void Close();

  /// The SMTP connections opened so far.
  int connections_opened() const { return connection_.connections_opened(); }

 private:
  /// The submission for the account, with its password: the one held when
  /// the account is unchanged, else a new one.
  Result<SmtpSubmission> AccountRoute(const SmtpAccount& account);

  std::chrono::milliseconds exchange_allowance_;
  StampSource stamps_;
  AccountSource account_;
  ProcessLauncher* launcher_ = nullptr;
  SmtpConnection connection_;
  /// The account whose submission (password included) is held.
  std::optional<SmtpAccount> held_account_;
  SmtpSubmission held_submission_;
  std::chrono::steady_clock::time_point last_send_;
  /// The account and password whose login the server refused, and how.
  std::optional<std::pair<SmtpAccount, std::string>> refused_login_;
  Failure refusal_;
};

}  // namespace qb
