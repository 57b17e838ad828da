// The de-duplication set of automorphisms restricted to the atoms an extraction keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace molvex {

using IndexList = std::vector<std::int32_t>;

// The classic hash_combine over the entries, in unsigned 64-bit arithmetic with each entry
// sign-extended.
struct IndexListHash {
    std::size_t operator()(const IndexList& list) const noexcept {
        std::uint64_t h = 0;
        for (const std::int32_t x : list) {
            const auto entry = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
            h ^= entry + 0x9e3779b9u + (h << 6) + (h >> 2);
        }
        return static_cast<std::size_t>(h);
    }
};

using IndexListSet = std::unordered_set<IndexList, IndexListHash>;

}  // namespace molvex
