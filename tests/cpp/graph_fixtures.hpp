// Small labelled graphs for the engine tests, built through the same loader the system uses.
#pragma once

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "graph_matching/attributed_graph.hpp"
#include "graph_matching/python_arg_loader.hpp"
#include "graph_matching/run_vf3.hpp"

namespace vf3_fixtures {

using Edges = std::vector<std::pair<uint32_t, uint32_t>>;

struct LabelledGraph {
    std::vector<int32_t> labels;
    Edges edges;
};

inline vflib::PythonARGLoader make_loader(const LabelledGraph& g, bool undirected = true) {
    std::vector<uint32_t> ids(g.labels.size());
    std::iota(ids.begin(), ids.end(), 0u);
    return vflib::PythonARGLoader(ids, g.labels, g.edges, {}, undirected);
}

inline vflib::AttributedGraph make_graph(const LabelledGraph& g, bool undirected = true) {
    vflib::PythonARGLoader loader = make_loader(g, undirected);
    return vflib::AttributedGraph(loader);
}

inline std::vector<vflib::Solution> run(const LabelledGraph& pattern, const LabelledGraph& target,
                                        const vflib::VF3Options& options) {
    vflib::PythonARGLoader p = make_loader(pattern, options.undirected);
    vflib::PythonARGLoader t = make_loader(target, options.undirected);
    return vflib::run_vf3(options, p, t);
}

// The options automorphism generation passes: undirected, stored, all, induced, silent.
inline vflib::VF3Options automorphism_options() {
    return vflib::VF3Options{true, true, true, true, false};
}

inline LabelledGraph path3() { return {{1, 1, 1}, {{0, 1}, {1, 2}}}; }
inline LabelledGraph triangle(std::vector<int32_t> labels = {1, 1, 1}) {
    return {std::move(labels), {{0, 1}, {1, 2}, {0, 2}}};
}

// Neopentane with its hydrogens: central carbon 0, methyl carbons 1-4, hydrogens 5-16; 4!
// placements of the methyls times 3! of each methyl's hydrogens make 24 * 6^4 automorphisms.
inline LabelledGraph neopentane() {
    LabelledGraph g{std::vector<int32_t>(5, 0), {}};
    g.labels.resize(17, 1);
    for (uint32_t m = 1; m <= 4; ++m) {
        g.edges.emplace_back(0, m);
        for (uint32_t h = 0; h < 3; ++h) {
            g.edges.emplace_back(m, 5 + 3 * (m - 1) + h);
        }
    }
    return g;
}

}  // namespace vf3_fixtures
