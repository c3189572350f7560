// The record of mail put aside: what it knows a message by, and what it
// makes of lines a hand edit or hostile mail could leave.

#include "screening/aside_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include <fstream>

#include "platform/parsed_files.h"
#include "platform/text_files.h"
#include "tests/fakes/settled_file.h"
#include "tests/fakes/fake_world.h"

namespace qb {
namespace {

using fakes::FakeWorld;
using ::testing::HasSubstr;

class AsideRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { w.SetUpAccount(); }
  std::string Record() const { return w.Home("Quellbox_Files/Asidelog.txt"); }
  FakeWorld w;
};

TEST_F(AsideRecordTest, WithoutARecordNothingWasPutAside) {
  EXPECT_FALSE(WasPutAside(w.ctx, {"0A01", "eve@example.org", "<1@example.org>"}).value());
}

TEST_F(AsideRecordTest, AMessageIsKnownByItsIdentifierOrByItsMessageIdWithItsSender) {
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {"0A01", "Eve@Example.org", "<1@example.org>"}));
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kHeld, {"0A02", "bob@example.org", ""}));
  struct Case {
    AsideNote message;
    bool known;
  };
  const Case cases[] = {
      {{"0A01", "", ""}, true},                                     // the same name in a Maildir
      {{"0B99", "eve@example.org", "<1@example.org>"}, true},       // moved back by an IMAP client
      {{"0B99", "someone@example.org", "<1@example.org>"}, false},  // another sender's claim
      {{"0B99", "eve@example.org", "<2@example.org>"}, false},      // Eve's next message
      {{"0A02", "bob@example.org", ""}, true},
      {{"0B98", "bob@example.org", ""}, false},  // no Message-ID: the name alone
      {{"", "", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WasPutAside(w.ctx, c.message).value(), c.known)
        << c.message.identifier << " " << c.message.sender << " " << c.message.message_id;
  }
  auto text = files::ReadAll(Record());
  ASSERT_TRUE(text.ok());
  EXPECT_THAT(text.value(), HasSubstr("\tdeleted\t0A01\tEve@Example.org\t<1@example.org>\r\n"));
  EXPECT_THAT(text.value(), HasSubstr("\theld\t0A02\tbob@example.org\t\r\n"));
}

TEST_F(AsideRecordTest, TabsAndLineEndsInMailStayInTheirField) {
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {"0A01", "eve@example.org", "<a\tb\r\nc@x>"}));
  EXPECT_TRUE(WasPutAside(w.ctx, {"0B01", "eve@example.org", "<a\tb\r\nc@x>"}).value());
  EXPECT_FALSE(WasPutAside(w.ctx, {"c@x>", "", ""}).value());
  auto text = files::ReadAll(Record());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(std::count(text.value().begin(), text.value().end(), '\n'), 1);
}

TEST_F(AsideRecordTest, LinesAHandEditLeftAreSkippedAndAnotherProgramsLinesAreSeen) {
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {"0A01", "eve@example.org", "<1@example.org>"}));
  EXPECT_TRUE(WasPutAside(w.ctx, {"0A01", "", ""}).value());
  ASSERT_TRUE(files::Append(
      Record(), "garbage without tabs\r\n2026-12-13T10:00:00\tdeleted\t0C03\tann@example.org\t<3@x>\r\n",
      files::IfMissing::kFail));
  EXPECT_TRUE(WasPutAside(w.ctx, {"0C03", "", ""}).value());
  EXPECT_TRUE(WasPutAside(w.ctx, {"0D04", "ANN@example.org", "<3@x>"}).value());
}

// Within a look the kept index stands for the record; a line cut from it
// meanwhile cannot confirm a hit, which is then a failure (the message is
// left in the Inbox), never a "no" that would screen it again.
TEST_F(AsideRecordTest, AHitWhoseLineWasCutUnderTheKeptIndexIsAFailure) {
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {"0A01", "eve@example.org", "<1@example.org>"}));
  const std::string first = files::ReadAll(Record()).value();
  ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kHeld, {"0B02", "ann@example.org", "<2@example.org>"}));
  ASSERT_TRUE(fakes::WaitSettled(Record()));
  ParsedFiles::Look look(w.ctx.FileIndexes);
  EXPECT_TRUE(WasPutAside(w.ctx, {"0B02", "", ""}).value());
  std::ofstream(Record(), std::ios::binary | std::ios::trunc) << first;
  EXPECT_TRUE(WasPutAside(w.ctx, {"0A01", "", ""}).value());
  EXPECT_FALSE(WasPutAside(w.ctx, {"0C03", "bob@example.org", "<3@example.org>"}).value());
  EXPECT_FALSE(WasPutAside(w.ctx, {"0B02", "", ""}).ok());
  EXPECT_FALSE(WasPutAside(w.ctx, {"0C03", "ann@example.org", "<2@example.org>"}).ok());
}

// A run notes one message after another: hundreds of lines taken in place,
// each still found by its name and by its Message-ID with its sender, and
// no line found for a message that shares neither.
TEST_F(AsideRecordTest, ARunsManyNotesAreEachFound) {
  constexpr int kNotes = 700;
  const auto note = [](int i) {
    return std::pair{"0E" + std::to_string(i), "<" + std::to_string(i) + "@example.org>"};
  };
  for (int i = 0; i < kNotes; ++i) {
    const auto [identifier, message_id] = note(i);
    ASSERT_TRUE(NotePutAside(w.ctx, PutAside::kDeleted, {identifier, "eve@example.org", message_id}));
    if (i == 0) {
      ASSERT_TRUE(WasPutAside(w.ctx, {identifier, "", ""}).value());  // the record is kept from here
    }
  }
  for (const int i : {0, 1, 255, 256, 257, 511, 512, kNotes - 1}) {
    const auto [identifier, message_id] = note(i);
    EXPECT_TRUE(WasPutAside(w.ctx, {identifier, "", ""}).value()) << i;
    EXPECT_TRUE(WasPutAside(w.ctx, {"0F00", "EVE@example.org", message_id}).value()) << i;
    EXPECT_FALSE(WasPutAside(w.ctx, {"0F00", "ann@example.org", message_id}).value()) << i;
  }
  EXPECT_FALSE(WasPutAside(w.ctx, {"0E" + std::to_string(kNotes), "eve@example.org", "<x@example.org>"}).value());
}

}  // namespace
}  // namespace qb
