"""Extracting and reordering atoms: coordinates, symbols, charges, graph and automorphisms
move together, and a refused call changes nothing."""
import re

import networkx as nx
import numpy as np
import pytest
from networkx.algorithms.isomorphism import GraphMatcher

from conftest import bundled_bond_graph
from molvex import Confpool


def pool_with_symbols(symbols, structures=2):
    """Structure s holds atom a at (a, s, 10 a + s), so every row tells where it came from."""
    p = Confpool()
    p.atom_symbols = list(symbols)
    n = len(symbols)
    for s in range(structures):
        xyz = np.array([[a, s, 10 * a + s] for a in range(n)], dtype=float)
        p.include_from_xyz(xyz, f"s{s}")
    return p


def state(p):
    """Everything an extraction may replace, compared by value (the graph by identity)."""
    try:
        graph = p.get_connectivity()
    except RuntimeError:
        graph = None
    try:
        automorphisms = p.get_isomorphisms_list(raw=True), p.simple_reorder
    except RuntimeError:
        automorphisms = None
    return (p.natoms, p.atom_symbols, [m.xyz.tolist() for m in p], p.descr, id(graph),
            automorphisms)


def exact(text):
    return "^" + re.escape(text) + "$"


def test_extraction_without_a_graph():
    p = pool_with_symbols("CHO")
    before = [m.xyz for m in p]
    assert p.extract_atoms([2, 0]) is None
    assert (p.atom_symbols, p.natoms, p.size, p.descr) == (["O", "C"], 2, 2, ["s0", "s1"])
    for old, m in zip(before, p):
        assert m.xyz.tolist() == old[[2, 0]].tolist()


