"""Superposition of one structure onto another and of an ensemble onto a reference."""
import numpy as np
import pytest

from conftest import pool_of, with_mirror_image
from kabsch_reference import brute_force_rmsd, graph_automorphisms

NO_ISOMORPHISMS = ("No isomorphisms were generated yet. Run generate_connectivity and "
                   "generate_isomorphisms")


@pytest.fixture(scope="module")
def amide():
    """Ten conformers of the tert-butyl amide, all atoms in the graph."""
    from molvex import Confpool
    from conftest import DATA_DIR

    p = Confpool()
    p.include_from_file(str(DATA_DIR / "tbutylphenoxy_dma.xyz"))
    p = p.clone_subset(list(range(0, 300, 30)))
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    return p


def rmsd_over(p, moved, target_index):
    """RMSD of moved coordinates against a stored structure, over the compared atoms."""
    rows = p.simple_reorder
    diff = moved[rows] - p[target_index].xyz[rows]
    return np.sqrt((diff ** 2).sum() / len(rows))


def test_a_single_atom_lands_on_the_other():
    p = pool_of([[0, 0, 0]], [[1, 2, 3]])
    p.generate_isomorphisms(trivial=True)
    assert np.allclose(p[0].aligned_with(p[1]), [[1, 2, 3]])
    assert np.array_equal(p[0].xyz, [[0, 0, 0]])
    assert p[0].align_with(p[1]) is None
    assert np.allclose(p[0].xyz, [[1, 2, 3]])


@pytest.mark.parametrize("mirror_match", [True, False])
def test_aligned_coordinates_give_the_pair_rmsd(amide, mirror_match):
    for i, j in [(1, 0), (4, 7), (9, 2)]:
        moved = amide[i].aligned_with(amide[j], mirror_match=mirror_match)
        rmsd = amide[i].rmsd(amide[j], mirror_match)[0]
        assert rmsd_over(amide, moved, j) == pytest.approx(rmsd, abs=1e-10)


@pytest.mark.parametrize("name", ["ibuprofen", "bromochloroethane"])
def test_a_mirror_image_is_aligned_by_the_best_proper_rotation(name):
    p = with_mirror_image(name)
    nodes, automorphisms = graph_automorphisms(p.get_connectivity())
    best_proper = brute_force_rmsd(p[1].xyz, p[0].xyz, nodes, automorphisms, False)
    assert best_proper > 0.1
    moved = p[1].aligned_with(p[0], mirror_match=False)
    assert rmsd_over(p, moved, 0) == pytest.approx(best_proper, abs=1e-9)
    # A proper motion keeps the handedness: the signed volume of any four atoms.
    def volume(xyz):
        return np.linalg.det(xyz[1:4] - xyz[0])
    kept = p[1].aligned_with(p[0], mirror_match=False, allow_reorder=False)
    assert volume(kept) == pytest.approx(volume(p[1].xyz), abs=1e-9)
    assert rmsd_over(p, p[1].aligned_with(p[0], mirror_match=True), 0) == pytest.approx(
        0.0, abs=1e-9)
    aligned = p.align_all_with(p[0], mirror_match=False, inplace=False)
    assert np.array_equal(aligned[1].xyz, moved)


def test_without_reordering_the_atom_order_stays(amide):
    i, j = 3, 6
    rmsd, rotation, translation, reorder = amide[i].rmsd(amide[j])
    kept = amide[i].aligned_with(amide[j], allow_reorder=False)
    assert np.allclose(kept, amide[i].xyz @ rotation + translation, atol=1e-12)
    reordered = amide[i].aligned_with(amide[j])
    assert np.allclose(reordered, kept[reorder], atol=1e-12)
    # Rigid: every interatomic distance is kept, also of the atoms left out of the graph.
    original = amide[i].xyz
    assert np.allclose(np.linalg.norm(kept - kept[0], axis=1),
                       np.linalg.norm(original - original[0], axis=1), atol=1e-10)


def test_align_with_stores_what_aligned_with_returns(amide):
    p = amide.clone_subset([2, 5])
    p.generate_isomorphisms()
    expected = p[0].aligned_with(p[1], mirror_match=False)
    p[0].align_with(p[1], mirror_match=False)
    assert np.array_equal(p[0].xyz, expected)


