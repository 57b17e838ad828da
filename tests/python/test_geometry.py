"""Bond lengths, valence and dihedral angles, and centring of single structures."""
import math

import numpy as np
import pytest

from conftest import pool_of


DIHEDRAL_A, DIHEDRAL_B, DIHEDRAL_C = [1, 0, 0], [0, 0, 0], [0, 0, 1]


@pytest.mark.parametrize("atoms, expected", [
    ([[0, 0, 0], [3, 4, 0]], 5.0),
    ([[1, 2, 3], [1, 2, 3]], 0.0),
    ([[-1.5, 0.25, 2], [0.5, 0.25, 2]], 2.0),
])
def test_bond_length(atoms, expected):
    p = pool_of(atoms)
    assert p[0].l(1, 2) == pytest.approx(expected)
    assert p[0].l(2, 1) == p[0].l(1, 2)
    assert p[0].l(1, 1) == 0.0


@pytest.mark.parametrize("c, expected", [
    ([0, 1, 0], 90.0),
    ([-1, 0, 0], 180.0),
    ([1, 0, 0], 0.0),
    ([1, 1, 0], 45.0),
])
def test_valence_angle(c, expected):
    p = pool_of([[1, 0, 0], [0, 0, 0], c])
    assert p[0].v(1, 2, 3) == pytest.approx(expected, abs=1e-12)


def test_straight_and_folded_chains_are_180_and_0_degrees_not_nan():
    # Rounding puts the cosine of many exactly collinear chains just past -1 or +1.
    rng = np.random.default_rng(7)
    straight, folded = [], []
    for _ in range(500):
        b, d = rng.normal(size=3), rng.normal(size=3)
        s, t = rng.uniform(0.5, 3.0, size=2)
        straight.append(pool_of([b + s * d, b, b - t * d])[0].v(1, 2, 3))
        folded.append(pool_of([b + s * d, b, b + t * d])[0].v(1, 2, 3))
    assert not np.isnan(straight).any() and not np.isnan(folded).any()
    assert np.allclose(straight, 180.0, atol=1e-5) and np.allclose(folded, 0.0, atol=1e-5)
    assert 180.0 in straight and 0.0 in folded


def test_coincident_atoms_give_nan_angles():
    p = pool_of([[1, 0, 0], [0, 0, 0], [0, 0, 0], [0, 1, 1]])
    assert math.isnan(p[0].v(1, 2, 3))
    assert math.isnan(p[0].v(3, 2, 1))
    assert math.isnan(p[0].z(1, 2, 3, 4))


@pytest.mark.parametrize("d, expected", [
    ([0, 1, 1], -90.0),
    ([0, -1, 1], 90.0),
    ([-1, 1, 1], -135.0),
    ([1, -1, 1], 45.0),
])
def test_dihedral_sign_convention(d, expected):
    p = pool_of([DIHEDRAL_A, DIHEDRAL_B, DIHEDRAL_C, d])
    assert p[0].z(1, 2, 3, 4) == pytest.approx(expected, abs=1e-9)


def test_planar_dihedrals_stay_just_inside_0_and_180():
    p = pool_of([DIHEDRAL_A, DIHEDRAL_B, DIHEDRAL_C, [1, 0, 1]],
                [DIHEDRAL_A, DIHEDRAL_B, DIHEDRAL_C, [-1, 0, 1]])
    cis, trans = p[0].z(1, 2, 3, 4), p[1].z(1, 2, 3, 4)
    assert cis == pytest.approx(0.000256, abs=1e-6) and cis > 0.0
    assert trans == pytest.approx(179.99974, abs=1e-5) and trans < 180.0


def test_dihedral_read_backwards_is_the_same(bundled):
    p = bundled("ibuprofen")
    for m in p[:20]:
        assert m.z(1, 2, 4, 5) == pytest.approx(m.z(5, 4, 2, 1), abs=1e-9)
        assert -180.0 < m.z(1, 2, 4, 5) < 180.0


