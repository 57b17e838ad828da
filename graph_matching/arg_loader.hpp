// Graph sources of the matching engine: the abstract loader interface, and the loader that keeps
// each node's out-neighbours in an ordered map and serves them through a sequential cursor.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vflib {

// Edge attribute of the engine's graphs. It carries nothing, so any two edges compare equal.
struct Empty {};
inline bool operator==(Empty, Empty) { return true; }

class ARGLoader {
public:
    virtual ~ARGLoader() = default;
    virtual uint32_t node_count() const = 0;
    virtual int32_t get_node_attr(uint32_t node) const = 0;
    virtual uint32_t out_edge_count(uint32_t node) const = 0;
    // The i-th smallest out-neighbour of `node`. Moves the loader's edge cursor, hence not const.
    virtual uint32_t get_out_edge(uint32_t node, uint32_t i) = 0;
};

class FastStreamARGLoader : public ARGLoader {
public:
    // A copy gets its own cursor, unset: the source's cursor points into the source's maps.
    FastStreamARGLoader(const FastStreamARGLoader& other);
    FastStreamARGLoader& operator=(const FastStreamARGLoader& other);

    uint32_t node_count() const override;
    int32_t get_node_attr(uint32_t node) const override;
    uint32_t out_edge_count(uint32_t node) const override;
    uint32_t get_out_edge(uint32_t node, uint32_t i) override;

protected:
    using EdgeMap = std::map<uint32_t, Empty>;

    FastStreamARGLoader() = default;

    uint32_t num_nodes = 0;
    std::vector<int32_t> node_attrs;
    std::vector<EdgeMap> out_edges;
    EdgeMap::const_iterator cached_edge;
    int32_t cached_node = -1;
    uint32_t cached_position = 0;
};

}  // namespace vflib
