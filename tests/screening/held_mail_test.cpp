// Holding instead of deleting, and a message that comes back into the
// Inbox after it was put aside, in the per-message screening on fakes:
// the paths a real mailbox does not fail on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screening/aside_record.h"
#include "screening/process_mail.h"
#include "tests/fakes/fake_world.h"
#include "tests/screening/screening_test_support.h"

namespace qb {
namespace {

using fakes::FakeMessage;
using fakes::FakeWorld;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::LoggedTexts;
using testing_support::RecordedIds;

// A stranger's mail goes through CDOProcessMail in a fresh fake world for each test, which then
// checks the message's held and deleted flags, the log and the two records: messages put aside,
// and messages left. The mail's fixed Message-ID lets the put-aside record know it again under
// another entry identifier. What differs between tests, the hold setting, a scripted failure or an
// earlier note, is in place before the call.
std::shared_ptr<FakeMessage> Stranger(FakeWorld& w) {
  auto m = FakeMessage::Mail("0A01", "eve@example.org", "Invoice", "Pay now");
  m->fields[PropTag::kInternetMessageId] = "<inv@example.org>";
  w.inbox().Add(m);
  return m;
}

TEST(HoldTest, WithHoldOnAnUnknownSendersMailIsHeldChallengedAndNoted) {
  FakeWorld w;
  w.SetUpAccount();
  w.ctx.Held.hold = true;
  auto m = Stranger(w);
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  EXPECT_TRUE(m->held);
  EXPECT_THAT(LoggedTexts(w), Contains(" |++ Message Held. "));
  EXPECT_EQ(w.mail_sender.sent.size(), 1u);
  EXPECT_TRUE(WasPutAside(w.ctx, {"0B02", "EVE@example.org", "<inv@example.org>"}).value());
  EXPECT_THAT(RecordedIds(w), IsEmpty());
}

TEST(HoldTest, WithHoldOffItIsDeletedAsBefore) {
  FakeWorld w;
  w.SetUpAccount();
  auto m = Stranger(w);
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  EXPECT_TRUE(m->deleted);
  EXPECT_FALSE(m->held);
  EXPECT_THAT(LoggedTexts(w), Contains(" |++ Message Deleted. "));
}

TEST(HoldTest, AHoldThatFailsIsLoggedWithItsCodeAndTheMessageStaysRecorded) {
  FakeWorld w;
  w.SetUpAccount();
  w.ctx.Held.hold = true;
  auto m = Stranger(w);
  m->FailOn("Hold", "No space left on device");
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  EXPECT_FALSE(m->held);
  EXPECT_THAT(LoggedTexts(w), Contains(" |## !73a Unable to hold message. No space left on device"));
  EXPECT_THAT(LoggedTexts(w), Not(Contains(" |++ Message Held. ")));
  EXPECT_THAT(RecordedIds(w), ElementsAre("0A01"));
  // The failed hold left no note: even the message's own identifier finds nothing.
  EXPECT_FALSE(WasPutAside(w.ctx, {"0A01", "", ""}).value());
}

TEST(HoldTest, AMessagePutAsideBeforeIsLeftWithoutAChallenge) {
  FakeWorld w;
  w.SetUpAccount();
  // The note carries 0F0F, not 0A01. Without it this mail would be challenged and deleted, as
  // holding is off.
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {"0F0F", "eve@example.org", "<inv@example.org>"}));
  auto m = Stranger(w);
  ASSERT_TRUE(CDOProcessMail(w.ctx, m));
  EXPECT_FALSE(m->deleted);
  EXPECT_THAT(w.mail_sender.sent, IsEmpty());
  EXPECT_THAT(LoggedTexts(w), Contains(" |++ Message was put aside before and is back in the Inbox: kept. "));
  EXPECT_THAT(RecordedIds(w), ElementsAre("0A01"));
}

}  // namespace
}  // namespace qb
