// The hashed set of texts: what was added is found by its bytes and length
// alone, through collisions and growth, and a failed allocation leaves the
// set as it was.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "ground/text_set.h"
#include "platform/owners.h"

namespace {

using Set = ScopedRecord<TextSet, free_text_set>;

bool has(const Set& set, const std::string& text) {
  return text_set_contains(set.operator->(), text.data(), text.size());
}

bool add(Set* set, const std::string& text) {
  return text_set_add(set->get(), text.data(), text.size());
}

TEST(GroundTextSet, FindsByBytesAndLengthOnly) {
  Set set;
  EXPECT_FALSE(has(set, "out/a/"));
  ASSERT_TRUE(text_set_add(set.get(), "out/a/bcd", 6));  // a prefix only
  EXPECT_TRUE(has(set, "out/a/"));
  EXPECT_FALSE(has(set, "out/a"));
  EXPECT_FALSE(has(set, "out/a/b"));
  EXPECT_FALSE(has(set, "out/A/"));
  ASSERT_TRUE(add(&set, "out/a/"));  // once only
  ASSERT_TRUE(add(&set, ""));
  EXPECT_TRUE(has(set, ""));
  EXPECT_EQ(set->count, 2u);
}

// Texts whose hashes share the first capacity's slot probe on past each other.
TEST(GroundTextSet, CollidingTextsAreEachFound) {
  std::vector<std::string> same_slot;
  std::vector<std::string> others;
  for (unsigned i = 0; same_slot.size() < 20; ++i) {
    const std::string text = "dir" + std::to_string(i) + "/";
    (text_hash(text.data(), text.size()) % 64 == 5 ? same_slot : others).push_back(text);
  }
  Set set;
  for (const std::string& text : same_slot) ASSERT_TRUE(add(&set, text));
  for (const std::string& text : same_slot) EXPECT_TRUE(has(set, text)) << text;
  for (const std::string& text : others) EXPECT_FALSE(has(set, text)) << text;
  EXPECT_EQ(set->count, same_slot.size());
}

// 20,000 names of one length, as the directories of a large tree are.
TEST(GroundTextSet, GrowsKeepingEveryText) {
  Set set;
  size_t capacity = 0;
  unsigned growths = 0;
  for (unsigned i = 0; i < 20000; ++i) {
    char text[16];
    snprintf(text, sizeof(text), "d/%05u/", i);
    ASSERT_TRUE(add(&set, text));
    if (set->capacity != capacity) ++growths;
    capacity = set->capacity;
    ASSERT_LE(set->count * 2, set->capacity);
  }
  EXPECT_GT(growths, 5u);
  EXPECT_EQ(set->count, 20000u);
  for (unsigned i = 0; i < 20000; ++i) {
    char text[16];
    snprintf(text, sizeof(text), "d/%05u/", i);
    EXPECT_TRUE(has(set, text)) << text;
  }
  EXPECT_FALSE(has(set, "d/20000/"));
}

TEST(GroundTextSet, FailedAllocationLeavesTheSetAsItWas) {
  Set set;
  ASSERT_TRUE(add(&set, "kept/"));
  const TextSlot* slots = set->slots;
  const size_t capacity = set->capacity;
  // Slots for 2^56 texts: no machine gives that much.
  EXPECT_FALSE(text_set_reserve(set.get(), size_t{1} << 56));
  EXPECT_FALSE(text_set_reserve(set.get(), SIZE_MAX));
  EXPECT_EQ(set->slots, slots);
  EXPECT_EQ(set->capacity, capacity);
  EXPECT_TRUE(has(set, "kept/"));
  ASSERT_TRUE(add(&set, "more/"));
  EXPECT_EQ(set->count, 2u);
}

}  // namespace
