// The element tables built at load, and the map inversion and composition behind them.
#include "store/element_tables.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace molvex {
namespace {

TEST(ElementTables, HoldTheirEntries) {
    EXPECT_EQ(element_radius_by_symbol.size(), 95u);
    EXPECT_EQ(element_symbol_by_number.size(), 118u);
    EXPECT_EQ(element_mass_by_number.size(), 118u);
    EXPECT_EQ(element_number_by_symbol.size(), 118u);
    EXPECT_EQ(element_mass_by_symbol.size(), 118u);
}

TEST(ElementTables, SymbolsAndNumbersAreInverse) {
    for (std::int32_t number = 1; number <= 118; ++number) {
        const std::string& symbol = element_symbol_by_number.at(number);
        EXPECT_EQ(element_number_by_symbol.at(symbol), number) << symbol;
        EXPECT_EQ(element_mass_by_symbol.at(symbol), element_mass_by_number.at(number)) << symbol;
    }
    EXPECT_EQ(element_number_by_symbol.at("Og"), 118);
    EXPECT_EQ(element_number_by_symbol.at("H"), 1);
    EXPECT_EQ(element_number_by_symbol.at("Nh"), 113);
}

struct Mass {
    const char* symbol;
    double mass;
};

class ElementMass : public testing::TestWithParam<Mass> {};

TEST_P(ElementMass, BySymbol) {
    EXPECT_EQ(element_mass_by_symbol.at(GetParam().symbol), GetParam().mass);
}

INSTANTIATE_TEST_SUITE_P(Values, ElementMass,
                         testing::Values(Mass{"H", 1.008}, Mass{"C", 12.011},
                                         Mass{"F", 18.998403163}, Mass{"Tc", 97.90721},
                                         Mass{"Pm", 144.91276}, Mass{"U", 238.02891},
                                         Mass{"Ts", 294.0}, Mass{"Og", 294.0}));

TEST(ElementTables, RadiiEndAtAmericium) {
    EXPECT_EQ(element_radius_by_symbol.at("H"), 1.1);
    EXPECT_EQ(element_radius_by_symbol.at("C"), 1.7);
    EXPECT_EQ(element_radius_by_symbol.at("Fr"), 3.48);
    EXPECT_EQ(element_radius_by_symbol.at("Am"), 2.44);
    for (std::int32_t number = 1; number <= 118; ++number)
        EXPECT_EQ(element_radius_by_symbol.count(element_symbol_by_number.at(number)),
                  number <= 95 ? 1u : 0u)
            << number;
}

TEST(InvertMap, RefusesDuplicateValues) {
    const std::unordered_map<int, std::string> unique{{1, "a"}, {2, "b"}};
    const auto inverted = invert_map(unique);
    EXPECT_EQ(inverted, (std::unordered_map<std::string, int>{{"a", 1}, {"b", 2}}));
    const std::unordered_map<int, std::string> repeated{{1, "a"}, {2, "a"}};
    try {
        invert_map(repeated);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Duplicate value detected while inverting map");
    }
}

TEST(ComposeMaps, FollowsBothMapsAndNeedsEveryValue) {
    const std::unordered_map<std::string, int> first{{"x", 1}, {"y", 2}};
    const std::unordered_map<int, double> second{{1, 0.5}, {2, 1.5}, {3, 9.0}};
    EXPECT_EQ(compose_maps(first, second),
              (std::unordered_map<std::string, double>{{"x", 0.5}, {"y", 1.5}}));
    const std::unordered_map<std::string, int> dangling{{"x", 1}, {"z", 4}};
    EXPECT_THROW(compose_maps(dangling, second), std::out_of_range);
}

}  // namespace
}  // namespace molvex
