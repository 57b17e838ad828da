// Element data held in global tables built once when the module is loaded: van der Waals
// radii, element symbols, atomic numbers and atomic masses.
#pragma once

#include "store/errors.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace molvex {

extern std::unordered_map<std::string, double> element_radius_by_symbol;
extern std::unordered_map<std::int32_t, std::string> element_symbol_by_number;
extern std::unordered_map<std::int32_t, double> element_mass_by_number;
extern std::unordered_map<std::string, std::int32_t> element_number_by_symbol;
extern std::unordered_map<std::string, double> element_mass_by_symbol;

// Fills element_radius_by_symbol (Angstrom, hydrogen to americium).
void build_element_radius_table();
// Fills the other four tables from the symbols and masses of elements 1 to 118.
void build_element_tables();

// The map read backwards; two keys with one value cannot both be kept.
template <class K, class V>
std::unordered_map<V, K> invert_map(const std::unordered_map<K, V>& source) {
    std::unordered_map<V, K> inverted;
    for (const auto& [key, value] : source)
        if (!inverted.emplace(value, key).second)
            throw_runtime("Duplicate value detected while inverting map");
    return inverted;
}

// first followed by second; a value of first that second lacks raises std::out_of_range.
template <class A, class B, class C>
std::unordered_map<A, C> compose_maps(const std::unordered_map<A, B>& first,
                                      const std::unordered_map<B, C>& second) {
    std::unordered_map<A, C> composed;
    for (const auto& [key, value] : first)
        if (!composed.emplace(key, second.at(value)).second)
            throw_runtime("Duplicate value detected while composing maps");
    return composed;
}

}  // namespace molvex
