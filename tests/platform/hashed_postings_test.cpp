#include "platform/hashed_postings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/digest_set.h"

namespace qb {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every text collides with every other.
std::uint64_t OneHash(std::string_view) { return 42; }
// A few hashes for many texts: collisions within and across buckets.
std::uint64_t LengthHash(std::string_view text) { return text.size(); }

std::vector<std::uint32_t> Filed(const HashedPostings& postings, std::string_view text) {
  std::vector<std::uint32_t> numbers;
  postings.AnyOf(text, [&](std::uint32_t n) {
    numbers.push_back(n);
    return false;
  });
  return numbers;
}

TEST(HashedPostingsTest, TextsWithTheSameHashAreAllGivenInTheOrderFiled) {
  HashedPostings postings(&OneHash);
  postings.Add("b", 0);
  postings.Add("a", 1);
  postings.Seal();
  postings.AddLate("c", 2);
  postings.AddLate("a", 3);
  EXPECT_THAT(Filed(postings, "anything"), ElementsAre(0, 1, 2, 3));
}

TEST(HashedPostingsTest, AVisitThatAnswersTrueEndsTheLookup) {
  HashedPostings postings(&OneHash);
  postings.Seal();
  for (std::uint32_t n = 0; n < 5; ++n) postings.AddLate("x", n);
  std::vector<std::uint32_t> visited;
  EXPECT_TRUE(postings.AnyOf("x", [&](std::uint32_t n) {
    visited.push_back(n);
    return n == 2;
  }));
  EXPECT_THAT(visited, ElementsAre(0, 1, 2));
  EXPECT_FALSE(postings.AnyOf("x", [](std::uint32_t) { return false; }));
}

// Late postings are merged into the flat table as they grow; whatever
// the merges, each text finds every number filed under its hash, in order.
TEST(HashedPostingsTest, ManyLatePostingsAreFoundAcrossMerges) {
  for (const std::size_t first : {0u, 3u, 1000u}) {
    HashedPostings postings(&LengthHash);
    std::vector<std::vector<std::uint32_t>> by_length(12);
    std::uint32_t n = 0;
    const auto text = [](std::uint32_t i) { return std::string(1 + i % 11, 'a'); };
    for (; n < first; ++n) {
      postings.Add(text(n), n);
      by_length[text(n).size()].push_back(n);
    }
    postings.Seal();
    for (; n < first + 5000; ++n) {
      postings.AddLate(text(n), n);
      by_length[text(n).size()].push_back(n);
    }
    for (std::size_t length = 1; length <= 11; ++length) {
      EXPECT_THAT(Filed(postings, std::string(length, 'z')), ElementsAreArray(by_length[length]))
          << "length " << length << ", " << first << " filed before sealing";
    }
    EXPECT_TRUE(Filed(postings, std::string(12, 'a')).empty());
  }
}

// What is kept of a hash is its low 32 bits: texts whose hashes differ
// only above them are both given, and texts that share a bucket but not
// those bits are told apart, in the flat table and among late postings.
std::uint64_t SplitHash(std::string_view text) {
  if (text == "high-1") return (std::uint64_t{1} << 32) | 5;
  if (text == "high-2") return (std::uint64_t{2} << 32) | 5;
  return 5 + (std::uint64_t{1} << 20);
}

TEST(HashedPostingsTest, TheLow32BitsOfAHashTellTextsApart) {
  HashedPostings flat(&SplitHash);
  flat.Add("high-1", 0);
  flat.Add("high-2", 1);
  flat.Add("low", 2);
  flat.Seal();
  HashedPostings late(&SplitHash);
  late.Seal();
  late.AddLate("high-1", 0);
  late.AddLate("high-2", 1);
  late.AddLate("low", 2);
  for (const HashedPostings* postings : {&flat, &late}) {
    EXPECT_THAT(Filed(*postings, "high-2"), ElementsAre(0, 1));
    EXPECT_THAT(Filed(*postings, "low"), ElementsAre(2));
  }
}

TEST(HashedPostingsTest, AnEmptyIndexHoldsNothing) {
  HashedPostings postings;
  postings.Seal();
  EXPECT_TRUE(Filed(postings, "").empty());
  EXPECT_TRUE(Filed(postings, "a").empty());
}

// A digest set tells texts apart by its second hash where the first
// collides.
TEST(DigestSetTest, TextsThatCollideInTheFirstHashAreToldApartByTheSecond) {
  DigestSet set(&OneHash);
  EXPECT_FALSE(set.contains("a"));
  EXPECT_TRUE(set.insert("a"));
  EXPECT_TRUE(set.insert("ab"));
  EXPECT_TRUE(set.insert(""));
  EXPECT_FALSE(set.insert("a"));
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains("a"));
  EXPECT_TRUE(set.contains("ab"));
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("b"));
  EXPECT_FALSE(set.contains("abc"));
}

// Identifiers as the stores make them, many alike but for a digit or two,
// through many merges of the recent additions.
TEST(DigestSetTest, ThousandsOfLikeIdentifiersAreEachFoundOnce) {
  for (const DigestSet::HashFunction first : {&DigestSet::FirstHash, &LengthHash}) {
    DigestSet set(first);
    const auto id = [](int i) { return "31373030303030303" + std::to_string(i) + "2E4D31503131"; };
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(set.insert(id(i))) << i;
    for (int i = 0; i < 20000; ++i) ASSERT_FALSE(set.insert(id(i))) << i;
    EXPECT_EQ(set.size(), 20000u);
    EXPECT_TRUE(set.contains(id(19999)));
    EXPECT_FALSE(set.contains(id(20000)));
    EXPECT_FALSE(set.contains(id(-1)));
  }
}

// A set made in one pass holds each text once, however often it is given,
// and takes further texts as one grown by insertion does.
TEST(DigestSetTest, ASetMadeInOnePassHoldsWhatItWasGiven) {
  for (const DigestSet::HashFunction first : {&DigestSet::FirstHash, &OneHash}) {
    const std::vector<std::string> texts = {"b", "a", "", "b", "ab", "a"};
    DigestSet set = DigestSet::Of(texts.size(), [&texts](std::size_t i) { return texts[i]; }, first);
    EXPECT_EQ(set.size(), 4u);
    for (const std::string& text : texts) EXPECT_TRUE(set.contains(text)) << text;
    EXPECT_FALSE(set.contains("abc"));
    EXPECT_FALSE(set.insert("ab"));
    EXPECT_TRUE(set.insert("abc"));
    EXPECT_TRUE(set.contains("abc"));
    EXPECT_EQ(set.size(), 5u);
  }
  EXPECT_EQ(DigestSet::Of(0, [](std::size_t) { return std::string("never"); }).size(), 0u);
}

// Texts that differ in one bit anywhere, or only in length, have second
// hashes that differ.
TEST(DigestSetTest, TheSecondHashSeesEveryBitAndTheLength) {
  const std::string base(100, 'A');
  std::vector<std::uint64_t> seen = {DigestSet::SecondHash(base),
                                     DigestSet::SecondHash(std::string(1, '\0'))};
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = base;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      seen.push_back(DigestSet::SecondHash(changed));
    }
    seen.push_back(DigestSet::SecondHash(base.substr(0, at)));  // "" first
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
}  // namespace qb
