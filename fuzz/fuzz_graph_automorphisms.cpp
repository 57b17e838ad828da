// libFuzzer target for the graph loaders and the VF3 run: the bytes are decoded into a small
// labelled graph, which the loader must accept exactly when it is well formed; the automorphisms
// the engine finds must all be automorphisms, and all of them (checked against a plain
// backtracking enumeration).
//
// Input: byte 0 mode (bit 0 directed; bits 1-3: 0-3 a valid graph, 4 one label too many,
// 5 one node id out of order, 6 one edge attribute, 7 edges taken as raw bytes), byte 1 the node
// count (modulo kMaxNodes + 1), byte 2 the number of labels (1 + b % 4), then one byte per node
// for its label, then byte pairs for the edges (modulo the node count, loops dropped, unless
// raw).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "graph_matching/python_arg_loader.hpp"
#include "graph_matching/run_vf3.hpp"

namespace {

constexpr uint32_t kMaxNodes = 20;
// Inputs beyond these are skipped: each solution costs the engine some microseconds (more under
// the sanitizers), so large groups would spend the fuzzing time on few inputs.
// Candidate checks the reference enumeration may spend, and automorphisms the engine is run for.
constexpr long kOracleBudget = 10000;
constexpr size_t kMaxAutomorphisms = 64;
constexpr uint32_t kMaxNodesNotInduced = 10;

using Edges = std::vector<std::pair<uint32_t, uint32_t>>;
using Permutation = std::vector<uint32_t>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_graph_automorphisms: %s\n", what);
    std::abort();
}

struct DecodedGraph {
    bool undirected = true;
    std::vector<uint32_t> ids;
    std::vector<int32_t> labels;
    Edges edges;
    std::vector<int32_t> edge_attrs;
    // The refusal the loader owes this data, empty for a well-formed graph.
    std::string expected_error;
};

DecodedGraph decode(const uint8_t* data, size_t size) {
    DecodedGraph g;
    size_t pos = 0;
    const auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    const uint8_t mode = next();
    g.undirected = (mode & 1) == 0;
    const unsigned variant = (mode >> 1) & 7;
    const uint32_t n = next() % (kMaxNodes + 1);
    const uint32_t label_count = 1 + next() % 4;
    for (uint32_t i = 0; i < n; ++i) {
        g.ids.push_back(i);
        g.labels.push_back(static_cast<int32_t>(next() % label_count));
    }
    const bool raw_edges = variant == 7;
    bool bad_edge = false;
    while (pos + 1 < size) {
        const uint32_t a = data[pos++];
        const uint32_t b = data[pos++];
        if (raw_edges) {
            if (std::max(a, b) >= n || a == b) bad_edge = true;
            g.edges.emplace_back(a, b);
        } else if (n > 0 && a % n != b % n) {
            g.edges.emplace_back(a % n, b % n);
        }
    }
    if (variant == 4) {
        g.labels.push_back(0);
        g.expected_error = "Mismatch of sizes 'passed_nodes' and 'passed_node_attrs'";
    } else if (variant == 5 && n > 0) {
        g.ids[n / 2] = n;
        g.expected_error = "Cannot add node. Indices must be provided in order 0, ..., N-1 :)";
    } else if (variant == 6) {
        g.edge_attrs.push_back(1);
        g.expected_error = "Cannot accept edge attrs";
    } else if (bad_edge) {
        g.expected_error = "Cannot add edge ";
    }
    return g;
}

// The graph as an adjacency matrix, the form the checks read.
struct Adjacency {
    uint32_t n;
    std::vector<char> edge;
    Adjacency(uint32_t n, const Edges& edges, bool undirected) : n(n), edge(n * n, 0) {
        for (const auto& [a, b] : edges) {
            edge[a * n + b] = 1;
            if (undirected) edge[b * n + a] = 1;
        }
    }
    bool has(uint32_t a, uint32_t b) const { return edge[a * n + b] != 0; }
};

bool is_automorphism(const Permutation& p, const Adjacency& adj,
                     const std::vector<int32_t>& labels) {
    const uint32_t n = adj.n;
    std::vector<char> hit(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] >= n || hit[p[i]] || labels[p[i]] != labels[i]) return false;
        hit[p[i]] = 1;
    }
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b)
            if (adj.has(a, b) != adj.has(p[a], p[b])) return false;
    return true;
}

