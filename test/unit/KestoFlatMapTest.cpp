//===- KestoFlatMapTest.cpp - The open-addressing map --------------------===//
#include "kesto/FlatMap.h"

#include "gtest/gtest.h"

#include <map>
#include <string>
#include <vector>

using namespace kesto;

namespace {

/// Every key in the last slot: lookups must probe past the others and wrap
/// around the end of the table.
struct CollidingInfo {
  static const int *getEmptyKey() { return nullptr; }
  static uint64_t getHash(const int *) { return ~uint64_t(0); }
  static bool isEqual(const int *a, const int *b) { return a == b; }
};

TEST(FlatMapTest, AgreesWithStdMapThroughGrowth) {
  std::vector<int> keys(1000), absent(10);
  FlatMap<const int *, size_t> map;
  std::map<const int *, size_t> expected;
  EXPECT_EQ(map.find(&keys[0]), nullptr);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [value, inserted] = map.insert(&keys[i], i);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(*value, i);
    expected.emplace(&keys[i], i);
  }
  // A present key keeps its first value.
  for (size_t i = 0; i < keys.size(); i += 2) {
    auto [value, inserted] = map.insert(&keys[i], i + 1);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(*value, i);
  }
  EXPECT_EQ(map.size(), expected.size());
  for (auto [key, value] : expected) {
    const size_t *found = map.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
  }
  for (const int &key : absent)
    EXPECT_EQ(map.find(&key), nullptr);
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(&keys[0]), nullptr);
}

TEST(FlatMapTest, CollidingHashesProbePastEachOther) {
  std::vector<int> keys(40);
  FlatMap<const int *, int, CollidingInfo> map;
  for (int i = 0; i < 20; ++i)
    map.insert(&keys[i], i);
  // Growing rehashes every entry; nothing may get lost.
  map.reserve(40);
  for (int i = 20; i < 40; ++i)
    map.insert(&keys[i], i);
  for (int i = 0; i < 40; ++i) {
    const int *found = map.find(&keys[i]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, i);
  }
}

TEST(FlatMapTest, StringKeysCompareByContentAndEmptyIsAKey) {
  FlatMap<StringRef, int> map;
  EXPECT_EQ(map.find(""), nullptr);
  map.insert("a", 1);
  EXPECT_EQ(map.find(""), nullptr);
  map.insert("", 2);
  map.insert("ab", 3);
  // Equal text in another buffer finds the same entry.
  std::string copy = "ab";
  ASSERT_NE(map.find(StringRef(copy)), nullptr);
  EXPECT_EQ(*map.find(StringRef(copy)), 3);
  ASSERT_NE(map.find(StringRef(copy.data(), 0)), nullptr);
  EXPECT_EQ(*map.find(StringRef(copy.data(), 0)), 2);
  EXPECT_EQ(*map.find("a"), 1);
  EXPECT_EQ(map.find("b"), nullptr);
  EXPECT_EQ(map.size(), 3u);
}

} // namespace
