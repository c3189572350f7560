// The IMAP response framer and parser on byte fixtures: what servers send,
// split at every byte boundary, and what hostile servers send: over-long
// lines and literals, deep nesting, broken syntax, random and mutated
// bytes.  Deterministic seeds, so a failure repeats.
#include "platform/linux/imap_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Kind = ImapResponse::Kind;
using Type = ImapItem::Type;

// Every response in `bytes`, fed in pieces of `piece` bytes.
Result<std::vector<ImapResponse>> Frame(std::string_view bytes, std::size_t piece, ImapLimits limits = {}) {
  // The framer keeps what is unfinished from one Feed to the next, so one instance has to see all
  // the pieces in order.
  ImapFramer framer(limits);
  std::vector<ImapResponse> responses;
  // The piece size must not be 0, or the loop would not advance. The last piece may be shorter,
  // since substr stops at the end.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    framer.Feed(bytes.substr(at, piece));
    // One piece can complete several responses, so the framer is emptied before the next Feed. An
    // empty optional means that it needs more bytes.
    for (;;) {
      auto next = framer.Next();
      if (!next.ok()) return next.failure();
      if (!next.value()) break;
      responses.push_back(std::move(*next.value()));
    }
  }
  // Bytes left over from an unfinished response are not reported, which is why callers check how
  // many responses came out.
  return responses;
}

// Takes one response without its closing line end. If it cannot be parsed, the test is marked as
// failed and an empty response is returned, so that a table of cases can go on.
ImapResponse One(std::string_view raw) {
  auto parsed = ParseImapResponse(raw);
  EXPECT_TRUE(parsed.ok()) << raw << ": " << parsed.description();
  return parsed.ok() ? parsed.value() : ImapResponse{};
}

TEST(ImapResponseTest, StatusResponsesWithCodesAndText) {
  struct Case {
    std::string raw;
    Kind kind;
    std::string tag, status, code, text;
  };
  // The status is given in upper case even where the server wrote "no", and the code comes without
  // its brackets. In the last case the bytes 0x01 and 0x7f each become a space, so the text ends
  // in one.
  const Case cases[] = {
      {"qb7 OK [READ-WRITE] Select completed (0.001 secs).", Kind::kTagged, "qb7", "OK", "READ-WRITE",
       "Select completed (0.001 secs)."},
      {"* OK [UIDVALIDITY 1797178642] UIDs valid", Kind::kUntagged, "", "OK", "UIDVALIDITY 1797178642", "UIDs valid"},
      {"qb2 no [TRYCREATE] Mailbox doesn't exist: Trash", Kind::kTagged, "qb2", "NO", "TRYCREATE",
       "Mailbox doesn't exist: Trash"},
      {"qb3 BAD Error in IMAP command", Kind::kTagged, "qb3", "BAD", "", "Error in IMAP command"},
      {"* BYE Disconnected for inactivity.", Kind::kUntagged, "", "BYE", "", "Disconnected for inactivity."},
      {"* OK [PERMANENTFLAGS (\\Seen \\*)] Flags permitted.", Kind::kUntagged, "", "OK",
       "PERMANENTFLAGS (\\Seen \\*)", "Flags permitted."},
      {"qb4 OK", Kind::kTagged, "qb4", "OK", "", ""},
      // Control characters in a server's text never reach a log line.
      {"qb5 NO over\x01quota\x7f", Kind::kTagged, "qb5", "NO", "", "over quota "},
  };
  for (const Case& c : cases) {
    const ImapResponse r = One(c.raw);
    EXPECT_EQ(r.kind, c.kind) << c.raw;
    EXPECT_EQ(r.tag, c.tag) << c.raw;
    EXPECT_EQ(r.status, c.status) << c.raw;
    EXPECT_EQ(r.code, c.code) << c.raw;
    EXPECT_EQ(r.text, c.text) << c.raw;
  }
  // The code is split at its space into a name and an argument.
  EXPECT_EQ(One("* OK [UIDVALIDITY 7] x").CodeName(), "UIDVALIDITY");
  EXPECT_EQ(One("* OK [UIDVALIDITY 7] x").CodeArgument(), "7");
  EXPECT_EQ(One("+ idling").kind, Kind::kContinuation);
  EXPECT_EQ(One("+ idling").text, "idling");
}

