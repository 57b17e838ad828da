// Randomised cross-check of the engine against brute force over all injections: small labelled
// graphs, directed and undirected, induced and not, with fixed seeds. Beyond the set of solutions
// it checks their order: ascending in the target images taken along the matching order.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "search_setup.hpp"

namespace {

using vf3_fixtures::LabelledGraph;
using Adjacency = std::vector<std::vector<bool>>;
// The images of the pattern nodes 0, 1, ..., n-1.
using Mapping = std::vector<uint32_t>;

// Seeded wrapper over std::mt19937 so every case is reproducible; below(n) reduces by modulo, so n
// must be nonzero, and chance(percent) is true for percent of the values 0..99, e.g. chance(30)
// whenever below(100) lands in 0..29.
struct Random {
    explicit Random(uint32_t seed) : engine(seed) {}
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    std::mt19937 engine;
};

// A dense matrix with a[x][y] true when an edge runs from x to y; undirected graphs set both
// entries, so reversed or repeated edges collapse into the same cells.
Adjacency adjacency(const LabelledGraph& g, bool directed) {
    Adjacency a(g.labels.size(), std::vector<bool>(g.labels.size(), false));
    for (const auto& [x, y] : g.edges) {
        a[x][y] = true;
        if (!directed) {
            a[y][x] = true;
        }
    }
    return a;
}

// Labels fall in 0..num_labels-1, and one edge density per graph is applied to every pair: all
// ordered pairs without loops when directed, only pairs with y above x when undirected.
LabelledGraph random_graph(Random& rng, uint32_t n, uint32_t num_labels, bool directed) {
    LabelledGraph g;
    for (uint32_t x = 0; x < n; ++x) {
        g.labels.push_back(static_cast<int32_t>(rng.below(num_labels)));
    }
    // Density lies between 20 and 79 percent.
    const uint32_t density = 20 + rng.below(60);
    for (uint32_t x = 0; x < n; ++x) {
        for (uint32_t y = directed ? 0 : x + 1; y < n; ++y) {
            if (x != y && rng.chance(density)) {
                // Undirected edges come in either orientation, now and then twice.
                const bool flip = !directed && rng.chance(50);
                g.edges.emplace_back(flip ? y : x, flip ? x : y);
                // The copy keeps the (x, y) orientation, so after a flip an undirected pair can be
                // listed once in each orientation.
                if (rng.chance(10)) {
                    g.edges.emplace_back(x, y);
                }
            }
        }
    }
    return g;
}

// The subgraph induced by `keep`, renumbered in the order of `keep`, with some edges dropped.
LabelledGraph subgraph(Random& rng, const LabelledGraph& g, bool directed,
                       const std::vector<uint32_t>& keep, uint32_t drop_percent) {
    // Reading through the matrix means duplicated or reversed edges in g yield at most one edge
    // per pair in the piece.
    const Adjacency a = adjacency(g, directed);
    LabelledGraph sub;
    for (const uint32_t x : keep) {
        sub.labels.push_back(g.labels[x]);
    }
    for (uint32_t i = 0; i < keep.size(); ++i) {
        for (uint32_t j = directed ? 0 : i + 1; j < keep.size(); ++j) {
            // With drop_percent 0 this is the full induced subgraph; pattern node i stands for
            // target node keep[i].
            if (i != j && a[keep[i]][keep[j]] && !rng.chance(drop_percent)) {
                sub.edges.emplace_back(i, j);
            }
        }
    }
    return sub;
}

// Tries every label-preserving injection of pattern nodes into target nodes and keeps those whose
// edges fit; the returned set is ordered lexicographically by image.
std::set<Mapping> brute_force(const LabelledGraph& pattern, const LabelledGraph& target,
                              bool directed, bool induced) {
    const Adjacency ap = adjacency(pattern, directed);
    const Adjacency at = adjacency(target, directed);
    const auto np = static_cast<uint32_t>(pattern.labels.size());
    const auto nt = static_cast<uint32_t>(target.labels.size());
    std::set<Mapping> found;
    Mapping image(np);
    std::vector<bool> used(nt, false);
    const auto extend = [&](const auto& self, uint32_t k) -> void {
        if (k == np) {
            for (uint32_t x = 0; x < np; ++x) {
                for (uint32_t y = 0; y < np; ++y) {
                    const bool p_edge = ap[x][y];
                    const bool t_edge = at[image[x]][image[y]];
                    // Every pattern edge must map onto a target edge; only induced mode also
                    // rejects a target edge between two images whose pattern nodes are not joined.
                    if ((p_edge && !t_edge) || (induced && t_edge && !p_edge)) {
                        return;
                    }
                }
            }
            found.insert(image);
            return;
        }
        // used marks target nodes already taken on the current branch and is cleared after the
        // recursive call, so each injection is built once.
        for (uint32_t t = 0; t < nt; ++t) {
            if (!used[t] && pattern.labels[k] == target.labels[t]) {
                used[t] = true;
                image[k] = t;
                self(self, k + 1);
                used[t] = false;
            }
        }
    };
    // The lambda passes itself in as self so it can recurse.
    extend(extend, 0);
    return found;
}

struct Mode {
    bool directed;
    bool induced;
    // gtest uses this to print the parameter in failure messages.
    friend void PrintTo(const Mode& mode, std::ostream* os) {
        *os << (mode.directed ? "directed" : "undirected") << (mode.induced ? ", induced" : "");
    }
};

class CrossCheck : public ::testing::TestWithParam<Mode> {};

// Returns the number of solutions.
size_t check_case(const LabelledGraph& pattern, const LabelledGraph& target, const Mode& mode,
                  const std::string& what) {
    SCOPED_TRACE(what);
    vflib::VF3Options options{!mode.directed, true, true, mode.induced, false};
    const std::vector<vflib::Solution> solutions = vf3_fixtures::run(pattern, target, options);

    std::vector<Mapping> engine;
    for (const vflib::Solution& s : solutions) {
        // Each solution lists pattern node k at position k with its image, so the images alone
        // form a Mapping comparable with brute force.
        EXPECT_EQ(s.size(), pattern.labels.size());
        Mapping m;
        for (uint32_t k = 0; k < s.size(); ++k) {
            EXPECT_EQ(s[k].first, k);
            m.push_back(s[k].second);
        }
        engine.push_back(m);
    }
    const std::set<Mapping> expected = brute_force(pattern, target, mode.directed, mode.induced);
    EXPECT_EQ(std::set<Mapping>(engine.begin(), engine.end()), expected);
    // Set equality hides repeats, so the sizes are compared as well.
    EXPECT_EQ(engine.size(), expected.size()) << "a solution came out twice";

    // The engine's output must be sorted by the target images read along setup.order: with order
    // {1, 0, 2}, mapping {5, 3, 7} has the key {3, 5, 7}.
    const vf3_fixtures::SearchSetup setup(pattern, target, !mode.directed);
    std::vector<Mapping> in_search_order(expected.begin(), expected.end());
    const auto key = [&](const Mapping& m) {
        Mapping along_order;
        for (const uint32_t p : setup.order) {
            along_order.push_back(m[p]);
        }
        return along_order;
    };
    std::sort(in_search_order.begin(), in_search_order.end(),
              [&](const Mapping& a, const Mapping& b) { return key(a) < key(b); });
    EXPECT_EQ(engine, in_search_order);

    // Asking for one solution must return the first one of the full run, or none when there are
    // none.
    options.all_solutions = false;
    const auto first = vf3_fixtures::run(pattern, target, options);
    EXPECT_EQ(first.size(), std::min<size_t>(1, solutions.size()));
    if (!first.empty() && !solutions.empty()) {
        EXPECT_EQ(first.front(), solutions.front());
    }
    options.all_solutions = true;
    // Without storing, the search still runs but its output stays empty.
    options.store_solutions = false;
    EXPECT_TRUE(vf3_fixtures::run(pattern, target, options).empty());
    return expected.size();
}

TEST_P(CrossCheck, AgreesWithBruteForce) {
    const Mode mode = GetParam();
    // Cases with several solutions, where the order of the output can be wrong.
    size_t several = 0;
    // Counts the cases that have more than one solution.
    const auto tally = [&several](size_t count) { several += count > 1 ? 1 : 0; };
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        // Seeds differ between directed and undirected modes, while the induced and non-induced
        // modes of one directedness see the same graphs.
        Random rng(seed * 2 + (mode.directed ? 1 : 0));
        // The target has 1 to 8 nodes, which keeps brute force, with at most 8! injections, quick.
        const uint32_t nt = 1 + rng.below(8);
        const LabelledGraph target = random_graph(rng, nt, 1 + rng.below(3), mode.directed);
        const std::string tag = "seed " + std::to_string(seed);

        // Matching the target onto itself always has at least the identity as a solution.
        tally(check_case(target, target, mode, tag + " automorphisms"));

        // A relabelled induced piece of the target, sometimes with edges missing.
        std::vector<uint32_t> keep(nt);
        for (uint32_t x = 0; x < nt; ++x) {
            keep[x] = x;
        }
        std::shuffle(keep.begin(), keep.end(), rng.engine);
        // The piece keeps 1 to nt target nodes in shuffled order, so its numbering differs from
        // the target's.
        keep.resize(1 + rng.below(nt));
        tally(check_case(subgraph(rng, target, mode.directed, keep, 0), target, mode,
                         tag + " induced piece"));
        // With edges dropped, the piece still fits in non-induced mode but may fail in induced
        // mode.
        tally(check_case(subgraph(rng, target, mode.directed, keep, 30), target, mode,
                         tag + " thinned piece"));

        const LabelledGraph unrelated =
            random_graph(rng, 1 + rng.below(nt), 1 + rng.below(3), mode.directed);
        tally(check_case(unrelated, target, mode, tag + " unrelated"));
    }
    // The random graphs must be symmetric often enough for the order checks to mean something.
    EXPECT_GT(several, 100u);
}

// Runs the suite in all four modes, with names such as UndirectedInduced.
INSTANTIATE_TEST_SUITE_P(Random, CrossCheck,
                         ::testing::Values(Mode{false, true}, Mode{false, false}, Mode{true, true},
                                           Mode{true, false}),
                         [](const auto& info) {
                             return std::string(info.param.directed ? "Directed" : "Undirected") +
                                    (info.param.induced ? "Induced" : "NotInduced");
                         });

}  // namespace
