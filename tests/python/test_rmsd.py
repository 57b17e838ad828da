"""Symmetry-aware Kabsch RMSD of two structures, checked against numpy, networkx and RDKit."""
import gc

import numpy as np
import pytest

from kabsch_reference import (best_fit_is_a_reflection, brute_force_rmsd, graph_automorphisms,
                              kabsch_rmsd, rdkit_best_rms, rdkit_match_count, rdkit_molecule)
from conftest import DATA_DIR, pool_of, with_mirror_image
from molvex import Confpool

ENSEMBLES = ["ibuprofen", "tbutylphenoxy_dma"]
PAIRS = [(1, 0), (17, 5), (200, 100), (299, 3), (42, 42)]
NO_ISOMORPHISMS = ("No isomorphisms were generated yet. Run generate_connectivity and "
                   "generate_isomorphisms")


def load_symmetric(name, **options):
    p = Confpool()
    p.include_from_file(str(DATA_DIR / f"{name}.xyz"))
    p.generate_connectivity(0, **options)
    p.generate_isomorphisms()
    return p


@pytest.fixture(scope="module")
def symmetric():
    """Each bundled ensemble with its all-atom graph and automorphisms."""
    return {name: load_symmetric(name) for name in ENSEMBLES}


@pytest.fixture(scope="module")
def brute_force_cases():
    """Ensembles with automorphism sets small enough for networkx to enumerate quickly:
    ibuprofen with every atom (1728), the tert-butyl amide without its methyl hydrogens."""
    return {"ibuprofen": load_symmetric("ibuprofen"),
            "tbutylphenoxy_dma": load_symmetric("tbutylphenoxy_dma",
                                                ignore_elements=["HCarbon"])}


def random_rotation(seed):
    q, r = np.linalg.qr(np.random.default_rng(seed).normal(size=(3, 3)))
    q *= np.sign(np.diag(r))
    return q if np.linalg.det(q) > 0 else -q


def rebuilt_rmsd(p, i, j, rotation, translation, reorder):
    """The RMSD recomputed from the returned transformation, as the docstring shows."""
    i_xyz = p[i].xyz[reorder][p.simple_reorder]
    j_xyz = p[j].xyz[p.simple_reorder]
    diff = i_xyz @ rotation + translation - j_xyz
    return np.sqrt((diff ** 2).sum() / len(p.simple_reorder))


@pytest.mark.parametrize("name", ENSEMBLES)
@pytest.mark.parametrize("mirror_match", [True, False])
def test_minimum_matches_a_numpy_brute_force_over_networkx_automorphisms(
        brute_force_cases, name, mirror_match):
    p = brute_force_cases[name]
    nodes, automorphisms = graph_automorphisms(p.get_connectivity())
    assert p.get_num_isomorphisms() == len(automorphisms)
    assert p.simple_reorder == nodes
    for i, j in PAIRS:
        expected = brute_force_rmsd(p[i].xyz, p[j].xyz, nodes, automorphisms, mirror_match)
        assert p[i].rmsd(p[j], mirror_match)[0] == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("name", ENSEMBLES)
def test_never_above_rdkit_best_rms(symmetric, name):
    p = symmetric[name]
    molecule = rdkit_molecule(name, [m.xyz for m in p])
    # RDKit's matches also respect bond orders, so it can only know fewer renumberings.
    equal_sets = rdkit_match_count(molecule) == p.get_num_isomorphisms()
    for i, j in PAIRS[:3]:
        ours = p[i].rmsd(p[j], mirror_match=False)[0]
        reference = rdkit_best_rms(molecule, i, j)
        if equal_sets:
            assert ours == pytest.approx(reference, abs=1e-6)
        else:
            assert ours <= reference + 1e-6


@pytest.mark.parametrize("name", ENSEMBLES)
@pytest.mark.parametrize("mirror_match", [True, False])
def test_returned_transformation_reproduces_the_rmsd(symmetric, name, mirror_match):
    p = symmetric[name]
    for i, j in PAIRS:
        rmsd, rotation, translation, reorder = p[i].rmsd(p[j], mirror_match=mirror_match)
        assert rotation.shape == (3, 3) and translation.shape == (3,)
        assert rotation.flags.c_contiguous and rotation.dtype == np.float64
        assert np.allclose(rotation @ rotation.T, np.eye(3), atol=1e-12)
        if not mirror_match:
            assert np.linalg.det(rotation) == pytest.approx(1.0)
        assert sorted(reorder) == list(range(p.natoms))
        assert rebuilt_rmsd(p, i, j, rotation, translation, reorder) == pytest.approx(
            rmsd, abs=1e-10)