TEST(ImapResponseTest, UntaggedDataAsATree) {
  const ImapResponse exists = One("* 23 EXISTS");
  EXPECT_EQ(exists.number, 23u);
  EXPECT_EQ(exists.name, "EXISTS");

  const ImapResponse search = One("* SEARCH 2 84 882");
  EXPECT_EQ(search.name, "SEARCH");
  ASSERT_THAT(search.items, SizeIs(3));
  EXPECT_EQ(search.items[2].Number(), 882u);

  // The text of a quoted string comes without its quotes and with the escapes undone. IsAtom
  // ignores case, so "\Trash" matches "\TRASH".
  const ImapResponse list = One("* LIST (\\HasNoChildren \\Trash) \".\" \"Deleted \\\"Items\\\"\"");
  EXPECT_EQ(list.name, "LIST");
  ASSERT_THAT(list.items, SizeIs(3));
  EXPECT_EQ(list.items[0].type, Type::kList);
  EXPECT_TRUE(list.items[0].items[1].IsAtom("\\TRASH"));
  EXPECT_EQ(list.items[1].text, ".");
  EXPECT_EQ(list.items[2].text, "Deleted \"Items\"");

  // NIL has a type of its own and is not the same as the empty string that follows it.
  const ImapResponse nil = One("* LIST (\\Noselect) NIL \"\"");
  EXPECT_EQ(nil.items[1].type, Type::kNil);

  // The list with the tag is one item, which makes four with UID, ALL and the set. The set "1:3,5"
  // stays text and is not expanded into numbers.
  const ImapResponse esearch = One("* ESEARCH (TAG \"qb9\") UID ALL 1:3,5");
  ASSERT_THAT(esearch.items, SizeIs(4));
  EXPECT_TRUE(esearch.items[2].IsAtom("ALL"));
  EXPECT_EQ(esearch.items[3].text, "1:3,5");
}

TEST(ImapResponseTest, FetchWithLiteralsAndSections) {
  // The first literal is 5 bytes long: "ab", a line end and "c". The line end inside it does not
  // end the response. The name of the section holds spaces and parentheses and still counts as one
  // attribute name.
  const std::string raw =
      "* 12 FETCH (UID 345 FLAGS (\\Recent) BODY[HEADER.FIELDS (FROM SUBJECT)] {5}\r\nab\r\nc "
      "BODY[]<0> {3}\r\nxyz)";
  const ImapResponse fetch = One(raw);
  EXPECT_EQ(fetch.number, 12u);
  EXPECT_EQ(fetch.name, "FETCH");
  ASSERT_NE(FetchAttribute(fetch, "UID"), nullptr);
  EXPECT_EQ(FetchAttribute(fetch, "UID")->Number(), 345u);
  ASSERT_NE(FetchAttribute(fetch, "BODY[HEADER.FIELDS (FROM SUBJECT)]"), nullptr);
  EXPECT_EQ(FetchAttribute(fetch, "BODY[HEADER.FIELDS (FROM SUBJECT)]")->text, "ab\r\nc");
  ASSERT_NE(FetchAttribute(fetch, "BODY[]<0>"), nullptr);
  EXPECT_EQ(FetchAttribute(fetch, "BODY[]<0>")->text, "xyz");
  // An attribute the server did not send gives a null pointer, so the result has to be checked
  // before it is used.
  EXPECT_EQ(FetchAttribute(fetch, "RFC822.SIZE"), nullptr);
}

TEST(ImapFramerTest, ResponsesComeWholeWhateverThePiecesTheBytesArriveIn) {
  // Literals whose bytes hold a line end and what looks like another
  // literal's announcement at their end, followed by more of the line or
  // by the line's end itself.
  const std::string stream =
      "* 1 EXISTS\r\n"
      "* 1 FETCH (UID 9 BODY[]<0> {14}\r\nline\r\nmore {3} FLAGS (\\Seen))\r\n"
      "* 2 FETCH (UID 10 BODY[HEADER] {0}\r\n)\r\n"
      "* 3 FETCH (UID 11 BODY[TEXT] {5}\r\nab{1})\r\n"
      "qb3 OK Fetch completed.\r\n";
  // Runs from single bytes up to the whole stream in one piece, so every boundary is a split at
  // least once.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    auto responses = Frame(stream, piece);
    ASSERT_TRUE(responses.ok()) << piece << ": " << responses.description();
    ASSERT_THAT(responses.value(), SizeIs(5)) << piece;
    EXPECT_EQ(FetchAttribute(responses.value()[1], "BODY[]<0>")->text, "line\r\nmore {3}") << piece;
    EXPECT_TRUE(FetchAttribute(responses.value()[1], "FLAGS")->items[0].IsAtom("\\SEEN")) << piece;
    EXPECT_EQ(FetchAttribute(responses.value()[2], "BODY[HEADER]")->text, "") << piece;
    EXPECT_EQ(FetchAttribute(responses.value()[3], "BODY[TEXT]")->text, "ab{1}") << piece;
    EXPECT_EQ(responses.value()[4].tag, "qb3") << piece;
  }
}