def test_geometry_of_a_real_structure_agrees_with_numpy(bundled):
    p = bundled("tbutylphenoxy_dma")
    xyz = p[11].xyz
    a, b, c, d = xyz[0], xyz[1], xyz[4], xyz[5]
    assert p[11].l(1, 2) == pytest.approx(np.linalg.norm(a - b), abs=1e-12)
    u, w = a - b, c - b
    angle = math.degrees(math.acos(u @ w / np.linalg.norm(u) / np.linalg.norm(w)))
    assert p[11].v(1, 2, 5) == pytest.approx(angle, abs=1e-9)
    # IUPAC dihedral from the usual atan2 form; ours has the opposite sign.
    b1, b2, b3 = b - a, c - b, d - c
    n1, n2 = np.cross(b1, b2), np.cross(b2, b3)
    iupac = math.degrees(math.atan2(np.linalg.norm(b2) * (b1 @ n2), n1 @ n2))
    assert p[11].z(1, 2, 5, 6) == pytest.approx(-iupac, abs=1e-7)


@pytest.mark.parametrize("call", [
    lambda m: m.l(0, 1), lambda m: m.v(1, 2, 0), lambda m: m.z(1, 2, 3, -4),
])
def test_atom_index_below_one(call):
    p = pool_of([[0, 0, 0], [1, 0, 0], [1, 1, 0], [1, 1, 1]])
    with pytest.raises(RuntimeError, match=r"^Atom index must be greater than 0. Got -?\d$"):
        call(p[0])


def test_atom_index_checks_run_in_argument_order():
    p = pool_of([[0, 0, 0], [1, 0, 0], [1, 1, 0]])
    with pytest.raises(RuntimeError,
                       match=r"^Atom index must be less or equal to number of atoms=3. Got 4$"):
        p[0].l(1, 4)
    with pytest.raises(RuntimeError, match=r"^Atom index must be greater than 0. Got 0$"):
        p[0].v(0, 7, 1)
    with pytest.raises(RuntimeError,
                       match=r"^Atom index must be less or equal to number of atoms=3. Got 9$"):
        p[0].z(1, 9, 0, 2)


def test_geometry_of_a_deleted_structure_raises_index_error():
    p = pool_of([[0, 0, 0], [1, 0, 0]], [[0, 0, 0], [2, 0, 0]])
    stale = p[1]
    del p[1]
    for call in (lambda: stale.l(1, 2), stale.centered, stale.make_centered):
        with pytest.raises(IndexError):
            call()


def test_geometry_arguments_bind_by_keyword():
    p = pool_of([[0, 0, 0], [3, 4, 0]])
    assert p[0].l(indexA=1, indexB=2) == p[0].l(1, 2)
    with pytest.raises(TypeError):
        p[0].l(1)
    assert p[0].l.__doc__.splitlines()[0] == (
        "l(self: molvex_base.MolProxy, indexA: int, indexB: int) -> float")


@pytest.mark.parametrize("atoms, expected", [
    ([[4, 5, 6]], [[0, 0, 0]]),
    ([[0, 0, 0], [1, 0, 0]], [[-0.5, 0, 0], [0.5, 0, 0]]),
    ([[1, 2, 3], [3, 2, 1], [2, 8, 2]], [[-1, -2, 1], [1, -2, -1], [0, 4, 0]]),
])
def test_centring(atoms, expected):
    p = pool_of(atoms, np.asarray(atoms) + 10)
    assert np.allclose(p[0].centered(), expected)
    assert np.array_equal(p[0].xyz, np.asarray(atoms, dtype=float))
    copy = p.make_centered(inplace=False)
    assert np.array_equal(p[1].xyz, np.asarray(atoms, dtype=float) + 10)
    assert all(np.allclose(m.xyz, expected) for m in copy)
    assert p[1].make_centered() is None
    assert np.allclose(p[1].xyz, expected) and np.array_equal(p[0].xyz, atoms)
    assert p.make_centered() is None
    assert all(np.allclose(m.xyz, expected) for m in p)


def test_centring_uses_every_atom_whatever_the_graph(bundled):
    p = bundled("ibuprofen").clone_subset([0, 1])
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    p.make_centered()
    assert np.allclose(p[0].xyz.mean(axis=0), 0.0, atol=1e-12)
    assert np.allclose(p[1].xyz.mean(axis=0), 0.0, atol=1e-12)
