// The element tables as static initialisation built them, entry by entry against
// tests/data/element_data.tsv, and the map inversion and composition behind them.
#include "store/element_tables.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace molvex {
namespace {

// The tables expected of the module, each made straight from the rows of the reference file
// rather than by inverting or composing, so that they do not share a fault with the code.
struct ReferenceTables {
    std::unordered_map<std::string, double> radius_by_symbol;
    std::unordered_map<std::int32_t, std::string> symbol_by_number;
    std::unordered_map<std::int32_t, double> mass_by_number;
    std::unordered_map<std::string, std::int32_t> number_by_symbol;
    std::unordered_map<std::string, double> mass_by_symbol;
};

// Numbers are read with from_chars, which rounds a decimal text to the nearest double just as
// the compiler rounds the literals of the tables, and takes no notice of the locale.
template <class T>
T parse_field(std::string_view text, int line_number) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::runtime_error("line " + std::to_string(line_number) + ": '" + std::string(text) +
                                 "' is not a number");
    return value;
}

// The fields of one line; a line that ends in a tab ends in an empty field (no radius).
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Rows of number, symbol, mass and radius under one header line, after '#' comments. The rows
// must number the elements 1, 2, ... without a gap, so that a cut file cannot pass for a
// short periodic table.
ReferenceTables read_reference_tables(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    ReferenceTables tables;
    bool header_seen = false;
    std::string line;
    for (int line_number = 1; std::getline(in, line); ++line_number) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string_view> fields = tab_fields(line);
        if (fields.size() != 4)
            throw std::runtime_error("line " + std::to_string(line_number) + " has " +
                                     std::to_string(fields.size()) + " fields, not 4");
        if (!header_seen) {
            if (line != "number\tsymbol\tmass\tradius")
                throw std::runtime_error("unexpected header: " + line);
            header_seen = true;
            continue;
        }
        const auto number = parse_field<std::int32_t>(fields[0], line_number);
        const std::string symbol(fields[1]);
        const auto mass = parse_field<double>(fields[2], line_number);
        if (number != static_cast<std::int32_t>(tables.symbol_by_number.size()) + 1)
            throw std::runtime_error("line " + std::to_string(line_number) + " holds element " +
                                     std::to_string(number) + " out of order");
        tables.symbol_by_number.emplace(number, symbol);
        tables.mass_by_number.emplace(number, mass);
        if (!tables.number_by_symbol.emplace(symbol, number).second)
            throw std::runtime_error("symbol " + symbol + " is listed twice");
        tables.mass_by_symbol.emplace(symbol, mass);
        if (!fields[3].empty())
            tables.radius_by_symbol.emplace(symbol, parse_field<double>(fields[3], line_number));
    }
    return tables;
}

const ReferenceTables& reference_tables() {
    static const ReferenceTables tables =
        read_reference_tables(std::string(MOLVEX_SOURCE_DIR) + "/tests/data/element_data.tsv");
    return tables;
}

// Every entry of the file in the table with the same value, and no entry in the table that
// the file lacks; each failure names the table and the key.
template <class K, class V>
void expect_same_entries(const char* name, const std::unordered_map<K, V>& table,
                         const std::unordered_map<K, V>& expected) {
    for (const auto& [key, value] : expected) {
        const auto found = table.find(key);
        if (found == table.end()) {
            ADD_FAILURE() << name << " lacks " << key << " (the file gives " << value << ")";
        } else {
            const V& in_table = found->second;
            const V& in_file = value;
            EXPECT_EQ(in_table, in_file) << "entry " << name << "[" << key << "]";
        }
    }
    for (const auto& [key, value] : table)
        if (expected.count(key) == 0)
            ADD_FAILURE() << name << " holds " << key << " -> " << value
                          << ", which the file lacks";
}

TEST(ElementTables, TheReferenceFileCoversHydrogenToOganessonWithRadiiToAmericium) {
    const ReferenceTables& file = reference_tables();
    ASSERT_EQ(file.symbol_by_number.size(), 118u);
    EXPECT_EQ(file.symbol_by_number.at(118), "Og");
    EXPECT_EQ(file.symbol_by_number.at(95), "Am");
    EXPECT_EQ(file.radius_by_symbol.size(), 95u);
    for (const auto& [number, symbol] : file.symbol_by_number)
        EXPECT_EQ(file.radius_by_symbol.count(symbol), number <= 95 ? 1u : 0u) << symbol;
}

// The store's objects are linked into this binary, so its static initialisation built the
// tables before main, as it does when the module is loaded; nothing here builds them again.
TEST(ElementTables, HoldExactlyTheEntriesOfTheReferenceFile) {
    const ReferenceTables& file = reference_tables();
    expect_same_entries("element_radius_by_symbol", element_radius_by_symbol,
                        file.radius_by_symbol);
    expect_same_entries("element_symbol_by_number", element_symbol_by_number,
                        file.symbol_by_number);
    expect_same_entries("element_mass_by_number", element_mass_by_number, file.mass_by_number);
    expect_same_entries("element_number_by_symbol", element_number_by_symbol,
                        file.number_by_symbol);
    expect_same_entries("element_mass_by_symbol", element_mass_by_symbol, file.mass_by_symbol);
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