TEST(ImapFramerTest, BareLineFeedsAreTakenAsLineEnds) {
  // With pieces of 4 bytes the line ends also fall inside a piece.
  auto responses = Frame("* 3 EXISTS\nqb1 OK done\n", 4);
  ASSERT_TRUE(responses.ok());
  EXPECT_THAT(responses.value(), SizeIs(2));
}

TEST(ImapFramerTest, WhatBreaksABoundOrTheSyntaxIsAFailureThatStays) {
  // Limits this small let short fixtures break them, one at a time.
  ImapLimits small;
  small.max_line_bytes = 100;
  small.max_literal_bytes = 50;
  small.max_items = 20;
  small.max_depth = 3;
  small.max_literals = 2;
  struct Case {
    std::string bytes;
    std::string says;
  };
  // The 200 digits come without a line end: the line has to be refused while it is still growing,
  // or the buffer would have no bound. The literal of 51 bytes is refused on its announcement,
  // before any of its content arrives. The next length has 20 digits and does not fit into 64
  // bits. Then come 3 literals where 2 are allowed, 21 items where 20 are, and 4 levels where 3
  // are.
  const Case cases[] = {
      {"* SEARCH " + std::string(200, '1'), "longer than allowed"},
      {"* 1 FETCH (BODY[] {51}\r\n", "literal larger than allowed"},
      {"* 1 FETCH (BODY[] {99999999999999999999}\r\n", "cannot be read"},
      {"* 1 FETCH (A {1}\r\na B {1}\r\nb C {1}\r\nc)\r\n", "too many literals"},
      {"* SEARCH 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\r\n", "too many items"},
      {"* X ((((a))))\r\n", "nests lists too deeply"},
      {"* X (a\r\n", "not closed"},
      {"* X a)\r\n", "closed that was not opened"},
      {"* X \"open\r\n", "quoted string"},
      {"qb1 FETCH (UID 1)\r\n", "without OK, NO or BAD"},
      {"* 99999999999 EXISTS\r\n", "out of range"},
      {"\r\n", "empty line"},
  };
  for (const Case& c : cases) {
    ImapFramer framer(small);
    framer.Feed(c.bytes);
    auto first = framer.Next();
    ASSERT_FALSE(first.ok()) << c.bytes;
    EXPECT_THAT(first.description(), HasSubstr(c.says)) << c.bytes;
    // A well-formed line after the failure must not revive the framer, since nobody can say where
    // in the stream the next response begins.
    framer.Feed("qb2 OK fine\r\n");
    EXPECT_FALSE(framer.Next().ok()) << "the stream is out of step for good: " << c.bytes;
  }
}

// The counterpart of the depth case above: with a limit of 3, three levels pass and a fourth
// fails.
TEST(ImapFramerTest, ListsAsDeepAsTheLimitAreRead) {
  ImapLimits limits;
  limits.max_depth = 3;
  ImapFramer framer(limits);
  framer.Feed("* X (((a)))\r\n");
  auto read = framer.Next();
  ASSERT_TRUE(read.ok()) << read.description();
  ASSERT_TRUE(read.value());
  // Points into the response held by read, which therefore has to stay alive while the loop steps
  // one level inwards each time.
  const ImapItem* item = &read.value()->items.back();
  for (int depth = 1; depth <= 3; ++depth) {
    ASSERT_EQ(item->type, ImapItem::Type::kList) << depth;
    ASSERT_EQ(item->items.size(), 1u) << depth;
    item = &item->items.front();
  }
  EXPECT_EQ(item->text, "a");
}

