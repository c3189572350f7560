/*
 * Runs one message through a fixed table of step functions sharing one Screening object, until a
 * step returns an ended Decision, whose status goes back to the caller. The order matters because
 * later steps use what earlier ones stored: the identifier that Leave records, the wrapper opened
 * in step 5, the body read in step 10.
 */
#include "screening/process_mail.h"

#include <array>

#include "screening/steps.h"

namespace qb {
namespace {

using screening::Decision;
using screening::Screening;

using Step = Decision (*)(Screening&);

// The order of the steps; the last one always decides.
constexpr std::array<Step, 19> kSteps = {
    screening::ReadIdentifier,            // 1
    screening::FilterMessageClass,        // 2
    screening::ReadSubject,               // 3
    screening::LeaveErrorReport,          // 4
    screening::OpenSafeWrapper,           // 5
    screening::KeepMovedBack,             // 5b
    screening::RejectForbiddenCharacters, // 6
    screening::HandleReportByClass,       // 7
    screening::LeaveForeignConfirmation,  // 8
    screening::ResolveAddressBookSender,  // 9
    screening::ReadBody,                  // 10
    screening::CheckOwnAddress,           // 11
    screening::HandleReportBySender,      // 12
    screening::CheckBlackListDomain,      // 13
    screening::CheckBlackList,            // 14
    screening::HandleChallengeReply,      // 15
    screening::CheckWhiteListDomain,      // 16
    screening::CheckWhiteListSender,      // 17
    screening::Challenge,                 // 18
};

}  // namespace

Status CDOProcessMail(Context& ctx, const std::shared_ptr<Message>& message) {
  // Made before the first step, as it notes the change and send counters that Leave compares at
  // the end.
  Screening s(ctx, message);
  for (Step step : kSteps) {
    Decision decision = step(s);
    if (decision.ended()) return decision.status();
  }
  return Status::Success();
}

}  // namespace qb