def test_align_all_with_keeps_the_reference_and_every_pair_rmsd(amide):
    p = amide.__copy__()
    before = [p[i].rmsd(p[4])[0] for i in range(len(p))]
    reference = p[4].xyz
    assert p.align_all_with(p[4]) is None
    assert np.array_equal(p[4].xyz, reference)
    after = [p[i].rmsd(p[4])[0] for i in range(len(p))]
    assert np.allclose(before, after, atol=1e-10)
    for i in range(len(p)):
        assert rmsd_over(p, p[i].xyz, 4) == pytest.approx(before[i], abs=1e-10)


def test_align_all_with_as_a_copy_leaves_the_ensemble(amide):
    p = amide.__copy__()
    original = [m.xyz for m in p]
    aligned = p.align_all_with(p[0], mirror_match=False, allow_reorder=False, inplace=False)
    assert all(np.array_equal(m.xyz, xyz) for m, xyz in zip(p, original))
    assert type(aligned) is type(p) and len(aligned) == len(p)
    p.align_all_with(p[0], mirror_match=False, allow_reorder=False)
    assert all(np.array_equal(a.xyz, b.xyz) for a, b in zip(aligned, p))


def test_align_all_with_takes_only_the_index_of_a_foreign_reference(amide):
    p = amide.__copy__()
    other = pool_of(*([[[0, 0, 0]]] * 3))
    expected = p.align_all_with(p[2], inplace=False)
    p.align_all_with(other[2])
    assert all(np.array_equal(a.xyz, b.xyz) for a, b in zip(expected, p))
    beyond = pool_of(*([[[0, 0, 0]]] * (len(p) + 1)))
    for inplace in (True, False):
        with pytest.raises(IndexError):
            p.align_all_with(beyond[len(p)], inplace=inplace)


def test_a_failing_align_all_with_leaves_earlier_structures_aligned():
    p = pool_of([[0, 0, 0], [1, 0, 0]], [[5, 5, 5], [6, 0, 0]],
                [[0, 0, 0], [700, 0, 0]], [[9, 9, 9], [9, 9, 10]])
    p.generate_isomorphisms(trivial=True)
    original = [m.xyz for m in p]
    expected_first = p[1].aligned_with(p[0])
    with pytest.raises(RuntimeError, match="^Unreasonably high RMSD encountered: "):
        p.align_all_with(p[0])
    assert np.array_equal(p[0].xyz, original[0])
    assert np.array_equal(p[1].xyz, expected_first)
    assert np.array_equal(p[2].xyz, original[2]) and np.array_equal(p[3].xyz, original[3])


def test_errors_before_anything_changes(amide):
    p = pool_of([[0, 0, 0]], [[1, 2, 3]])
    for call in (lambda: p[0].aligned_with(p[1]), lambda: p[0].align_with(p[1]),
                 lambda: p.align_all_with(p[1]), lambda: p.align_all_with(p[1], inplace=False)):
        with pytest.raises(RuntimeError, match=f"^{NO_ISOMORPHISMS}$"):
            call()
    assert np.array_equal(p[0].xyz, [[0, 0, 0]])
    p.generate_isomorphisms(trivial=True)
    copy = p.__copy__()
    for call in (lambda: p[0].aligned_with(copy[1]), lambda: p[0].align_with(copy[1])):
        with pytest.raises(RuntimeError,
                           match="^Structures appear to be from different Confpool objects$"):
            call()
    stale = p[1]
    del p[1]
    with pytest.raises(IndexError):
        p[0].align_with(stale)
    with pytest.raises(RuntimeError, match="Unable to cast None"):
        p[0].aligned_with(None)
    assert np.array_equal(p[0].xyz, [[0, 0, 0]])


def test_signatures_and_defaults(amide):
    first = amide[0].aligned_with(amide[1], allow_reorder=False)
    assert np.array_equal(first, amide[0].aligned_with(amide[1], True, False))
    assert amide[0].align_with.__doc__.splitlines()[0] == (
        "align_with(self: molvex_base.MolProxy, other: molvex_base.MolProxy, "
        "mirror_match: bool = True, allow_reorder: bool = True) -> None")
    # MolProxy is registered after Confpool, so this line names its native type.
    assert type(amide).align_all_with.__doc__.splitlines()[0] == (
        "align_all_with(self: molvex_base.Confpool, ref: molvex::MolProxy, "
        "mirror_match: bool = True, allow_reorder: bool = True, inplace: bool = True) -> object")
    assert type(amide).make_centered.__doc__.splitlines()[0] == (
        "make_centered(self: molvex_base.Confpool, inplace: bool = True) -> object")
