// The loader filled from plain vectors: what it holds, its edge cursor, and its refusals, which
// must throw with the exact message and write nothing, leaving the process running.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "graph_fixtures.hpp"
#include "graph_matching/python_arg_loader.hpp"

namespace {

using vf3_fixtures::Edges;
using vflib::PythonARGLoader;

// Reads the node's out-list entry by entry through the indexed getter, in stored order, so
// comparing against an ascending vector also checks the sort.
std::vector<uint32_t> out_list(PythonARGLoader& loader, uint32_t node) {
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < loader.out_edge_count(node); ++i) {
        list.push_back(loader.get_out_edge(node, i));
    }
    return list;
}

TEST(PythonARGLoader, HoldsLabelsAndOrderedNeighbours) {
    PythonARGLoader loader({0, 1, 2, 3}, {6, 6, 1, 8}, {{2, 0}, {0, 3}, {0, 1}, {3, 2}}, {}, false);
    ASSERT_EQ(loader.node_count(), 4u);
    EXPECT_EQ(loader.get_node_attr(0), 6);
    EXPECT_EQ(loader.get_node_attr(2), 1);
    EXPECT_EQ(loader.get_node_attr(3), 8);
    // Node 0's edges arrive as 0->3 then 0->1 but read back as {1, 3}. Node 1 only receives, so
    // its out-list is empty.
    EXPECT_EQ(out_list(loader, 0), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(out_list(loader, 1), (std::vector<uint32_t>{}));
    EXPECT_EQ(out_list(loader, 2), (std::vector<uint32_t>{0}));
    EXPECT_EQ(out_list(loader, 3), (std::vector<uint32_t>{2}));
}

// One parameter row: the edge list fed to a three-node loader, its direction flag, and the
// expected out-edge counts of nodes 0, 1 and 2.
struct RepeatCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }
    Edges edges;
    bool undirected;
    std::vector<uint32_t> out_counts;
};

class RepeatedEdges : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedEdges, LeaveOneEntryPerDirection) {
    const RepeatCase& c = GetParam();
    PythonARGLoader loader({0, 1, 2}, {0, 0, 0}, c.edges, {}, c.undirected);
    std::vector<uint32_t> counts;
    for (uint32_t x = 0; x < 3; ++x) {
        counts.push_back(loader.out_edge_count(x));
    }
    EXPECT_EQ(counts, c.out_counts);
}

