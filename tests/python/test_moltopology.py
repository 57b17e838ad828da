"""Molecular graphs from distances: the bundled ensembles' bonds, the options, every bad input."""
import functools
import json
import pathlib
import re
from types import SimpleNamespace

import networkx as nx
import numpy as np
import pytest

from molvex import Confpool
from molvex.pyutils.covalent_radii import COVALENT_RADII, ELEMENT_SYMBOLS
from molvex.pyutils.moltopology import DEFAULT_MULT, generate_connectivity

DATA_DIR = pathlib.Path(__file__).resolve().parents[1] / "data"
ENSEMBLES = ["ibuprofen", "tbutylphenoxy_dma"]
HAS_REAL_POOL = hasattr(Confpool, "atom_symbols") and hasattr(Confpool, "__getitem__")

# Single-bond radii in Angstrom, read off Cordero et al., Dalton Trans. 2008, 2832.
CORDERO = {"H": 0.31, "C": 0.76, "N": 0.71, "O": 0.66, "S": 1.05, "Cl": 1.02, "Fe": 1.32,
           "I": 1.39, "Cs": 2.44, "U": 1.96, "Cm": 1.69}


class FakePool:
    """What generate_connectivity reads of an ensemble, and nothing more."""

    def __init__(self, symbols, structures):
        self.atom_symbols = list(symbols)
        self._structures = [SimpleNamespace(xyz=np.asarray(x, dtype=float)) for x in structures]

    def __len__(self):
        return len(self._structures)

    def __getitem__(self, index):
        return self._structures[index]


def read_xyz(path):
    """Atom symbols and a (structures, atoms, 3) coordinate array of a multi-block XYZ file."""
    lines = path.read_text().splitlines()
    symbols, structures, start = None, [], 0
    while start < len(lines) and lines[start].strip():
        natoms = int(lines[start])
        atoms = [line.split() for line in lines[start + 2:start + 2 + natoms]]
        symbols = [a[0] for a in atoms]
        structures.append([[float(v) for v in a[1:4]] for a in atoms])
        start += natoms + 2
    return symbols, np.array(structures)


def edge_set(graph):
    return {tuple(sorted(edge)) for edge in graph.edges}


@functools.lru_cache(maxsize=None)
def load_ensemble(name):
    """A bundled ensemble: symbols, coordinates, RDKit's bonds and a fake pool over it."""
    symbols, xyz = read_xyz(DATA_DIR / f"{name}.xyz")
    reference = json.loads((DATA_DIR / f"{name}_bonds.json").read_text())
    assert reference["symbols"] == symbols
    bonds = {tuple(sorted(b["atoms"])) for b in reference["bonds"]}
    return SimpleNamespace(name=name, symbols=symbols, xyz=xyz, bonds=bonds,
                           pool=FakePool(symbols, xyz))


@pytest.fixture(params=ENSEMBLES)
def ensemble(request):
    return load_ensemble(request.param)


@pytest.fixture
def ibuprofen():
    return load_ensemble("ibuprofen")


def real_pool(name):
    if not HAS_REAL_POOL:
        pytest.skip("the built Confpool has no atom_symbols or item access yet")
    pool = Confpool()
    pool.include_from_file(str(DATA_DIR / f"{name}.xyz"))
    return pool


def two_atoms(first, second, distance):
    """Two atoms `distance` apart along a skew direction, away from the origin."""
    direction = np.array([1.0, -2.0, 2.0]) / 3.0
    origin = np.array([0.3, -1.7, 2.9])
    return FakePool([first, second], [[origin, origin + distance * direction]])


@pytest.mark.parametrize("pool_kind", ["fake", "real"])
@pytest.mark.parametrize("options", [{}, {"mult": 1.1}, {"mult": 1.5}], ids=repr)
def test_every_conformer_gets_exactly_the_rdkit_bonds(ensemble, pool_kind, options):
    # The default and a margin on either side of it all reproduce the reference bonds.
    pool = ensemble.pool if pool_kind == "fake" else real_pool(ensemble.name)
    assert len(pool) == 300
    for index in range(len(pool)):
        graph = generate_connectivity(pool, index, options)
        assert edge_set(graph) == ensemble.bonds, f"structure {index}"
    assert type(graph) is nx.Graph
    assert list(graph.nodes) == list(range(len(ensemble.symbols)))
    assert all(type(node) is int for node in graph.nodes)
    assert [graph.nodes[i]["symbol"] for i in graph] == ensemble.symbols