def test_a_rigidly_moved_copy_superposes_back(symmetric):
    p = symmetric["tbutylphenoxy_dma"].clone_subset([0, 7])
    p.generate_isomorphisms()
    rotation = random_rotation(3)
    shift = np.array([12.5, -4.0, 7.25])
    for k in range(2):
        p.include_from_xyz(p[k].xyz @ rotation + shift, "moved")
    rmsd, r, t, reorder = p[2].rmsd(p[0])
    assert rmsd == pytest.approx(0.0, abs=1e-10)
    assert reorder == list(range(p.natoms))
    assert np.allclose(p[2].xyz @ r + t, p[0].xyz, atol=1e-10)
    assert np.allclose(r, rotation.T, atol=1e-10)
    # The pair's RMSD does not depend on where either structure stands.
    assert p[3].rmsd(p[2])[0] == pytest.approx(p[1].rmsd(p[0])[0], abs=1e-10)
    assert p[1].rmsd(p[2])[0] == pytest.approx(p[1].rmsd(p[0])[0], abs=1e-10)


def test_identical_structures_give_identity(symmetric):
    p = symmetric["ibuprofen"]
    rmsd, rotation, translation, reorder = p[42].rmsd(p[42])
    assert rmsd == pytest.approx(0.0, abs=1e-10)
    assert np.allclose(rotation, np.eye(3), atol=1e-10)
    assert np.allclose(translation, 0.0, atol=1e-10)
    assert reorder == list(range(p.natoms))


@pytest.mark.parametrize("name", ["ibuprofen", "bromochloroethane"])
def test_a_mirror_image_matches_only_with_mirror_matching(name):
    p = with_mirror_image(name)
    rmsd, rotation, translation, reorder = p[1].rmsd(p[0], mirror_match=True)
    assert rmsd == pytest.approx(0.0, abs=1e-10)
    assert np.linalg.det(rotation) == pytest.approx(-1.0)
    assert rebuilt_rmsd(p, 1, 0, rotation, translation, reorder) == pytest.approx(0.0, abs=1e-10)
    # A stereocentre that no automorphism inverts: only a proper rotation is allowed.
    nodes, automorphisms = graph_automorphisms(p.get_connectivity())
    assert best_fit_is_a_reflection(p[1].xyz, p[0].xyz, nodes, automorphisms) == (
        name == "bromochloroethane")
    for i, j in [(1, 0), (0, 1)]:
        rmsd, rotation, translation, reorder = p[i].rmsd(p[j], mirror_match=False)
        assert np.linalg.det(rotation) == pytest.approx(1.0)
        assert rmsd > 0.1
        assert rmsd == pytest.approx(
            brute_force_rmsd(p[i].xyz, p[j].xyz, nodes, automorphisms, False), abs=1e-9)
        assert rebuilt_rmsd(p, i, j, rotation, translation, reorder) == pytest.approx(
            rmsd, abs=1e-10)


def test_trivial_automorphism_is_plain_kabsch_over_all_atoms(symmetric):
    p = symmetric["ibuprofen"].clone_subset([0, 1, 2])
    p.generate_isomorphisms(trivial=True)
    for mirror_match in (True, False):
        rmsd, _, _, reorder = p[2].rmsd(p[1], mirror_match)
        assert rmsd == pytest.approx(kabsch_rmsd(p[2].xyz, p[1].xyz, mirror_match), abs=1e-10)
        assert reorder == list(range(p.natoms))


def test_atoms_outside_simple_reorder_change_nothing(symmetric):
    p = symmetric["ibuprofen"].clone_subset([3, 9])
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    ignored = sorted(set(range(p.natoms)) - set(p.simple_reorder))
    assert ignored
    before = p[1].rmsd(p[0])
    xyz = p[1].xyz
    xyz[ignored] += 50.0
    p[1].xyz = xyz
    after = p[1].rmsd(p[0])
    assert after[0] == before[0]
    assert np.array_equal(after[1], before[1]) and np.array_equal(after[2], before[2])
    assert after[3] == before[3]
    assert all(after[3][k] == k for k in ignored)


