// The hash and de-duplication set of restricted automorphisms.
#include "comparison/index_list_set.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace molvex {
namespace {

// An index list paired with the hash that IndexListHash must give for it.
struct HashCase {
    IndexList list;
    std::uint64_t hash;
};

// Only the list is printed, so gtest can name a failing case.
std::ostream& operator<<(std::ostream& out, const HashCase& c) {
    out << "[";
    for (const auto x : c.list) out << x << " ";
    return out << "]";
}

class IndexListHashing : public testing::TestWithParam<HashCase> {};

// Expected values worked out by hand from h ^= x + 0x9e3779b9 + (h << 6) + (h >> 2).
TEST_P(IndexListHashing, CombinesEntriesInOrder) {
    EXPECT_EQ(IndexListHash{}(GetParam().list), GetParam().hash);
}

// Traced from h = 0: {0} gives 0x9e3779b9, and {-1} gives 0x9e3779b8 because the addition wraps.
// {1, 2} and {2, 1} hash differently, so the order of entries matters.
INSTANTIATE_TEST_SUITE_P(Values, IndexListHashing,
                         testing::Values(HashCase{{}, 0x0}, HashCase{{0}, 0x9e3779b9},
                                         HashCase{{-1}, 0x9e3779b8}, HashCase{{1, 2}, 0x28cd94bf13},
                                         HashCase{{2, 1}, 0x28cd94bf53},
                                         HashCase{{0, 1, 2, -5}, 0x28253c84e33fd}));

TEST(IndexListSet, EqualListsAreOne) {
    IndexListSet set;
    // The second element of the result is false for a list already stored.
    EXPECT_TRUE(set.insert({0, 1, 2}).second);
    EXPECT_FALSE(set.insert({0, 1, 2}).second);
    // Reversed and shorter lists count as distinct. The empty list is stored once, giving four
    // entries in all.
    EXPECT_TRUE(set.insert({2, 1, 0}).second);
    EXPECT_TRUE(set.insert({0, 1}).second);
    EXPECT_TRUE(set.insert(IndexList{}).second);
    EXPECT_FALSE(set.insert(IndexList{}).second);
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.max_load_factor(), 1.0f);
}

}  // namespace
}  // namespace molvex