@pytest.mark.parametrize("mult", [DEFAULT_MULT, 1.0, 1.6])
@pytest.mark.parametrize("first,second", [("H", "H"), ("C", "H"), ("C", "O"), ("S", "Cl"),
                                          ("Fe", "N"), ("I", "Cs"), ("U", "Cm")])
@pytest.mark.parametrize("scale,bonded", [(0.999, True), (1.001, False)])
def test_two_atoms_bond_below_their_radius_sum_times_mult(first, second, mult, scale, bonded):
    distance = scale * (CORDERO[first] + CORDERO[second]) * mult
    options = {} if mult == DEFAULT_MULT else {"mult": mult}
    graph = generate_connectivity(two_atoms(first, second, distance), 0, options)
    assert sorted(graph.nodes(data="symbol")) == [(0, first), (1, second)]
    assert edge_set(graph) == ({(0, 1)} if bonded else set())


def slab_pairs(xyz, reach, block=256):
    """The bonds of the all-pairs distance pass, slab by slab: what the cell search must find."""
    pairs = []
    for start in range(0, len(xyz), block):
        stop = min(start + block, len(xyz))
        with np.errstate(invalid="ignore"):  # inf - inf: such atoms bond to nothing
            delta = xyz[start:stop, None, :] - xyz[None, start:, :]
            cutoff = reach[start:stop, None] + reach[None, start:]
            rows, cols = np.nonzero(np.einsum("ijk,ijk->ij", delta, delta) < cutoff * cutoff)
        upper = rows < cols
        pairs.extend(zip((rows[upper] + start).tolist(), (cols[upper] + start).tolist()))
    return pairs