// Every automorphism by backtracking over the nodes in breadth-first order, so that most nodes
// have a placed neighbour that narrows their choices. A node may go only to an unused node of
// the same label and degrees that agrees on the edges to the nodes placed so far. Returns false
// when the budget runs out.
class ReferenceEnumeration {
public:
    ReferenceEnumeration(const Adjacency& adj, const std::vector<int32_t>& labels)
        : adj(adj), image(adj.n), used(adj.n, 0) {
        const uint32_t n = adj.n;
        std::vector<uint32_t> in(n, 0), out(n, 0);
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t b = 0; b < n; ++b)
                if (adj.has(a, b)) ++out[a], ++in[b];
        candidates.resize(n);
        for (uint32_t v = 0; v < n; ++v)
            for (uint32_t u = 0; u < n; ++u)
                if (labels[u] == labels[v] && in[u] == in[v] && out[u] == out[v])
                    candidates[v].push_back(u);
        std::vector<char> seen(n, 0);
        for (uint32_t root = 0; root < n; ++root) {
            if (seen[root]) continue;
            seen[root] = 1;
            order.push_back(root);
            for (size_t head = order.size() - 1; head < order.size(); ++head)
                for (uint32_t w = 0; w < n; ++w)
                    if (!seen[w] && (adj.has(order[head], w) || adj.has(w, order[head]))) {
                        seen[w] = 1;
                        order.push_back(w);
                    }
        }
    }

    bool run(std::set<Permutation>& found) { return place(0, found); }

private:
    bool place(uint32_t depth, std::set<Permutation>& found) {
        if (depth == adj.n) {
            found.insert(image);
            return true;
        }
        const uint32_t v = order[depth];
        for (uint32_t u : candidates[v]) {
            if (--budget < 0) return false;
            if (used[u]) continue;
            bool fits = true;
            for (uint32_t k = 0; k < depth && fits; ++k) {
                const uint32_t w = order[k];
                fits =
                    adj.has(v, w) == adj.has(u, image[w]) && adj.has(w, v) == adj.has(image[w], u);
            }
            if (!fits) continue;
            image[v] = u;
            used[u] = 1;
            if (!place(depth + 1, found)) return false;
            used[u] = 0;
        }
        return true;
    }

    const Adjacency& adj;
    std::vector<std::vector<uint32_t>> candidates;
    std::vector<uint32_t> order;
    Permutation image;
    std::vector<char> used;
    long budget = kOracleBudget;
};

std::vector<vflib::Solution> run_on_itself(const DecodedGraph& g,
                                           const vflib::VF3Options& options) {
    vflib::PythonARGLoader pattern(g.ids, g.labels, g.edges, g.edge_attrs, g.undirected);
    vflib::PythonARGLoader target(g.ids, g.labels, g.edges, g.edge_attrs, g.undirected);
    return vflib::run_vf3(options, pattern, target);
}

// A solution as the permutation it stands for; one pair per pattern node, the pair of node i
// at index i.
Permutation as_permutation(const vflib::Solution& solution, uint32_t n) {
    if (solution.size() != n) fail("a solution does not cover every node");
    Permutation p(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (solution[i].first != i) fail("a solution's pairs are not in pattern node order");
        p[i] = solution[i].second;
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DecodedGraph g = decode(data, size);
    try {
        vflib::PythonARGLoader loader(g.ids, g.labels, g.edges, g.edge_attrs, g.undirected);
    } catch (const std::runtime_error& error) {
        if (g.expected_error != error.what()) fail("the loader refused with the wrong message");
        return 0;
    }
    if (!g.expected_error.empty()) fail("the loader accepted malformed graph data");

    const auto n = static_cast<uint32_t>(g.ids.size());
    const Adjacency adj(n, g.edges, g.undirected);
    std::set<Permutation> reference;
    if (!ReferenceEnumeration(adj, g.labels).run(reference) || reference.size() > kMaxAutomorphisms)
        return -1;

    vflib::VF3Options options{g.undirected, true, true, true, false};
    const std::vector<vflib::Solution> all = run_on_itself(g, options);
    std::set<Permutation> found;
    for (const auto& solution : all) {
        Permutation p = as_permutation(solution, n);
        if (!is_automorphism(p, adj, g.labels)) fail("a solution is not an automorphism");
        if (!found.insert(std::move(p)).second) fail("an automorphism was found twice");
    }
    if (found != reference) fail("automorphisms are missing");

    // On a graph against itself, dropping the induced condition changes nothing: a bijection
    // that keeps every edge of a finite graph keeps every non-edge too. Without the induced
    // look-ahead the search costs several times as much, so only small graphs take this check.
    if (n <= kMaxNodesNotInduced) {
        options.induced = false;
        std::set<Permutation> not_induced;
        for (const auto& solution : run_on_itself(g, options))
            not_induced.insert(as_permutation(solution, n));
        if (not_induced != found) fail("non-induced matching of a graph on itself differs");
        options.induced = true;
    }

    options.all_solutions = false;
    const std::vector<vflib::Solution> first = run_on_itself(g, options);
    if (first.size() != 1 || first[0] != all.front()) fail("the first solution differs");
    return 0;
}