TEST(ImapQuotedTest, EscapesQuotesAndBackslashesAndRefusesLineBreaks) {
  EXPECT_EQ(ImapQuoted("Trash"), "\"Trash\"");
  EXPECT_EQ(ImapQuoted("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
  // A line break in a folder name would end the command and turn the rest into a command of its
  // own, so there is no quoted form for it. A zero byte is refused as well; the length is passed
  // below because the literal would otherwise stop at it.
  EXPECT_FALSE(ImapQuoted("a\r\nqb9 DELETE INBOX"));
  EXPECT_FALSE(ImapQuoted(std::string("a\0b", 3)));
}

// Every response the framer hands out is within the limits.
void CheckWithinLimits(const std::vector<ImapItem>& items, const ImapLimits& limits, int depth, std::size_t& count) {
  // The recursion also visits the empty child list of a plain atom, one level below the atom. In
  // "(((a)))" that call has depth 4 although the lists are nested 3 deep, so empty lists are left
  // out of the check.
  if (!items.empty()) {
    EXPECT_LE(depth, limits.max_depth);
  }
  for (const ImapItem& item : items) {
    ++count;
    // A text can come from the line or from a literal, so the larger of the two limits applies.
    EXPECT_LE(item.text.size(), std::max(limits.max_line_bytes, limits.max_literal_bytes));
    CheckWithinLimits(item.items, limits, depth + 1, count);
  }
}

// Any outcome is accepted for the bytes: a failure with a description, a wish for more input, or
// responses within the limits. The bound on the loop keeps the test from hanging if a response
// were returned without using up input.
void FeedEverything(const std::string& bytes, const ImapLimits& limits) {
  ImapFramer framer(limits);
  framer.Feed(bytes);
  for (int i = 0; i < 10000; ++i) {
    auto next = framer.Next();
    if (!next.ok()) {
      EXPECT_FALSE(next.description().empty());
      return;
    }
    if (!next.value()) return;
    // Counts nested items too, since max_items is meant for the whole response and not for one
    // list.
    std::size_t count = 0;
    CheckWithinLimits(next.value()->items, limits, 0, count);
    EXPECT_LE(count, limits.max_items);
  }
}

std::string Mutate(std::string bytes, std::mt19937& random) {
  // Characters with a meaning in the syntax. Putting these in breaks lists, strings and literal
  // lengths more often than arbitrary bytes would.
  static const std::string kSpecial = "{}()[]<>\"\\\r\n *+~0123456789";
  const int edits = 1 + static_cast<int>(random() % 6);
  // Makes one to six edits, and stops early if an erase has left nothing, because the position is
  // taken modulo the size.
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0:
        bytes[at] = static_cast<char>(random());
        break;
      case 1:
        bytes[at] = kSpecial[random() % kSpecial.size()];
        break;
      case 2:
        // Removes up to 7 bytes; the default case copies up to 15 from elsewhere in the text,
        // which repeats or splits pieces of syntax.
        bytes.erase(at, random() % 8);
        break;
      default:
        bytes.insert(at, bytes.substr(random() % bytes.size(), random() % 16));
        break;
    }
  }
  return bytes;
}

TEST(ImapResponseFuzzTest, RandomAndMutatedStreams) {
  ImapLimits limits;
  limits.max_line_bytes = 4096;
  limits.max_literal_bytes = 4096;
  limits.max_items = 500;
  limits.max_depth = 8;
  // Holds tagged, untagged and continuation responses, a fetch with two literals, and codes in
  // brackets, so that edits can reach each of these paths.
  const std::string seed =
      "* OK [UIDVALIDITY 3] x\r\n* 2 EXISTS\r\n* LIST (\\Trash) \".\" Trash\r\n"
      "* 1 FETCH (UID 5 FLAGS (\\Seen) BODY[HEADER] {12}\r\nSubject: a\r\n BODY[]<0> {3}\r\nabc)\r\n"
      "* ESEARCH (TAG \"qb1\") UID ALL 1:4\r\n+ idling\r\nqb1 OK [COPYUID 1 2 3] done\r\n";
  std::mt19937 random(20240613);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // Bytes without any structure tend to fail early, while the mutated stream stays close enough
    // to valid to get deep into the parser. Each round therefore tries both.
    FeedEverything(bytes, limits);
    FeedEverything(Mutate(seed, random), limits);
  }
}

}  // namespace
}  // namespace qb
