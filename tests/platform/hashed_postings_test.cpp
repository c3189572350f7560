#include "platform/hashed_postings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_set.h"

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

TEST(HashedPostingsTest, AnEmptyIndexHoldsNothing) {
  HashedPostings postings;
  postings.Seal();
  EXPECT_TRUE(Filed(postings, "").empty());
  EXPECT_TRUE(Filed(postings, "a").empty());
}

// A text set confirms a hash's hit by the text itself.
TEST(TextSetTest, TextsThatCollideAreToldApartByTheirText) {
  TextSet set(&OneHash);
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

TEST(TextSetTest, ThousandsOfTextsAreEachFoundOnce) {
  TextSet set(&LengthHash);
  for (int i = 0; i < 3000; ++i) EXPECT_TRUE(set.insert("id" + std::to_string(i)));
  for (int i = 0; i < 3000; ++i) EXPECT_FALSE(set.insert("id" + std::to_string(i)));
  EXPECT_EQ(set.size(), 3000u);
  EXPECT_TRUE(set.contains("id2999"));
  EXPECT_FALSE(set.contains("id3000"));
  EXPECT_FALSE(set.contains("id"));
}

TEST(TextSetTest, ATextLongerThanABlockIsKeptWhole) {
  TextSet set;
  const std::string long_text(200'000, 'x');
  EXPECT_TRUE(set.insert("before"));
  EXPECT_TRUE(set.insert(long_text));
  EXPECT_TRUE(set.insert("after"));
  EXPECT_TRUE(set.contains(long_text));
  EXPECT_FALSE(set.contains(long_text.substr(1)));
  EXPECT_TRUE(set.contains("before"));
  EXPECT_TRUE(set.contains("after"));
}

}  // namespace
}  // namespace qb
