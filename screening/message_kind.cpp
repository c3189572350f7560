// Steps 1 to 4: the identifier, the kind of item, the subject.

#include <array>
#include <utility>

#include "mail/error_report.h"
#include "mail/tags.h"
#include "platform/text.h"
#include "screening/steps.h"

namespace qb::screening {
namespace {

// Items that are not mail, by upper-case class, and the line that says so.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kSkippedClasses = {{
    {"IPM.APPOINTMENT", " |++ Message is a Calendar Appointment. Skipping."},
    {"IPM.SCHEDULE.MEETING.REQUEST", " |++ Message is a Meeting Request. Skipping."},
    {"IPM.TASK", " |++ Message is an Outlook Task. Skipping."},
    {"IPM.TASKREQUEST", " |++ Message is a Task Request. Skipping."},
    {"IPM.SCHEDULE.MEETING.CANCELED", " |++ Message is a meeting cancellation. Skipping."},
    {"IPM.CONTACT", " |++ Message is an Outlook contact. Skipping."},
    {"IPM.DISTLIST", " |++ Message is a Personal Distribution List. Skipping."},
    {"IPM.STICKYNOTE", " |++ Message is a sticky note. Skipping."},
}};

// Mail and delivery reports: the classes that are screened.
constexpr std::array<std::string_view, 3> kScreenedClasses = {"IPM.NOTE", "REPORT.IPM.NOTE.NDR",
                                                              "REPORT.IPM.NDR"};

}  // namespace

// A failed or empty long-term identifier falls back to kEntryId, and only a failure of that second
// read deletes the message.
Decision ReadIdentifier(Screening& s) {
  // The context is shared by the messages of a batch, so the previous sender would still be here
  // if a step before step 5 ended this screening.
  s.ctx.SenderAddress.clear();
  Result<std::string> id = s.message->Field(PropTag::kLongTermEntryIdFromTable);
  if (!id || id.value().empty()) id = s.message->Field(PropTag::kEntryId);
  if (!id) {
    Log(s, " |++ Unable to decipher EntryID.");
    Log(s, " |++ Message is corrupt (possibly a virus or trojan).");
    return Delete(s, kCode5a);
  }
  // Must be set before a step can call Leave: Record writes this identifier to the process log,
  // and KeepMovedBack looks it up.
  s.id = std::move(id).value();
  return Decision::GoOn();
}

Decision FilterMessageClass(Screening& s) {
  Result<std::string> message_class = s.message->Field(PropTag::kMessageClass);
  if (!message_class) {
    // What cannot be read is moved out of the Inbox; the log says why.
    Log(s, " |## Unable to read the message. " + message_class.description());
    return Delete(s, kCode5a);
  }
  // Both tables are in upper case, so "IPM.Note" is found as "IPM.NOTE".
  s.message_class = UpperCase(message_class.value());

  // Whole classes are compared, not prefixes: a class such as "IPM.NOTE.X" passes both loops and
  // is left in the Inbox with its subject logged.
  for (std::string_view screened : kScreenedClasses) {
    if (s.message_class == screened) return Decision::GoOn();
  }
  for (const auto& [skipped, line] : kSkippedClasses) {
    if (s.message_class == skipped) {
      Log(s, line);
      return Leave(s);
    }
  }
  Result<std::string> subject = s.message->Subject();
  // Ends without Leave, so the message is not recorded and a later run can screen it again.
  if (!subject) return Decision::Ended(subject.status());
  Log(s, " |## !Message has an unrecognized format. Subject: " + subject.value());
  return Leave(s);
}

Decision ReadSubject(Screening& s) {
  Result<std::string> subject = s.message->Field(PropTag::kSubject);
  if (!subject) {
    Log(s, " |## Unable to Parse Message Subject. " + subject.description());
    // The report's text is the log buffer, so the line above has to be logged first to be part of
    // it.
    SendErrorReport(s.ctx, s.ctx.LogBuffer);
    // An unreadable subject does not end the screening; without this, later steps would judge the
    // message by the subject of the one before.
    s.ctx.MessageSubject.clear();
    return Decision::GoOn();
  }
  s.ctx.MessageSubject = std::move(subject).value();
  return Decision::GoOn();
}

// The subject must match exactly, letter case included. This comes before OpenSafeWrapper, whose
// failures can send an error report themselves.
Decision LeaveErrorReport(Screening& s) {
  if (s.ctx.MessageSubject == kErrorReportSubject) return Leave(s);
  return Decision::GoOn();
}

}  // namespace qb::screening