// A directed pair given twice keeps one entry. Undirected, 0-1 gives node 0 the entry 1 and node 1
// the entry 0, and a later 0-1 or 1-0 adds nothing. Directed, 0->1 and 1->0 are distinct edges
// with one out-entry each.
INSTANTIATE_TEST_SUITE_P(
    Loader, RepeatedEdges,
    ::testing::Values(RepeatCase{"TwiceDirected", {{0, 1}, {0, 1}}, false, {1, 0, 0}},
                      RepeatCase{"TwiceUndirected", {{0, 1}, {0, 1}}, true, {1, 1, 0}},
                      RepeatCase{"BothWaysUndirected", {{0, 1}, {1, 0}}, true, {1, 1, 0}},
                      RepeatCase{"BothWaysDirected", {{0, 1}, {1, 0}}, false, {1, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PythonARGLoader, CursorServesAnyIndexInAnyOrder) {
    PythonARGLoader loader({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, {{0, 4}, {0, 2}, {0, 3}, {1, 0}}, {},
                           false);
    // Node 0's sorted list is {2, 3, 4}. Asking for index 2 first, then 0, then 1 still yields the
    // matching entries, so the getter does not rely on ascending indices.
    EXPECT_EQ(loader.get_out_edge(0, 2), 4u);
    EXPECT_EQ(loader.get_out_edge(0, 0), 2u);
    EXPECT_EQ(loader.get_out_edge(0, 1), 3u);
    // Moving to another node and back restarts the cursor there.
    EXPECT_EQ(loader.get_out_edge(1, 0), 0u);
    EXPECT_EQ(loader.get_out_edge(0, 2), 4u);
    EXPECT_EQ(loader.get_out_edge(0, 1), 3u);
}

TEST(PythonARGLoader, CopyReadsItsOwnMaps) {
    PythonARGLoader source({0, 1, 2, 3}, {0, 0, 0, 0}, {{0, 1}, {0, 2}, {0, 3}}, {}, false);
    // Leaves the source's cursor on node 0 at index 2 before copying. The copy then reads indices
    // 1 and 0 of the same list correctly.
    EXPECT_EQ(source.get_out_edge(0, 2), 3u);
    PythonARGLoader copy = source;
    EXPECT_EQ(copy.get_out_edge(0, 1), 2u);
    EXPECT_EQ(copy.get_out_edge(0, 0), 1u);
    PythonARGLoader assigned({0}, {5}, {}, {}, false);
    // Assignment replaces a one-node loader, so the node count and edges become the source's.
    assigned = source;
    EXPECT_EQ(assigned.node_count(), 4u);
    EXPECT_EQ(assigned.get_out_edge(0, 2), 3u);
}

TEST(PythonARGLoader, EmptyGraph) {
    // Empty id, label and edge vectors are accepted with zero nodes rather than refused.
    PythonARGLoader loader({}, {}, {}, {}, true);
    EXPECT_EQ(loader.node_count(), 0u);
}

struct RefusalCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
    std::vector<uint32_t> ids;
    std::vector<int32_t> labels;
    Edges edges;
    std::vector<int32_t> edge_attrs;
    std::string message;
};

class LoaderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoaderRefusal, ThrowsExactMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Stays empty if the constructor returns, so the message check fails as well as ADD_FAILURE.
    std::string what;
    try {
        PythonARGLoader loader(c.ids, c.labels, c.edges, c.edge_attrs, true);
        ADD_FAILURE() << "the loader accepted the data";
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    // Reading the captures ends them. Empty strings mean the refused construction printed nothing
    // to either stream.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, c.message);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
    // Still running: a loader of valid data can be built right after.
    PythonARGLoader valid({0, 1}, {1, 1}, {{0, 1}}, {}, true);
    EXPECT_EQ(valid.out_edge_count(1), 1u);
}

// Compared whole with EXPECT_EQ, so the thrown text must match these strings exactly, kEdge's
// trailing space included and nothing after it.
const std::string kSizes = "Mismatch of sizes 'passed_nodes' and 'passed_node_attrs'";
const std::string kNode = "Cannot add node. Indices must be provided in order 0, ..., N-1 :)";
const std::string kAttrs = "Cannot accept edge attrs";
const std::string kEdge = "Cannot add edge ";

// In the last three rows the data also breaks the later checks (a self loop, attributes, ids out
// of order), so the message names the earliest check. FirstEndpointOutOfRange uses 4, the first id
// past 0..3, and with no nodes any endpoint is out of range.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderRefusal,
    ::testing::Values(
        RefusalCase{"LabelCountMismatch", {0, 1, 2}, {1, 1}, {}, {}, kSizes},
        RefusalCase{"IdsOutOfOrder", {0, 2}, {1, 1}, {}, {}, kNode},
        RefusalCase{"IdsNotFromZero", {1, 2}, {1, 1}, {}, {}, kNode},
        RefusalCase{"EdgeAttributes", {0, 1}, {1, 1}, {{0, 1}}, {3}, kAttrs},
        RefusalCase{"SelfLoop", {0, 1, 2, 3}, {1, 1, 1, 1}, {{0, 1}, {3, 3}}, {}, kEdge},
        RefusalCase{"EndpointOutOfRange", {0, 1, 2, 3}, {1, 1, 1, 1}, {{0, 5}}, {}, kEdge},
        RefusalCase{"FirstEndpointOutOfRange", {0, 1, 2, 3}, {1, 1, 1, 1}, {{4, 0}}, {}, kEdge},
        RefusalCase{"EdgeInEmptyGraph", {}, {}, {{0, 1}}, {}, kEdge},
        // Refusals are tested in construction order: sizes, then ids, then attributes, then edges.
        RefusalCase{"SizesBeforeIds", {0, 2}, {1}, {{0, 0}}, {1}, kSizes},
        RefusalCase{"IdsBeforeAttributes", {0, 2}, {1, 1}, {{0, 0}}, {1}, kNode},
        RefusalCase{"AttributesBeforeEdges", {0, 1}, {1, 1}, {{0, 0}}, {1}, kAttrs}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