@pytest.mark.parametrize("indices, message", [
    ([], "Provided list is empty"),
    ([0, 0], "Provided 2 atom indices but only 1 of them are unique"),
    ([1, 0, 1, 0], "Provided 4 atom indices but only 2 of them are unique"),
    ([5], "Indices must be within interval [0, 2]"),
    ([0, -1], "Indices must be within interval [0, 2]"),
    ([7, 7], "Provided 2 atom indices but only 1 of them are unique"),
])
def test_refused_index_lists_change_nothing(topology, indices, message):
    topology(nx.path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    before = state(p)
    for inplace in (True, False):
        with pytest.raises(RuntimeError, match=exact(message)):
            p.extract_atoms(indices, inplace)
    assert state(p) == before


def test_disconnected_selection_is_refused(topology):
    topology(nx.path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    before = state(p)
    with pytest.raises(RuntimeError, match=exact(
            "Can't allow to extract atoms since the topology will become disconnected: "
            "[[0], [2]]. Use p.drop_connectivity() to override.")):
        p.extract_atoms([0, 2])
    assert state(p) == before
    p.drop_connectivity()
    p.extract_atoms([0, 2])
    assert p.atom_symbols == ["C", "C"]


def test_selection_outside_the_graph_gives_no_component(topology):
    graph = nx.Graph([(0, 1)])  # the hydrogens 2 and 3 are left out
    topology(graph)
    p = pool_with_symbols("CCHH")
    p.generate_connectivity(0)
    with pytest.raises(RuntimeError, match=re.escape("disconnected: []. Use")):
        p.extract_atoms([2, 3])
    assert p.natoms == 4


def test_graph_is_restricted_and_renumbered_as_a_new_object(topology):
    topology(nx.path_graph(3))
    p = pool_with_symbols("CON")
    p.generate_connectivity(0)
    old = p.get_connectivity()
    p.extract_atoms([2, 1])
    new = p.get_connectivity()
    assert new is not old
    assert sorted(new.nodes) == [0, 1] and [sorted(e) for e in new.edges] == [[0, 1]]
    assert sorted(old.nodes) == [0, 1, 2] and len(old.edges) == 2
    assert p.atom_symbols == ["N", "O"]


def test_automorphisms_are_restricted_and_renumbered(topology):
    topology(nx.path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 2
    assert p.get_isomorphisms_list(raw=True) == [[0, 1, 2], [2, 1, 0]]
    # The flip moves kept atom 2 onto the dropped atom 0, so it is no symmetry any more.
    p.extract_atoms([1, 2])
    assert p.get_isomorphisms_list(raw=True) == [[0, 1]]
    assert p.simple_reorder == [0, 1]


def test_restrictions_that_agree_are_kept_once(topology):
    # A star: centre 0 with three equal arms; keeping the centre and one arm leaves only the
    # restrictions of the two automorphisms that fix that arm, which agree.
    topology(nx.star_graph(3))
    p = pool_with_symbols("NCCC")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 6
    p.extract_atoms([0, 1])
    assert p.get_isomorphisms_list(raw=True) == [[0, 1]]


def test_no_kept_graph_atom_leaves_one_empty_automorphism(topology):
    graph = nx.Graph([(0, 1)])
    topology(graph)
    p = pool_with_symbols("CCH")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.drop_connectivity()
    p.extract_atoms([2])
    assert p.get_isomorphisms_list(raw=True) == [[]]
    assert p.get_num_isomorphisms() == 1
    q = pool_with_symbols("CCH")
    q.extract_atoms([2])
    with pytest.raises(RuntimeError, match="haven't yet been generated"):
        q.get_num_isomorphisms()


def test_copy_leaves_the_original(topology):
    topology(nx.path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.set_charges([1, -2, 3])
    before = state(p)
    q = p.extract_atoms([1, 0], inplace=False)
    assert isinstance(q, Confpool) and q is not p
    assert state(p) == before
    assert (q.atom_symbols, q.natoms, q.size) == (["O", "C"], 2, 2)
    # Positions keep their order, so the node list is no longer sorted: old atom 0 is new 1.
    assert (q.simple_reorder, q.get_isomorphisms_list(raw=True)) == ([1, 0], [[1, 0]])
    assert q.get_isomorphisms_list() == [[0, 1]]
    assert [sorted(e) for e in q.get_connectivity().edges] == [[0, 1]]
    assert q[1].xyz.tolist() == [[1, 1, 11], [0, 1, 1]]


def test_charges_follow_the_atoms(topology, tmp_path):
    topology(nx.path_graph(3))
    p = pool_with_symbols("CON")
    p.generate_connectivity(0)
    p.set_charges([0, -1, 1])
    p.extract_atoms([2, 1])
    out = tmp_path / "c.sdf"
    p.save_sdf(str(out))
    assert "M  CHG  2   1   1   2  -1" in out.read_text().split("\n")


def test_charges_shorter_than_an_index_needs():
    p = Confpool()
    p.set_charges([0, 1])
    p.atom_symbols = ["C", "O", "N"]
    p.include_from_xyz(np.zeros((3, 3)), "d")
    before = state(p)
    with pytest.raises(IndexError):
        p.extract_atoms([2, 0])
    assert state(p) == before


@pytest.mark.parametrize("order, symbols", [
    ({0: 1, 1: 2, 2: 0}, ["N", "O", "C"]),
    ({0: 1, 1: 0}, ["N", "C", "O"]),
    ({}, ["C", "N", "O"]),
])
def test_reorder(topology, order, symbols):
    topology(nx.path_graph(3))
    p = pool_with_symbols("CNO")
    p.generate_connectivity(0)
    old_graph = p.get_connectivity()
    assert p.reorder_atoms(order) is None
    assert p.atom_symbols == symbols
    full = [order.get(k, k) for k in range(3)]
    assert p[1].xyz.tolist() == [[a, 1, 10 * a + 1] for a in full]
    graph = p.get_connectivity()
    assert graph is not old_graph  # even the empty order makes a relabelled copy
    new_index = {old: new for new, old in enumerate(full)}
    assert {frozenset(e) for e in graph.edges} == {
        frozenset(new_index[a] for a in e) for e in old_graph.edges}


@pytest.mark.parametrize("order, message", [
    ({0: 1}, "This is not a correct permutation: {0: 1}"),
    ({0: 7}, "This is not a correct permutation: {0: 7}"),
    ({1: 1, 2: 1}, "This is not a correct permutation: "),
    ({0: 3, 3: 0}, "Indices must be within interval [0,2]"),
    ({-1: 0, 0: -1}, "Indices must be within interval [0,2]"),
])
@pytest.mark.parametrize("inplace", [True, False])
def test_refused_orders_change_nothing(topology, order, message, inplace):
    topology(nx.path_graph(3))
    p = pool_with_symbols("CNO")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    before = state(p)
    with pytest.raises(RuntimeError, match="^" + re.escape(message)):
        p.reorder_atoms(order, inplace=inplace)
    assert state(p) == before


def test_reorder_of_an_ensemble_without_atoms():
    with pytest.raises(RuntimeError, match="^Provided list is empty$"):
        Confpool().reorder_atoms({})


def test_unsorted_node_list_is_refused_until_regenerated(topology):
    topology(nx.path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.reorder_atoms({0: 1, 1: 0})
    assert p.simple_reorder == [1, 0, 2]
    before = state(p)
    for call in (lambda: p.reorder_atoms({}), lambda: p.extract_atoms([0, 1, 2])):
        with pytest.raises(RuntimeError, match=exact(
                "simple_reorder of input Confpool is not sorted for some reason: [1, 0, 2]")):
            call()
    assert state(p) == before
    topology(nx.relabel_nodes(nx.path_graph(3), {0: 1, 1: 0}))
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.reorder_atoms({})


def automorphisms(graph):
    """networkx's automorphisms of a graph with element symbols, as dicts node -> image."""
    matcher = GraphMatcher(graph, graph, node_match=lambda a, b: a["symbol"] == b["symbol"])
    return list(matcher.isomorphisms_iter())


def without_carbon_hydrogens(graph):
    symbol = nx.get_node_attributes(graph, "symbol")
    return graph.subgraph([n for n in graph if not (
        symbol[n] == "H" and all(symbol[m] == "C" for m in graph[n]))]).copy()


# tbutylphenoxy_dma's five methyl groups give 186 624 automorphisms with all hydrogens,
# too many for networkx's matcher in a test; without them the heavy atoms are the graph.
@pytest.mark.parametrize("name, ignore", [("ibuprofen", []), ("tbutylphenoxy_dma", ["HCarbon"])])
def test_heavy_atoms_of_a_bundled_ensemble(bundled, data_dir, name, ignore):
    p = bundled(name)
    graph = bundled_bond_graph(name)
    if ignore:
        graph = without_carbon_hydrogens(graph)
    heavy = [a for a in range(p.natoms) if p.atom_symbols[a] != "H"]
    new_index = {old: new for new, old in enumerate(heavy)}
    heavy_graph = nx.relabel_nodes(graph.subgraph(heavy), new_index)
    before = [m.xyz for m in p]
    p.generate_connectivity(0, ignore_elements=ignore)
    count = p.generate_isomorphisms()

    p.extract_atoms(heavy)
    assert p.natoms == len(heavy) and p.size == 300
    assert all(m.xyz.tolist() == old[heavy].tolist() for old, m in zip(before, p))
    assert {frozenset(e) for e in p.get_connectivity().edges} == {
        frozenset(e) for e in heavy_graph.edges}
    # The restrictions of the stored automorphisms, each once: with ibuprofen's hydrogens
    # fewer than the heavy-atom graph's own, since the acid's H tells its two oxygens apart.
    full = automorphisms(graph)
    assert count == len(full)
    restricted = [tuple(a) for a in p.get_isomorphisms_list(raw=True)]
    expected = {tuple(new_index[a[n]] for n in heavy) for a in full}
    assert len(restricted) == len(set(restricted)) == len(expected)
    assert set(restricted) == expected
    heavy_count = len(automorphisms(heavy_graph))
    assert p.generate_isomorphisms() == heavy_count
    if not ignore:
        assert len(expected) < heavy_count  # restriction is not regeneration


def test_reordering_a_bundled_ensemble_conjugates_its_automorphisms(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    old = {tuple(a) for a in p.get_isomorphisms_list()}
    old_edges = {frozenset(e) for e in p.get_connectivity().edges}
    xyz = p[7].xyz
    # Alphabetical by symbol, old index as second key: the docstring's example.
    order = sorted(range(p.natoms), key=lambda i: (p.atom_symbols[i], i))
    p.reorder_atoms({k: v for k, v in enumerate(order)})
    assert p.atom_symbols == sorted(p.atom_symbols)
    assert p[7].xyz.tolist() == xyz[order].tolist()
    new_index = {v: k for k, v in enumerate(order)}
    assert {frozenset(e) for e in p.get_connectivity().edges} == {
        frozenset(new_index[a] for a in e) for e in old_edges}
    # An automorphism a of the old numbering is k -> new_index[a[order[k]]] in the new one.
    expected = {tuple(new_index[a[order[k]]] for k in range(p.natoms)) for a in old}
    assert {tuple(a) for a in p.get_isomorphisms_list()} == expected
    assert len(p.get_isomorphisms_list()) == len(old)


def test_registrations():
    names = list(Confpool.__dict__)
    assert names.index("clone_subset") + 1 == names.index("extract_atoms")
    assert names.index("extract_atoms") + 1 == names.index("reorder_atoms")
    assert Confpool.extract_atoms.__doc__.startswith(
        "extract_atoms(self: molvex_base.Confpool, new_indices: List[int], inplace: bool = True)"
        " -> object\n")
    assert Confpool.reorder_atoms.__doc__.startswith(
        "reorder_atoms(self: molvex_base.Confpool, new_order: Dict[int, int], "
        "inplace: bool = True) -> object\n")
    p = pool_with_symbols("CHO")
    assert p.extract_atoms(new_indices=[1], inplace=False).atom_symbols == ["H"]
    assert p.reorder_atoms(new_order={0: 2, 2: 0}, inplace=False).atom_symbols == ["O", "H", "C"]
    with pytest.raises(TypeError):
        p.extract_atoms([0.5])
    with pytest.raises(TypeError):
        p.reorder_atoms([0, 1])
