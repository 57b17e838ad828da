// The Kabsch kernel on small hand-made structures: ties, the early stop, the 300 A bound
// and the degenerate cases that the ensemble never hands it by itself.
#include "comparison/rmsd_calculator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>

namespace molvex {
namespace {

// Tests the RMSD kernel on structures built by hand. structure() fills a KabschMatrix row by row
// from atom triples, and scan_error() runs best_over_isomorphisms and turns a runtime_error into
// its message text. With these, the tests check column centring and re-aiming one calculator with
// set_up against freshly built ones. They also check which renumbering wins a tie, the early stop
// that ends a scan, the refusal of RMSD values of 300 or NaN, an empty atom list, what
// mirror_match decides, and the range check on the index map.
KabschMatrix structure(std::initializer_list<std::array<double, 3>> atoms) {
    KabschMatrix matrix(atoms.size());
    int row = 0;
    for (const auto& atom : atoms) {
        for (int c = 0; c < 3; ++c) matrix.row(row)[c] = atom[static_cast<std::size_t>(c)];
        ++row;
    }
    return matrix;
}

// Only runtime_error is caught, so any other exception type still reaches the test. The text lets
// tests compare the exact bound message, and "no error" marks a scan that finished.
std::string scan_error(RMSDCalculator& calculator, const KabschMatrix& a, const KabschMatrix& b) {
    try {
        calculator.best_over_isomorphisms(a, b);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// fmt writes NaN with its sign, and 0/0 is a negative NaN on x86.
bool is_nan_bound_error(const std::string& text) {
    return text == "Unreasonably high RMSD encountered: nan A" ||
           text == "Unreasonably high RMSD encountered: -nan A";
}

// A bent three-atom chain 0-1-2 whose ends are the same element: the swap of the ends is
// its only non-trivial automorphism.
const KabschMatrix bent = structure({{1.0, 0.2, 0.0}, {0.0, 0.0, 0.0}, {-0.3, 1.1, 0.4}});
// The same three atoms with the ends listed in reverse order, so swap_ends maps it exactly onto
// bent.
const KabschMatrix bent_swapped = structure({{-0.3, 1.1, 0.4}, {0.0, 0.0, 0.0}, {1.0, 0.2, 0.0}});
const std::vector<std::uint32_t> chain_map{0, 1, 2};
const Isomorphism identity{0, 1, 2};
const Isomorphism swap_ends{2, 1, 0};

TEST(CenterColumns, SubtractsEachColumnMean) {
    KabschMatrix matrix = structure({{1.0, 2.0, 3.0}, {3.0, 2.0, 1.0}, {2.0, 8.0, 2.0}});
    center_columns(matrix);
    // The column means are 2, 4 and 2, so row 0 becomes (1-2, 2-4, 3-2) = (-1, -2, 1).
    const double expected[3][3] = {{-1.0, -2.0, 1.0}, {1.0, -2.0, -1.0}, {0.0, 4.0, 0.0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(matrix.row(r)[c], expected[r][c]);
}

TEST(RMSDCalculator, SetUpAimsAReusedCalculatorLikeANewOne) {
    // One calculator re-aimed at lists of other sizes, mirror settings and early stops must
    // give what a calculator built for those lists gives.
    const KabschMatrix bent_moved = structure({{0.9, 0.3, 0.1}, {0.1, 0.0, 0.0}, {-0.2, 1.2, 0.3}});
    const KabschMatrix pair = structure({{-1.0, 0.0, 0.0}, {1.0, 0.5, 0.0}});
    const KabschMatrix pair_moved = structure({{-1.0, 0.2, 0.0}, {0.9, 0.4, 0.3}});
    const IsomorphismList chain_renumberings{identity, swap_ends};
    const IsomorphismList pair_renumberings{{0, 1}, {1, 0}};
    const std::vector<std::uint32_t> pair_map{0, 1};
    RMSDCalculator reused;
    for (const bool mirror : {false, true}) {
        // Aiming at the three-atom list and then at the two-atom list checks that nothing left
        // over from the larger setup changes the smaller one.
        reused.set_up(chain_renumberings, chain_map, mirror, 10.0);
        reused.set_up(pair_renumberings, pair_map, !mirror, 10.0);
        RMSDCalculator pair_calculator(pair_renumberings, pair_map, !mirror, 10.0);
        EXPECT_EQ(reused.best_over_isomorphisms(pair, pair_moved).rmsd,
                  pair_calculator.best_over_isomorphisms(pair, pair_moved).rmsd);
        // Called without a fourth argument, like the constructor below, so both calculators use
        // the same default.
        reused.set_up(chain_renumberings, chain_map, mirror);
        RMSDCalculator chain_calculator(chain_renumberings, chain_map, mirror);
        const RMSDResult expected =
            chain_calculator.best_over_isomorphisms(bent_swapped, bent_moved);
        const RMSDResult result = reused.best_over_isomorphisms(bent_swapped, bent_moved);
        EXPECT_EQ(result.rmsd, expected.rmsd) << "mirror_match " << mirror;
        EXPECT_EQ(result.best_isomorphism, expected.best_isomorphism);
        // Rotation and translation are compared with EXPECT_EQ rather than EXPECT_NEAR, so a
        // reused calculator must give bit-identical results.
        EXPECT_EQ(result.rotation, expected.rotation);
        EXPECT_EQ(result.translation, expected.translation);
    }
}

TEST(RMSDCalculator, FindsTheRenumberingThatSuperposes) {
    const IsomorphismList isomorphisms{identity, swap_ends};
    // Three atoms are planar, so with mirror matching the reflection through their plane
    // would fit as well as the identity; a proper rotation is unique.
    RMSDCalculator calculator(isomorphisms, chain_map, false);
    EXPECT_EQ(calculator.natoms, 3);
    // bent has no symmetry of its own, so pairing the ends the wrong way leaves a clear residual.
    EXPECT_GT(calculator.rmsd_under_isomorphism(bent_swapped, bent, identity), 0.1);
    EXPECT_NEAR(calculator.rmsd_under_isomorphism(bent_swapped, bent, swap_ends), 0.0, 1e-12);
    const RMSDResult result = calculator.best_over_isomorphisms(bent_swapped, bent);
    EXPECT_EQ(result.best_isomorphism, swap_ends);
    EXPECT_NEAR(result.rmsd, 0.0, 1e-12);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(result.rotation[static_cast<std::size_t>(3 * i + j)], i == j ? 1.0 : 0.0,
                        1e-12);
    // Rotation is read as nine row-major entries. Because bent_swapped renumbered by swap_ends is
    // bent itself, the best fit must be the identity rotation with zero shift.
    for (const double t : result.translation) EXPECT_NEAR(t, 0.0, 1e-12);
}

TEST(RMSDCalculator, EarlierRenumberingWinsATie) {
    // A chain symmetric under the swap of its ends: the identity and the swap tie exactly,
    // and a third renumbering, listed first, is worse than both.
    const KabschMatrix symmetric = structure({{-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}});
    const Isomorphism worse{1, 0, 2};
    const IsomorphismList swap_first{worse, swap_ends, identity};
    const IsomorphismList identity_first{worse, identity, swap_ends};
    RMSDCalculator calculator(swap_first, chain_map, true);
    // The tie must be exact, since the order test below means nothing if one value is even
    // slightly smaller.
    ASSERT_EQ(calculator.rmsd_under_isomorphism(symmetric, symmetric, swap_ends),
              calculator.rmsd_under_isomorphism(symmetric, symmetric, identity));
    ASSERT_GT(calculator.rmsd_under_isomorphism(symmetric, symmetric, worse), 0.1);
    // Of the two tied renumberings, the one listed first wins: swap_ends here, and identity once
    // set_up reorders the list.
    EXPECT_EQ(calculator.best_over_isomorphisms(symmetric, symmetric).best_isomorphism, swap_ends);
    calculator.set_up(identity_first, chain_map, true);
    EXPECT_EQ(calculator.best_over_isomorphisms(symmetric, symmetric).best_isomorphism, identity);

    // A symmetric pair of atoms: the swap superposes exactly as well as the identity.
    const KabschMatrix pair = structure({{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}});
    const std::vector<std::uint32_t> pair_map{0, 1};
    const IsomorphismList orders[] = {{{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}};
    for (const auto& order : orders) {
        calculator.set_up(order, pair_map, true);
        // Both orders of the same two renumberings are tried, so the winner is decided by list
        // position and not by which renumbering it is.
        const double first = calculator.rmsd_under_isomorphism(pair, pair, order[0]);
        const double second = calculator.rmsd_under_isomorphism(pair, pair, order[1]);
        ASSERT_EQ(first, second);
        EXPECT_EQ(calculator.best_over_isomorphisms(pair, pair).best_isomorphism, order[0]);
    }
}

TEST(RMSDCalculator, EarlyStopEndsTheScanOnceBelowTheBound) {
    // The second renumbering would raise the bound error, so reaching it shows the scan went on.
    const KabschMatrix far = structure({{1.0, 0.2, 0.0}, {0.0, 0.0, 0.0}, {-900.0, 1.1, 0.4}});
    const IsomorphismList good_then_bad{identity, swap_ends};
    RMSDCalculator calculator(good_then_bad, chain_map, true, 0.5);
    const KabschMatrix near_copy =
        structure({{1.0, 0.2, 0.0}, {0.0, 0.0, 0.0}, {-900.0, 1.1, 0.41}});
    // The identity result falls below the early stop of 0.5, so swap_ends is never tried. With
    // early_stop set to -1.0, no value can fall below it, so the scan goes on and throws.
    EXPECT_LT(calculator.minimum_over_isomorphisms(near_copy, far), 0.5);
    calculator.early_stop = -1.0;
    EXPECT_NE(scan_error(calculator, near_copy, far).find("Unreasonably high RMSD"),
              std::string::npos);
}

TEST(RMSDCalculator, ValuesOfThreeHundredOrNanAreRefused) {
    const std::vector<std::uint32_t> pair_map{0, 1};
    const IsomorphismList only_identity{{0, 1}};
    RMSDCalculator calculator(only_identity, pair_map, true);
    const KabschMatrix apart = structure({{0.0, 0.0, 0.0}, {600.0, 0.0, 0.0}});
    const KabschMatrix together = structure({{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});
    // Centred, apart is (-300, 0, 0) and (300, 0, 0), and together is all zeros. That gives
    // sqrt((300² + 300²) / 2) = 300 exactly, and the scan refuses even this boundary value.
    EXPECT_EQ(calculator.rmsd_under_isomorphism(apart, together, only_identity[0]), 300.0);
    EXPECT_EQ(scan_error(calculator, apart, together), "Unreasonably high RMSD encountered: 300 A");

    KabschMatrix broken = together;
    // A single NaN coordinate makes the whole RMSD NaN, and the scan refuses that too instead of
    // treating it as a small value.
    broken.row(1)[2] = std::nan("");
    EXPECT_TRUE(std::isnan(calculator.rmsd_under_isomorphism(broken, together, only_identity[0])));
    EXPECT_TRUE(is_nan_bound_error(scan_error(calculator, broken, together)));
}

TEST(RMSDCalculator, NoComparedAtomsIsNan) {
    const std::vector<std::uint32_t> no_atoms;
    // One empty renumbering over an empty map leaves no atoms to compare. The result is NaN and
    // the bound error follows, even though the structures passed in have three atoms.
    const IsomorphismList empty_renumbering{{}};
    RMSDCalculator calculator(empty_renumbering, no_atoms, true);
    EXPECT_EQ(calculator.natoms, 0);
    EXPECT_TRUE(is_nan_bound_error(scan_error(calculator, bent, bent)));
}

TEST(RMSDCalculator, MirrorMatchingDecidesWhetherAReflectionIsAllowed) {
    const KabschMatrix chiral =
        structure({{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {0.3, 0.4, 0.5}});
    KabschMatrix mirrored = chiral;
    // Negating x in every atom reflects the structure. Its four atoms are not coplanar, so no
    // proper rotation can map the mirrored copy back.
    for (int r = 0; r < 4; ++r) mirrored.row(r)[0] = -mirrored.row(r)[0];
    const std::vector<std::uint32_t> map{0, 1, 2, 3};
    const IsomorphismList only_identity{{0, 1, 2, 3}};
    for (const bool mirror : {true, false}) {
        RMSDCalculator calculator(only_identity, map, mirror);
        const RMSDResult result = calculator.best_over_isomorphisms(mirrored, chiral);
        const auto& r = result.rotation;
        // This is the determinant of the row-major 3×3 rotation: +1 for a proper rotation, -1 for
        // a reflection.
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        // With mirror_match the best fit is the reflection, with zero RMSD. Without it the fit is
        // held to a proper rotation and keeps a residual above 0.05.
        EXPECT_NEAR(det, mirror ? -1.0 : 1.0, 1e-12) << "mirror_match " << mirror;
        if (mirror)
            EXPECT_NEAR(result.rmsd, 0.0, 1e-12);
        else
            EXPECT_GT(result.rmsd, 0.05);
    }
}

TEST(RMSDCalculator, IndexMapIsReadWithARangeCheck) {
    const std::vector<std::uint32_t> short_map{0, 1};
    const IsomorphismList renumbering{identity};
    RMSDCalculator calculator(renumbering, short_map, true);
    // Making natoms and the two matrices larger than the two-entry map forces a read of a third
    // map entry, which must throw out_of_range.
    calculator.natoms = 3;  // more positions than the map holds
    calculator.matrix_a = KabschMatrix(3);
    calculator.matrix_b = KabschMatrix(3);
    EXPECT_THROW(calculator.rmsd_under_isomorphism(bent, bent, identity), std::out_of_range);
}

}  // namespace
}  // namespace molvex