def test_three_hundred_angstrom_is_unreasonable_and_just_below_is_not():
    # Two atoms 2d apart against two coincident atoms: the best RMSD is exactly d.
    p = pool_of([[0, 0, 0], [600, 0, 0]], [[0, 0, 0], [599.98, 0, 0]], [[1, 1, 1], [1, 1, 1]])
    p.generate_isomorphisms(trivial=True)
    with pytest.raises(RuntimeError, match=r"^Unreasonably high RMSD encountered: 300 A$"):
        p[0].rmsd(p[2])
    assert p[1].rmsd(p[2])[0] == pytest.approx(299.99)


def test_nan_coordinates_are_unreasonable():
    p = pool_of([[0, 0, 0], [1, 0, 0]], [[0, 0, 0], [np.nan, 0, 0]])
    p.generate_isomorphisms(trivial=True)
    with pytest.raises(RuntimeError, match=r"^Unreasonably high RMSD encountered: -?nan A$"):
        p[1].rmsd(p[0])


def test_one_bad_renumbering_fails_the_scan_even_when_another_is_good(symmetric):
    # Atom 0 of ibuprofen is a methyl carbon that some automorphism moves; putting it far
    # away makes every renumbering that moves it unreasonable.
    p = symmetric["ibuprofen"].clone_subset([0])
    p.generate_isomorphisms()
    far = p[0].xyz
    far[0] = [1e4, 0, 0]
    p.include_from_xyz(far, "far")
    with pytest.raises(RuntimeError, match="^Unreasonably high RMSD encountered: "):
        p[1].rmsd(p[0])


def test_errors_name_the_problem(symmetric):
    p = symmetric["ibuprofen"].clone_subset([0, 1])
    p.drop_isomorphisms()
    with pytest.raises(RuntimeError, match=f"^{NO_ISOMORPHISMS}$"):
        p[0].rmsd(p[1])
    p.generate_isomorphisms()
    copy = p.__copy__()
    with pytest.raises(RuntimeError,
                       match="^Structures appear to be from different Confpool objects$"):
        p[0].rmsd(copy[1])
    stale = p[1]
    del p[1]
    with pytest.raises(IndexError):
        p[0].rmsd(stale)
    with pytest.raises(IndexError):
        stale.rmsd(p[0])
    with pytest.raises(RuntimeError):
        p[0].rmsd(None)


def test_proxies_from_any_time_of_one_ensemble_compare(symmetric):
    p = symmetric["ibuprofen"].clone_subset([0, 1])
    p.generate_isomorphisms()
    early = p[0]
    late = list(p)[1]
    assert early.rmsd(late)[0] == p[0].rmsd(p[1])[0]


def test_arguments_bind_by_position_and_keyword(symmetric):
    p = symmetric["ibuprofen"]
    assert p[0].rmsd(p[1], False)[0] == p[0].rmsd(other=p[1], mirror_match=False)[0]
    with pytest.raises(TypeError):
        p[0].rmsd()
    doc = p[0].rmsd.__doc__.splitlines()[0]
    assert doc == ("rmsd(self: molvex_base.MolProxy, other: molvex_base.MolProxy, "
                   "mirror_match: bool = True) -> Tuple[float, numpy.ndarray[numpy.float64], "
                   "numpy.ndarray[numpy.float64], list]")


def test_returned_arrays_own_their_memory(symmetric):
    p = symmetric["ibuprofen"]
    _, rotation, translation, _ = p[0].rmsd(p[1])
    expected_rotation, expected_translation = rotation.copy(), translation.copy()
    # Each array holds its own buffer through a capsule, not a view of another array.
    assert type(rotation.base).__name__ == "PyCapsule"
    assert type(translation.base).__name__ == "PyCapsule"
    assert not np.shares_memory(rotation, translation)
    view = rotation[1:]
    del rotation
    gc.collect()
    # Later results would reuse a buffer that was freed with the first array.
    for k in range(2, 40):
        p[k].rmsd(p[k + 1])
    assert np.array_equal(view, expected_rotation[1:])
    assert translation.flags.writeable
    translation[:] = 7.0
    assert np.array_equal(p[0].rmsd(p[1])[2], expected_translation)
