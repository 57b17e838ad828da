// The VF3 search on one graph, alone, for the large-input benchmark: reads a labelled graph,
// runs the automorphism search three times in this fresh process and prints the solution count,
// the seconds of the first run, the growth of the peak resident memory in KiB during it, and the
// seconds of the fastest run.
// Usage: vf3_search_alone GRAPH_FILE count|pairs, or vf3_search_alone --touch MIB
//   count: each solution is only counted as the engine hands it over, the search and nothing else;
//   pairs: the engine keeps every solution as node pairs, as it returns them by default.
// GRAPH_FILE: one line of node labels, then one "a b" line per edge.
// --touch: writes one byte per page of MIB MiB of fresh heap memory and prints the seconds and
// the growth, the floor for any call that fills a result of that size.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "graph_matching/python_arg_loader.hpp"
#include "graph_matching/run_vf3.hpp"

namespace {

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int touch_fresh_memory(size_t mib) {
    const long rss_before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> memory(mib << 20, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("0 %.4f %ld\n", seconds, peak_rss_kib() - rss_before);
    return memory[memory.size() / 2];
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vf3_search_alone GRAPH_FILE count|pairs, or --touch MIB\n";
        return 2;
    }
    if (std::string(argv[1]) == "--touch") {
        return touch_fresh_memory(std::stoul(argv[2]));
    }
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line);
    std::vector<int32_t> labels;
    std::istringstream label_line(line);
    for (int32_t label = 0; label_line >> label;) {
        labels.push_back(label);
    }
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (uint32_t a = 0, b = 0; in >> a >> b;) {
        edges.emplace_back(a, b);
    }
    std::vector<uint32_t> ids(labels.size());
    for (uint32_t x = 0; x < ids.size(); ++x) {
        ids[x] = x;
    }

    const bool keep_pairs = std::string(argv[2]) == "pairs";
    const vflib::VF3Options options{true, true, true, true, false};
    vflib::PythonARGLoader pattern(ids, labels, edges, {}, options.undirected);
    vflib::PythonARGLoader target(ids, labels, edges, {}, options.undirected);
    // The first run shows the cost in a fresh process; the best of three the steady cost.
    size_t count = 0;
    long growth = 0;
    double first = 0.0;
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        count = 0;
        const long rss_before = peak_rss_kib();
        const auto start = std::chrono::steady_clock::now();
        if (keep_pairs) {
            count = vflib::run_vf3(options, pattern, target).size();
        } else {
            vflib::SearchHooks hooks;
            hooks.on_solution = [&count](const std::vector<uint32_t>&) { ++count; };
            vflib::run_vf3(options, pattern, target, hooks);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0) {
            first = seconds;
            growth = peak_rss_kib() - rss_before;
        }
        best = std::min(best, seconds);
    }
    std::printf("%zu %.4f %ld %.4f\n", count, first, growth, best);
    return 0;
}
