// The search allocates nothing but stored solutions: every heap allocation made while the
// engine walks the tree is counted through a replaced global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "graph_matching/matching_engine.hpp"
#include "search_setup.hpp"

namespace {

bool counting = false;
size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

size_t count_allocations_of_search(const vf3_fixtures::SearchSetup& setup,
                                   vflib::MatchingEngine& engine) {
    auto state = setup.first_state();
    allocations = 0;
    counting = true;
    engine.find_all_matchings(*state);
    counting = false;
    EXPECT_EQ(state->share_count(), 1);
    EXPECT_EQ(state->context().pattern_to_target, std::vector<uint32_t>(17, vflib::NULL_NODE));
    return allocations;
}

TEST(SearchAllocation, NoneWithoutStoredSolutions) {
    const vf3_fixtures::SearchSetup setup(vf3_fixtures::neopentane(), vf3_fixtures::neopentane());
    vflib::MatchingEngine storing(true);
    EXPECT_GT(count_allocations_of_search(setup, storing), 0u);
    // 4! placements of the methyls times 3! of each methyl's hydrogens.
    EXPECT_EQ(storing.get_solutions().size(), 24u * 6 * 6 * 6 * 6);

    vflib::MatchingEngine silent(false);
    EXPECT_EQ(count_allocations_of_search(setup, silent), 0u);
    EXPECT_TRUE(silent.get_solutions().empty());
}

}  // namespace
