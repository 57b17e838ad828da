// Speed of automorphism enumeration on molecule-like graphs with large symmetry (hydrogens
// explicit), next to networkx's GraphMatcher on the same graphs in one run. Two like-for-like
// comparisons: keeping every solution (as the system runs the engine) against networkx collecting
// its mappings in a list, and counting only against networkx counting.
// Usage: vf3_bench PATH_TO_vf3_networkx.py [python interpreter]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graph_matching/iso_graph_data.hpp"
#include "graph_matching/python_arg_loader.hpp"
#include "graph_matching/run_vf3.hpp"

namespace {

constexpr int32_t kCarbon = 0;
constexpr int32_t kHydrogen = 1;

struct Molecule {
    std::string name;
    molvex::IsoGraphData graph;
};

// Carbons 0..n-1 joined by the given bonds; each carbon then gets hydrogens up to valence 4.
Molecule saturated(std::string name, uint32_t carbons,
                   const std::vector<std::pair<uint32_t, uint32_t>>& bonds,
                   const std::vector<uint32_t>& valence_taken_by_ring = {}) {
    Molecule m{std::move(name), {}};
    std::vector<uint32_t> valence(carbons, 0);
    for (uint32_t c = 0; c < carbons; ++c) {
        m.graph.node_labels.push_back(kCarbon);
    }
    for (const auto& [a, b] : bonds) {
        m.graph.edges.emplace_back(a, b);
        ++valence[a];
        ++valence[b];
    }
    for (const uint32_t c : valence_taken_by_ring) {
        ++valence[c];
    }
    for (uint32_t c = 0; c < carbons; ++c) {
        for (uint32_t h = valence[c]; h < 4; ++h) {
            m.graph.edges.emplace_back(c, static_cast<uint32_t>(m.graph.node_labels.size()));
            m.graph.node_labels.push_back(kHydrogen);
        }
    }
    for (uint32_t x = 0; x < m.graph.node_labels.size(); ++x) {
        m.graph.node_ids.push_back(x);
    }
    return m;
}

std::vector<Molecule> molecules() {
    std::vector<Molecule> list;
    list.push_back(saturated("neopentane C5H12", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    // C1-C2(CH3)2-C3(CH3)-C4: a tert-butyl and an isopropyl group.
    list.push_back(saturated("2,2,3-trimethylbutane C7H16", 7,
                             {{0, 1}, {1, 2}, {2, 3}, {1, 4}, {1, 5}, {2, 6}}));
    // The aromatic ring: one bond per carbon is the second half of a double bond, so one hydrogen
    // each.
    list.push_back(saturated("benzene C6H6", 6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}},
                             {0, 1, 2, 3, 4, 5}));
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    for (uint32_t c = 0; c + 1 < 10; ++c) {
        chain.emplace_back(c, c + 1);
    }
    list.push_back(saturated("n-decane C10H22", 10, chain));
    return list;
}

std::vector<vflib::Solution> automorphisms(const molvex::IsoGraphData& g, bool store) {
    const vflib::VF3Options options{true, store, true, true, false};
    vflib::PythonARGLoader pattern(g.node_ids, g.node_labels, g.edges, g.edge_attrs,
                                   options.undirected);
    vflib::PythonARGLoader target(g.node_ids, g.node_labels, g.edges, g.edge_attrs,
                                  options.undirected);
    return vflib::run_vf3(options, pattern, target);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mean seconds of one full enumeration, repeated for at least half a second.
double time_per_run(const molvex::IsoGraphData& g, bool store, size_t& count) {
    const auto start = std::chrono::steady_clock::now();
    size_t runs = 0;
    do {
        count = automorphisms(g, store).size();
        ++runs;
    } while (seconds_since(start) < 0.5 || runs < 3);
    return seconds_since(start) / static_cast<double>(runs);
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct NetworkxResult {
    size_t count = 0;
    double count_seconds = 0.0;
    double collect_seconds = 0.0;
};

// One block per graph: a name line, a label line, then one "a b" line per edge, then "end".
std::map<std::string, NetworkxResult> run_networkx(const std::vector<Molecule>& list,
                                                   const std::string& script,
                                                   const std::string& python) {
    const std::string path = "/tmp/vf3_bench_graphs.txt";
    {
        std::ofstream out(path);
        for (const Molecule& m : list) {
            out << m.name << "\n";
            for (const int32_t label : m.graph.node_labels) {
                out << label << " ";
            }
            out << "\n";
            for (const auto& [a, b] : m.graph.edges) {
                out << a << " " << b << "\n";
            }
            out << "end\n";
        }
    }
    std::map<std::string, NetworkxResult> results;
    const std::string command = python + " " + script + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return results;
    }
    // Lines "count seconds-counting seconds-collecting name".
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        NetworkxResult r;
        std::string name;
        in >> r.count >> r.count_seconds >> r.collect_seconds;
        std::getline(in >> std::ws, name);
        results[name] = r;
    }
    pclose(pipe);
    std::remove(path.c_str());
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vf3_bench PATH_TO_vf3_networkx.py [python]\n";
        return 2;
    }
    const std::string python = argc > 2 ? argv[2] : "/usr/bin/python3";
    const std::vector<Molecule> list = molecules();