def cloud(rng, kind, natoms):
    """Coordinates that stress the cell search in one way each."""
    if kind == "uniform":
        return rng.uniform(0.0, 17.0, size=(natoms, 3))
    if kind == "far from the origin":
        return rng.uniform(0.0, 17.0, size=(natoms, 3)) + np.array([1e6, -3e7, 5e5])
    if kind == "on cell borders":
        # Spaced at the largest bond length, so bonded pairs straddle the cell walls.
        return rng.integers(0, 9, size=(natoms, 3)) * (2 * 1.02 * 1.3) + rng.choice(
            [0.0, 1e-12, -1e-12], size=(natoms, 3))
    if kind == "two far clusters":
        xyz = rng.uniform(0.0, 6.0, size=(natoms, 3))
        xyz[natoms // 2:] += 1e9
        return xyz
    if kind == "not finite":
        xyz = rng.uniform(0.0, 8.0, size=(natoms, 3))
        xyz[rng.choice(natoms, size=natoms // 5, replace=False), rng.integers(0, 3)] = rng.choice(
            [np.nan, np.inf, -np.inf])
        return xyz
    # Pairs exactly at the bond threshold and within an ulp of it, and atoms on one spot.
    xyz = np.zeros((natoms, 3))
    xyz[1::2, 0] = (0.76 + 0.76) * 1.3 * (1 + rng.choice([-1e-16, 0.0, 1e-16], size=natoms // 2))
    xyz[:, 1] = np.arange(natoms) // 2 * 50.0
    xyz[-4:] = xyz[-8:-4]
    return xyz


@pytest.mark.parametrize("kind", ["uniform", "far from the origin", "on cell borders",
                                  "two far clusters", "not finite", "at the threshold"])
def test_the_cell_search_finds_exactly_the_all_pairs_bonds(kind):
    rng = np.random.default_rng(11)
    natoms = 600
    symbols = ["C"] * natoms if kind == "at the threshold" else list(
        rng.choice(["H", "C", "N", "O", "Cl"], size=natoms))
    xyz = cloud(rng, kind, natoms)
    reach = np.array([COVALENT_RADII[s] for s in symbols]) * 1.3
    expected = slab_pairs(xyz, reach)
    assert len(expected) > 100
    graph = generate_connectivity(FakePool(symbols, [xyz]), 0, {"mult": 1.3})
    assert edge_set(graph) == set(expected)
    # In the same order too: the graph lists its edges as when they came from the all-pairs pass.
    reference = nx.Graph()
    reference.add_nodes_from(range(natoms))
    reference.add_edges_from(expected)
    assert list(graph.edges) == list(reference.edges)


def test_huge_mult_bonds_every_pair():
    xyz = np.random.default_rng(3).uniform(-50.0, 50.0, size=(40, 3))
    graph = generate_connectivity(FakePool(["C"] * 40, [xyz]), 0, {"mult": 1e6})
    assert graph.number_of_edges() == 40 * 39 // 2


@pytest.mark.parametrize("natoms", [0, 1, 2])
def test_tiny_structures(natoms):
    xyz = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]])[:natoms]
    graph = generate_connectivity(FakePool(["C"] * natoms, [xyz]), 0, {})
    assert edge_set(graph) == ({(0, 1)} if natoms == 2 else set())


SPELLINGS = ["CL", "cl", "Cl", "17", "c", "6", "h", "1", "H", "N", "n", "7", "fe", "26"]
CANONICAL = ["Cl", "Cl", "Cl", "Cl", "C", "C", "H", "H", "H", "N", "N", "N", "Fe", "Fe"]


def test_symbols_in_any_case_or_as_atomic_numbers_name_their_element():
    rng = np.random.default_rng(5)
    xyz = rng.uniform(0.0, 4.0, size=(len(SPELLINGS), 3))
    read = generate_connectivity(FakePool(SPELLINGS, [xyz]), 0, {})
    canonical = generate_connectivity(FakePool(CANONICAL, [xyz]), 0, {})
    assert read.number_of_edges() > 5
    assert list(read.edges) == list(canonical.edges)
    # The graph keeps the symbols as they were read.
    assert [read.nodes[a]["symbol"] for a in read] == SPELLINGS
    for ignored in (["cl"], ["Cl"], ["17"], ["h", "FE"], ["HCarbon"]):
        assert (list(generate_connectivity(FakePool(SPELLINGS, [xyz]), 0,
                                           {"ignore_elements": ignored}).nodes)
                == list(generate_connectivity(FakePool(CANONICAL, [xyz]), 0,
                                              {"ignore_elements": ignored}).nodes)), ignored


def test_hcarbon_knows_hydrogen_and_carbon_in_any_spelling():
    line = [[k * 1.1, 0.0, 0.0] for k in range(3)]
    for symbols in (["c", "h", "C"], ["6", "1", "6"], ["C", "H", "c"]):
        graph = generate_connectivity(FakePool(symbols, [line]), 0, {"ignore_elements": ["HCarbon"]})
        assert list(graph.nodes) == [0, 2], symbols


def test_the_ensemble_keeps_its_symbols_as_read():
    if not HAS_REAL_POOL:
        pytest.skip("the built Confpool has no atom_symbols or item access yet")
    pool = Confpool()
    pool.atom_symbols = ["o", "H", "1"]
    pool.include_from_xyz(np.array([[0.0, 0.0, 0.117], [0.0, 0.757, -0.467],
                                    [0.0, -0.757, -0.467]]), "water")
    pool.generate_connectivity(0)
    assert edge_set(pool.get_connectivity()) == {(0, 1), (0, 2)}
    assert pool.atom_symbols == ["o", "H", "1"]


def test_a_large_cloud_matches_a_brute_force_distance_check():
    # Over a thousand atoms, so the distance pass works through several slabs of rows.
    rng = np.random.default_rng(7)
    symbols = list(rng.choice(["H", "C", "N", "O", "Cl"], size=1100))
    xyz = rng.uniform(0.0, 17.0, size=(1100, 3))
    radii = np.array([CORDERO[s] for s in symbols])
    distance = np.linalg.norm(xyz[:, None, :] - xyz[None, :, :], axis=-1)
    i, j = np.nonzero(np.triu(distance < (radii[:, None] + radii[None, :]) * 1.3, k=1))
    expected = set(zip(i.tolist(), j.tolist()))
    assert len(expected) > 500
    graph = generate_connectivity(FakePool(symbols, [xyz]), 0, {"mult": 1.3})
    assert edge_set(graph) == expected
    assert graph.number_of_nodes() == 1100


def expected_after_ignoring(ensemble, ignored):
    """Atoms and bonds left when `ignored` is applied to the reference bonds."""
    reference = nx.Graph(list(ensemble.bonds))
    symbols = ensemble.symbols

    def dropped(atom):
        return symbols[atom] in ignored or (
            "HCarbon" in ignored and symbols[atom] == "H"
            and all(symbols[n] == "C" for n in reference[atom]))

    kept = [atom for atom in range(len(symbols)) if not dropped(atom)]
    return kept, {bond for bond in ensemble.bonds if not any(map(dropped, bond))}


# Node counts from the SMILES: ibuprofen C13 O2 H18 (one H on oxygen),
# tbutylphenoxy_dma C14 N1 O2 H21 (every H on carbon).
@pytest.mark.parametrize("name,ignored,natoms", [
    ("ibuprofen", [], 33),
    ("ibuprofen", ["H"], 15),
    ("ibuprofen", ["HCarbon"], 16),
    ("ibuprofen", ["O"], 31),
    ("ibuprofen", ["HCarbon", "O"], 14),
    ("ibuprofen", ["Og", "Bk"], 33),
    ("tbutylphenoxy_dma", ["HCarbon"], 17),
    ("tbutylphenoxy_dma", ["H", "HCarbon"], 17),
    ("tbutylphenoxy_dma", ["N", "HCarbon"], 16),
])
def test_ignored_elements_leave_the_graph(name, ignored, natoms):
    ensemble = load_ensemble(name)
    kept, bonds = expected_after_ignoring(ensemble, ignored)
    assert len(kept) == natoms
    for index in (0, 299):
        graph = generate_connectivity(ensemble.pool, index, {"ignore_elements": ignored})
        assert list(graph.nodes) == kept
        assert edge_set(graph) == bonds
        assert all(graph.nodes[atom]["symbol"] == ensemble.symbols[atom] for atom in kept)


@pytest.mark.parametrize("symbols,spacing,kept", [
    (["C", "H", "N"], 1.1, [0, 1, 2]),  # hydrogen bridging carbon and nitrogen
    (["C", "H", "C"], 1.1, [0, 2]),     # hydrogen between two carbons
    (["H", "H", "H"], 0.7, [0, 1, 2]),  # hydrogens bonded to hydrogens
])
def test_hcarbon_drops_only_hydrogens_whose_neighbours_are_all_carbon(symbols, spacing, kept):
    # Evenly spaced on a line: neighbours bonded, the two ends not.
    line = [[k * spacing, 0.0, 0.0] for k in range(3)]
    graph = generate_connectivity(FakePool(symbols, [line]), 0, {"ignore_elements": ["HCarbon"]})
    assert edge_set(generate_connectivity(FakePool(symbols, [line]), 0, {})) == {(0, 1), (1, 2)}
    assert list(graph.nodes) == kept


def test_hcarbon_judges_hydrogens_after_the_bond_edits(ibuprofen):
    reference = nx.Graph(list(ibuprofen.bonds))
    on_carbon = [a for a in range(33) if ibuprofen.symbols[a] == "H"
                 and [ibuprofen.symbols[n] for n in reference[a]] == ["C"]]
    acid_h = next(a for a in range(33) if ibuprofen.symbols[a] == "H" and a not in on_carbon)
    also_on_oxygen, left_alone = on_carbon[:2]
    graph = generate_connectivity(ibuprofen.pool, 0, {
        "ignore_elements": ["HCarbon"],
        "add_bonds": [(also_on_oxygen, 13)],
        "remove_bonds": [(left_alone, *reference[left_alone])]})
    heavy = [a for a in range(33) if ibuprofen.symbols[a] != "H"]
    assert list(graph.nodes) == sorted(heavy + [also_on_oxygen, left_alone, acid_h])
    assert set(graph[also_on_oxygen]) == {13, *reference[also_on_oxygen]}
    assert graph.degree(left_alone) == 0


@pytest.mark.parametrize("make", [tuple, list, np.array, lambda p: tuple(map(np.int64, p))],
                         ids=["tuple", "list", "ndarray", "numpy-ints"])
def test_bond_edits_apply_after_the_distance_pass(ibuprofen, make):
    ring_bond = (4, 5)
    assert ring_bond in ibuprofen.bonds and (0, 14) not in ibuprofen.bonds
    graph = generate_connectivity(ibuprofen.pool, 7, {
        "add_bonds": [make((14, 0)), make((22, 0))],
        "remove_bonds": [make(ring_bond), make((22, 0))]})
    assert edge_set(graph) == (ibuprofen.bonds | {(0, 14)}) - {ring_bond}
    assert list(graph.nodes) == list(range(33))


def test_adding_a_present_bond_or_removing_an_absent_one_changes_nothing(ibuprofen):
    present, absent = sorted(ibuprofen.bonds)[0], (0, 32)
    assert absent not in ibuprofen.bonds
    graph = generate_connectivity(ibuprofen.pool, 3, {"add_bonds": [present],
                                                      "remove_bonds": [absent]})
    assert edge_set(graph) == ibuprofen.bonds


@pytest.mark.parametrize("options,error,fragment", [
    ({"mlt": 1.2}, TypeError, "unknown option(s) 'mlt'"),
    ({"mult": 1.2, "ignore": ["H"]}, TypeError, "'ignore'"),
    ({"sdf_name": 5}, TypeError, "sdf_name must be a file name, not int"),
    ({"sdf_name": b"out.sdf"}, TypeError, "sdf_name must be a str file name, not bytes"),
    ({"sdf_name": "out.sdf\0.bak"}, ValueError, "embedded null byte"),
    ({"mult": "1.2"}, TypeError, "mult must be a number, not str"),
    ({"mult": True}, TypeError, "mult must be a number, not bool"),
    ({"mult": 0}, ValueError, "mult must be a positive finite number, got 0"),
    ({"mult": -1.2}, ValueError, "got -1.2"),
    ({"mult": float("nan")}, ValueError, "got nan"),
    ({"ignore_elements": "H"}, TypeError, "not the string 'H'"),
    ({"ignore_elements": 1}, TypeError, "not int"),
    ({"ignore_elements": ["H", "Xx"]}, ValueError,
     "Unknown element symbol 'Xx' in ignore_elements"),
    ({"ignore_elements": ["0"]}, ValueError, "Unknown element symbol '0' in ignore_elements"),
    ({"ignore_elements": ["119"]}, ValueError, "'119'"),
    ({"ignore_elements": ["hcarbon"]}, ValueError, "'hcarbon'"),
    ({"ignore_elements": [6]}, TypeError, "holds 6"),
    ({"add_bonds": [(0, 33)]}, IndexError,
     "add_bonds[0] = (0, 33): atom index 33 is out of range for 33 atoms"),
    ({"remove_bonds": [(0, 1), (-1, 2)]}, IndexError, "remove_bonds[1] = (-1, 2): atom index -1"),
    ({"add_bonds": [(4, 4)]}, ValueError, "add_bonds[0] = (4, 4) bonds atom 4 to itself"),
    ({"add_bonds": [(0, 1, 2)]}, TypeError,
     "add_bonds[0] = (0, 1, 2) is not a pair of two atom indices"),
    ({"add_bonds": [(0,)]}, TypeError, "add_bonds[0] = (0,) is not a pair"),
    ({"remove_bonds": [(0, 1.0)]}, TypeError, "remove_bonds[0] = (0, 1.0) is not a pair"),
    ({"add_bonds": [(True, 2)]}, TypeError, "add_bonds[0] = (True, 2) is not a pair"),
    ({"add_bonds": [0, 1]}, TypeError, "add_bonds[0] = 0 is not a pair"),
    ({"add_bonds": ["01"]}, TypeError, "add_bonds[0] = '01' is not a pair"),
    ({"add_bonds": "0 1"}, TypeError,
     "add_bonds must be a list of atom index pairs, not the string"),
    ({"remove_bonds": 5}, TypeError, "remove_bonds must be a list of atom index pairs, not int"),
], ids=repr)
def test_bad_options_raise_naming_the_culprit(ibuprofen, options, error, fragment):
    with pytest.raises(error, match=re.escape(fragment)):
        generate_connectivity(ibuprofen.pool, 0, options)


@pytest.mark.parametrize("index,error,fragment", [
    (300, IndexError, "Structure index 300 is out of range for an ensemble of 300 structures"),
    (-1, IndexError, "Structure index -1 is out of range"),
    ("0", TypeError, "Structure index must be an int, not str"),
    (0.0, TypeError, "Structure index must be an int, not float"),
])
def test_bad_structure_indices_raise(ibuprofen, index, error, fragment):
    with pytest.raises(error, match=re.escape(fragment)):
        generate_connectivity(ibuprofen.pool, index, {})


def test_an_empty_ensemble_has_no_structure_zero():
    with pytest.raises(IndexError, match="Structure index 0 is out of range for an ensemble of 0"):
        generate_connectivity(FakePool([], []), 0, {})


@pytest.mark.parametrize("symbol,fragment", [
    ("Xx", "Unknown element symbol 'Xx' of atom 1"),
    ("0", "Unknown element symbol '0' of atom 1"),
    ("119", "Unknown element symbol '119' of atom 1"),
    ("C1", "Unknown element symbol 'C1' of atom 1"),
    ("", "Unknown element symbol '' of atom 1"),
    ("bk", "No covalent radius is tabulated for element 'Bk' (atom 1)"),
    ("97", "No covalent radius is tabulated for element 'Bk' (atom 1)"),
    ("HCarbon", "Unknown element symbol 'HCarbon' of atom 1"),
    ("Bk", "No covalent radius is tabulated for element 'Bk' (atom 1)"),
    ("Og", "No covalent radius is tabulated for element 'Og' (atom 1)"),
])
def test_atoms_without_a_radius_raise(symbol, fragment):
    pool = FakePool(["C", symbol, "H"], [np.zeros((3, 3))])
    with pytest.raises(ValueError, match=re.escape(fragment)):
        generate_connectivity(pool, 0, {})


@pytest.mark.parametrize("number,symbol", [(1, "H"), (6, "C"), (26, "Fe"), (92, "U"),
                                           (96, "Cm"), (97, "Bk"), (113, "Nh"), (118, "Og")])
def test_element_symbols_follow_atomic_numbers(number, symbol):
    assert ELEMENT_SYMBOLS[number - 1] == symbol


def test_radii_cover_hydrogen_to_curium():
    assert len(set(ELEMENT_SYMBOLS)) == len(ELEMENT_SYMBOLS) == 118
    assert list(COVALENT_RADII) == list(ELEMENT_SYMBOLS[:96])
    assert all(0.2 < r < 2.7 for r in COVALENT_RADII.values())


@pytest.mark.parametrize("kwargs,error,fragment", [
    ({}, None, None),
    ({"ignore_elements": ["C"]}, RuntimeError, "The generated topology is disconnected: "),
    ({"mlt": 1.2}, TypeError, "unknown option(s) 'mlt'"),
], ids=repr)
def test_the_ensemble_stores_the_graph_built_here(ibuprofen, kwargs, error, fragment):
    pool = real_pool("ibuprofen")
    if not hasattr(pool, "generate_connectivity"):
        pytest.skip("the built Confpool has no generate_connectivity yet")
    if error is None:
        pool.generate_connectivity(0, **kwargs)
        assert edge_set(pool.get_connectivity()) == ibuprofen.bonds
    else:
        with pytest.raises(error, match=re.escape(fragment)):
            pool.generate_connectivity(0, **kwargs)
