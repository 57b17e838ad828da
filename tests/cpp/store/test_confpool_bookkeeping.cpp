// The size rule, removals and copies of the ensemble, checked on the C++ members.
#include "store/confpool.hpp"

#include <gtest/gtest.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace molvex {
namespace {

// An ensemble of n one-atom structures whose x coordinate and description tell them apart.
Confpool make_ensemble(int n) {
    // Members are filled directly, with structure i having x = i and description "structure i".
    // Tests can then tell which structures survived from any one of these values.
    Confpool pool;
    pool.natoms = 1;
    pool.atom_symbols = {"C"};
    for (int i = 0; i < n; ++i) {
        Coordinates xyz(1);
        xyz.row(0)[0] = i;
        pool.coords.push_back(xyz);
        pool.descriptions.push_back("structure " + std::to_string(i));
    }
    // This sync gives every structure its proxy, which the checks below expect numbered 0 to n-1.
    pool.sync_containers();
    return pool;
}

// Only std::runtime_error is turned into text. Any other exception, such as std::out_of_range,
// propagates out of the test.
std::string error_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// Each proxy's idx must equal its position, and its pool handle must test false.
void expect_proxies_numbered(const Confpool& pool) {
    ASSERT_EQ(pool.proxies.size(), pool.coords.size());
    for (std::size_t i = 0; i < pool.proxies.size(); ++i) {
        EXPECT_EQ(pool.proxies[i].idx, static_cast<int>(i));
        EXPECT_FALSE(pool.proxies[i].pool) << "a kept record must not own its ensemble";
    }
}

TEST(SyncContainers, PadsShortKeysWithZeros) {
    Confpool pool = make_ensemble(3);
    // One value for three structures. The sync pads it to {1.5, 0, 0}.
    pool.keys["E"] = {1.5};
    pool.sync_containers();
    EXPECT_EQ(pool.keys["E"], (std::vector<double>{1.5, 0.0, 0.0}));
    expect_proxies_numbered(pool);
}

TEST(SyncContainers, RefusesLongKeys) {
    Confpool pool = make_ensemble(3);
    pool.keys["E"] = {1, 2, 3, 4, 5};
    // The message quotes the structure count first: 3 < 5.
    EXPECT_EQ(error_text([&] { pool.sync_containers(); }),
              "Mismatch of container sizes (key container > coord): 3 < 5");
}

// The description mismatch must be reported before the key is padded, so E keeps its single value.
TEST(SyncContainers, RefusesMissingDescriptionsBeforeTouchingKeys) {
    Confpool pool = make_ensemble(3);
    pool.keys["E"] = {1.0};
    pool.descriptions.pop_back();
    EXPECT_EQ(error_text([&] { pool.sync_containers(); }),
              "Mismatch of container sizes (coord and descr): 3 vs. 2");
    EXPECT_EQ(pool.keys["E"].size(), 1u);
}

TEST(RemoveStructure, TakesTheStructureOutOfEveryContainer) {
    Confpool pool = make_ensemble(3);
    pool.keys["E"] = {10, 11, 12};
    pool.keys["F"] = {20, 21, 22};
    pool.remove_structure(1);
    pool.sync_containers();
    // Removing index 1 from {10, 11, 12} leaves {10, 12}. The structure that had x = 2 now sits at
    // index 1.
    EXPECT_EQ(pool.keys["E"], (std::vector<double>{10, 12}));
    EXPECT_EQ(pool.keys["F"], (std::vector<double>{20, 22}));
    EXPECT_EQ(pool.descriptions, (std::vector<std::string>{"structure 0", "structure 2"}));
    EXPECT_EQ(pool.coords[1].row(0)[0], 2.0);
    expect_proxies_numbered(pool);
}

// Removing the only structure empties each key vector but keeps the key itself, natoms and
// atom_symbols.
TEST(RemoveStructure, LastStructureLeavesEmptyKeysAndTheAtoms) {
    Confpool pool = make_ensemble(1);
    pool.keys["E"] = {1.0};
    pool.remove_structure(0);
    pool.sync_containers();
    EXPECT_EQ(pool.size(), 0);
    ASSERT_EQ(pool.keys.count("E"), 1u);
    EXPECT_TRUE(pool.keys["E"].empty());
    EXPECT_EQ(pool.natoms, 1u);
    EXPECT_EQ(pool.atom_symbols, (std::vector<std::string>{"C"}));
}

// Since E[i], the x coordinate and the description number all equal i, expected_key also lists
// which structures should survive. PrintTo shows a case as its mask bits, for example 0101.
struct MaskCase {
    std::vector<bool> keep;
    std::vector<double> expected_key;
    friend void PrintTo(const MaskCase& mask, std::ostream* os) {
        for (const bool bit : mask.keep) *os << (bit ? '1' : '0');
    }
};

class RemoveByMask : public testing::TestWithParam<MaskCase> {};

TEST_P(RemoveByMask, KeepsMarkedStructuresInOrder) {
    Confpool pool = make_ensemble(4);
    pool.keys["E"] = {0, 1, 2, 3};
    // A single isomorphism entry is set here, and removal must leave it in place.
    pool.isomorphisms = {{0}};
    pool.remove_by_mask(GetParam().keep);
    EXPECT_EQ(pool.keys["E"], GetParam().expected_key);
    ASSERT_EQ(pool.coords.size(), GetParam().expected_key.size());
    for (std::size_t i = 0; i < pool.coords.size(); ++i) {
        EXPECT_EQ(pool.coords[i].row(0)[0], GetParam().expected_key[i]);
        EXPECT_EQ(pool.descriptions[i],
                  "structure " + std::to_string(static_cast<int>(GetParam().expected_key[i])));
    }
    EXPECT_EQ(pool.natoms, 1u);
    EXPECT_EQ(pool.isomorphisms.size(), 1u);
    expect_proxies_numbered(pool);
}

INSTANTIATE_TEST_SUITE_P(Masks, RemoveByMask,
                         testing::Values(MaskCase{{true, true, true, true}, {0, 1, 2, 3}},
                                         MaskCase{{false, false, false, false}, {}},
                                         MaskCase{{false, true, false, true}, {1, 3}},
                                         MaskCase{{true, false, false, true}, {0, 3}}));

TEST(RemoveByMaskSize, WrongLengthChangesNothing) {
    // Masks of 3 and 5 bits for 4 structures are refused, and all 4 structures remain.
    for (std::size_t bits : {3u, 5u}) {
        Confpool pool = make_ensemble(4);
        EXPECT_EQ(error_text([&] { pool.remove_by_mask(std::vector<bool>(bits, false)); }),
                  "Vectors must have the same size.");
        EXPECT_EQ(pool.size(), 4);
    }
}

// The size rule broken from outside: a short description list or key vector. The mask fits
// the coordinates, yet nothing may be erased before the mismatch is found.
TEST(RemoveByMaskSize, MismatchFoundLaterStillChangesNothing) {
    // One pass shortens the descriptions and the other shortens key B. Either way the error must
    // come before anything is erased.
    for (const bool short_key : {false, true}) {
        Confpool pool = make_ensemble(4);
        pool.keys["A"] = {0, 1, 2, 3};
        pool.keys["B"] = {0, 1, 2, 3};
        if (short_key) {
            pool.keys["B"].pop_back();
        } else {
            pool.descriptions.pop_back();
        }
        // Snapshots of the keys and descriptions, compared after the refused call.
        const KeyTable keys = pool.keys;
        const std::vector<std::string> descriptions = pool.descriptions;
        EXPECT_EQ(error_text([&] {
                      pool.remove_by_mask({true, false, true, false});
                  }),
                  "Vectors must have the same size.");
        EXPECT_EQ(pool.coords.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.coords[i].row(0)[0], i);
        EXPECT_EQ(pool.descriptions, descriptions);
        EXPECT_EQ(pool.keys, keys);
    }
}

// Which removals count as a change and which as a move: only a structure that ends at another
// position moves, so removals at the end change the ensemble without moving anything.
TEST(ChangeCounters, RemovalsMoveOnlyTheStructuresAfterThem) {
    struct Case {
        const char* name;
        std::function<void(Confpool&)> change;
        // These hold the expected increases of revision and order_revision after one change.
        std::uint64_t changes;
        std::uint64_t moves;
    };
    const auto keep = [](std::vector<bool> mask) {
        return [mask](Confpool& pool) { pool.remove_by_mask(mask); };
    };
    // Each removal adds one to revision, and a removal that shifts later structures also adds one
    // to order_revision. For example, removing index 3 of 4 gives 1 and 0, removing index 0 gives
    // 1 and 1, and keeping 1011 gives 1 and 1. Keeping every structure adds nothing.
    const Case cases[] = {
        {"remove the last", [](Confpool& pool) { pool.remove_structure(3); }, 1, 0},
        {"remove the first", [](Confpool& pool) { pool.remove_structure(0); }, 1, 1},
        {"keep all", keep({true, true, true, true}), 0, 0},
        {"drop the tail", keep({true, true, false, false}), 1, 0},
        {"drop all", keep({false, false, false, false}), 1, 0},
        {"drop inside", keep({true, false, true, true}), 1, 1},
        {"refused mask",
         [&keep](Confpool& pool) { error_text([&] {
                                       // A 2-bit mask for 4 structures is refused, and error_text
                                       // swallows the error so only the counters are checked.
                                       keep({false, true})(pool);
                                   }); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Confpool pool = make_ensemble(4);
        // Only differences are compared, so the starting counter values do not matter.
        const std::uint64_t revision = pool.revision;
        const std::uint64_t order_revision = pool.order_revision;
        c.change(pool);
        EXPECT_EQ(pool.revision - revision, c.changes);
        EXPECT_EQ(pool.order_revision - order_revision, c.moves);
    }
}

TEST(ChangeCounters, RefusalNamesTheOperation) {
    // The check is static and compares two revisions: 4 against 5 throws an error naming the
    // operation, while 5 against 5 passes.
    EXPECT_EQ(error_text([] { Confpool::require_unchanged(4, 5, "rmsd_filter"); }),
              "The ensemble changed during the call to rmsd_filter");
    EXPECT_EQ(error_text([] { Confpool::require_unchanged(5, 5, "rmsd_filter"); }), "no error");
}

TEST(Copies, CopyIsIndependentButSharesTheGraph) {
    Confpool source = make_ensemble(2);
    source.keys["E"] = {1, 2};
    source.molgraph = py::dict();
    // Coordinates, descriptions and keys are separate in the copy. molgraph and utils_module must
    // be the same Python objects as the source's.
    Confpool copy(source);
    copy.coords[0].row(0)[0] = 99;
    copy.descriptions[0] = "changed";
    copy.keys["E"][0] = -1;
    EXPECT_EQ(source.coords[0].row(0)[0], 0.0);
    EXPECT_EQ(source.descriptions[0], "structure 0");
    EXPECT_EQ(source.keys["E"][0], 1.0);
    EXPECT_TRUE(copy.molgraph.is(source.molgraph));
    EXPECT_TRUE(copy.utils_module.is(source.utils_module));
    expect_proxies_numbered(copy);
}

TEST(Copies, MoveLeavesTheSourceEmpty) {
    Confpool source = make_ensemble(2);
    source.keys["E"] = {1, 2};
    // After the move, the source's coordinates, keys and proxies are empty. The moved-to pool
    // holds both structures and natoms.
    Confpool moved(std::move(source));
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(moved.keys["E"], (std::vector<double>{1, 2}));
    EXPECT_TRUE(source.coords.empty());
    EXPECT_TRUE(source.keys.empty());
    EXPECT_TRUE(source.proxies.empty());
    EXPECT_EQ(moved.natoms, 1u);
    expect_proxies_numbered(moved);
}

// A new ensemble imports the support modules by name. This needs the test main's setup, which
// makes molvex.pyutils importable.
TEST(Construction, NewEnsembleImportsTheSupportModules) {
    Confpool pool;
    EXPECT_TRUE(pool.molgraph.is_none());
    EXPECT_EQ(py::str(pool.utils_module.attr("__name__")).cast<std::string>(),
              "molvex.pyutils.utils");
    EXPECT_EQ(py::str(pool.moltopology_module.attr("__name__")).cast<std::string>(),
              "molvex.pyutils.moltopology");
    EXPECT_EQ(pool.__repr__(), "Confpool with 0 structures and 0 atoms");
}

TEST(CoordinateText, MatchesPythonsListRepr) {
    // Two rows of three values, filled through data() in order. The expected text pairs values 0-2
    // with the first row and 3-5 with the second. The values cover zero, a negative number,
    // exponent forms and 0.1 and 2/3, which need shortest round-trip digits.
    Coordinates xyz(2);
    const double values[] = {0.0, -1.5, 1e-05, 1e16, 0.1, 2.0 / 3};
    std::copy(std::begin(values), std::end(values), xyz.data());
    const auto python_text =
        py::repr(py::cast(std::vector<std::vector<double>>{{values[0], values[1], values[2]},
                                                           {values[3], values[4], values[5]}}))
            .cast<std::string>();
    EXPECT_EQ(xyz.repr_text(), python_text);
}

}  // namespace
}  // namespace molvex