    // Memory first, before any stored solutions raise the peak: a search that keeps nothing must
    // not grow the process beyond what the graphs and tables take.
    const long rss_before = peak_rss_kib();
    for (int i = 0; i < 5; ++i) {
        automorphisms(list[1].graph, false);
    }
    const long rss_growth = peak_rss_kib() - rss_before;

    struct Row {
        size_t count;
        double stored_seconds;
        double counting_seconds;
    };
    std::vector<Row> rows;
    for (const Molecule& m : list) {
        Row row{};
        size_t uncounted = 0;
        row.stored_seconds = time_per_run(m.graph, true, row.count);
        row.counting_seconds = time_per_run(m.graph, false, uncounted);
        rows.push_back(row);
    }
    const auto nx = run_networkx(list, argv[1], python);

    std::printf(
        "Stored: the engine keeps every solution (the system's options); networkx collects its "
        "mappings.\n");
    std::printf(
        "Counted: the engine keeps nothing (store_solutions false); networkx only counts.\n\n");
    std::printf("%-28s %5s %9s %9s | %10s %12s %10s %7s | %10s %10s %7s\n", "graph", "atoms", "vf3",
                "networkx", "stored ms", "solutions/s", "nx ms", "ratio", "counted ms", "nx ms",
                "ratio");
    double worst_stored = 1e300;
    double worst_counted = 1e300;
    bool counts_agree = true;
    for (size_t i = 0; i < list.size(); ++i) {
        const Molecule& m = list[i];
        const Row& row = rows[i];
        const auto found = nx.find(m.name);
        const NetworkxResult r = found == nx.end() ? NetworkxResult{} : found->second;
        const double stored_ratio = r.collect_seconds / row.stored_seconds;
        const double counted_ratio = r.count_seconds / row.counting_seconds;
        worst_stored = std::min(worst_stored, stored_ratio);
        worst_counted = std::min(worst_counted, counted_ratio);
        counts_agree = counts_agree && r.count == row.count;
        std::printf("%-28s %5zu %9zu %9zu | %10.3f %12.0f %10.1f %6.0fx | %10.3f %10.1f %6.0fx\n",
                    m.name.c_str(), m.graph.node_labels.size(), row.count, r.count,
                    row.stored_seconds * 1e3, static_cast<double>(row.count) / row.stored_seconds,
                    r.collect_seconds * 1e3, stored_ratio, row.counting_seconds * 1e3,
                    r.count_seconds * 1e3, counted_ratio);
    }
    std::printf("\npeak RSS growth over 5 runs without stored solutions (%s): %ld KiB\n",
                list[1].name.c_str(), rss_growth);
    std::printf("counts agree with networkx: %s\n", counts_agree ? "yes" : "NO");
    std::printf("smallest speed-up: %.0fx stored, %.0fx counted (aim: 100x)\n", worst_stored,
                worst_counted);
    return counts_agree ? 0 : 1;
}
