"""Molecular graphs and their automorphisms, checked against networkx's own matcher."""

import networkx as nx
import numpy as np
import pytest
from networkx.algorithms.isomorphism import GraphMatcher

from conftest import bundled_bond_graph, cast_error
from molvex import Confpool


def pool_with_symbols(symbols):
    p = Confpool()
    p.atom_symbols = list(symbols)
    p.include_from_xyz(np.zeros((len(symbols), 3)), "zeros")
    return p


def path_graph(n):
    return nx.path_graph(n)


def test_path_automorphisms_in_engine_order(topology):
    topology(path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 2
    assert p.get_num_isomorphisms() == 2
    assert p.get_isomorphisms_list() == [[0, 1, 2], [2, 1, 0]]
    assert p.simple_reorder == [0, 1, 2]


def test_different_end_labels_leave_only_the_identity(topology):
    topology(path_graph(3))
    p = pool_with_symbols("CON")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 1
    assert p.get_isomorphisms_list() == [[0, 1, 2]]


def test_arguments_reach_the_topology_module(topology):
    calls = topology(path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(5, mult=1.3)
    (pool, index, options), = calls
    assert pool is p and index == 5 and options == {"mult": 1.3}
    assert p.get_connectivity() is p.get_connectivity() is p[0].molgraph


def test_disconnected_graph_is_refused_and_the_old_graph_stays(topology):
    topology(path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    kept = p.get_connectivity()
    fragments = nx.Graph([(0, 1)])
    fragments.add_node(2)
    topology(fragments)
    with pytest.raises(RuntimeError, match=r"^The generated topology is disconnected: \[\[0, 1\], \[2\]\]$"):
        p.generate_connectivity(0)
    topology(nx.Graph())
    with pytest.raises(RuntimeError, match=r"^The generated topology is disconnected: \[\]$"):
        p.generate_connectivity(0)
    assert p.get_connectivity() is kept


def test_connectivity_lifecycle(topology):
    p = pool_with_symbols("COC")
    with pytest.raises(RuntimeError, match="^Need to generate connectivity first$"):
        p.get_connectivity()
    p.drop_connectivity()
    topology(path_graph(3))
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.drop_connectivity()
    with pytest.raises(RuntimeError, match="^Need to generate connectivity first$"):
        p.get_connectivity()
    assert p.get_num_isomorphisms() == 2  # automorphisms outlive the graph


def test_graph_edits_are_seen_by_generation(topology):
    topology(path_graph(3))
    p = pool_with_symbols("CCC")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 2
    p.get_connectivity().add_edge(0, 2)  # now a triangle
    assert p.generate_isomorphisms() == 6


@pytest.mark.parametrize("symbols, labels_equal", [
    (["H", "Cl", "C"], False),
    (["", "", ""], True),
])
def test_element_labels(topology, symbols, labels_equal):
    # A triangle: every permutation is an automorphism exactly when all labels agree.
    topology(nx.complete_graph(3))
    p = pool_with_symbols(symbols)
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == (6 if labels_equal else 1)


def test_graph_over_a_subset_of_atoms(topology):
    graph = nx.Graph()
    graph.add_nodes_from([5, 0, 2])
    graph.add_edges_from([(5, 0), (0, 2)])
    topology(graph)
    p = pool_with_symbols("CHCHHC")
    p.generate_connectivity(0)
    assert p.generate_isomorphisms() == 2
    assert p.simple_reorder == [0, 2, 5]
    # Atom 0 is the centre of the path 5-0-2, so only the two ends swap.
    assert sorted(p.get_isomorphisms_list(raw=True)) == [[0, 2, 5], [0, 5, 2]]
    expanded = p.get_isomorphisms_list()
    assert sorted(expanded) == [[0, 1, 2, 3, 4, 5], [0, 1, 5, 3, 4, 2]]


def test_failures_leave_the_lists_unchanged(topology):
    topology(path_graph(3))
    p = pool_with_symbols("COCCCC")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    before = (p.get_isomorphisms_list(raw=True), p.simple_reorder)

    p.get_connectivity().add_edge(2, 7)  # node 7 has no atom
    with pytest.raises(IndexError):
        p.generate_isomorphisms()
    p.get_connectivity().remove_node(7)
    p.get_connectivity().add_edge(1, 1)  # a self-loop is refused, the interpreter lives on
    with pytest.raises(RuntimeError, match="^Cannot add edge $"):
        p.generate_isomorphisms()
    assert (p.get_isomorphisms_list(raw=True), p.simple_reorder) == before


class EdgesAs(nx.Graph):
    """A path graph of three nodes whose edge list is given as it is."""

    def __init__(self, items):
        super().__init__([(0, 1), (1, 2)])
        self.items = items

    def edges(self):
        return self.items


@pytest.mark.parametrize("graph, named", [
    (nx.Graph([(0, 1), (1, -2)]), list),  # the node list as a whole
    (EdgesAs([(0, 1, 2), (1, 2)]), tuple),
    (EdgesAs([5, (1, 2)]), int),
])
def test_graph_items_that_do_not_convert_name_their_type(topology, graph, named):
    topology(path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    topology(graph)
    p.generate_connectivity(0)
    with pytest.raises(RuntimeError, match=cast_error(named)):
        p.generate_isomorphisms()
    assert p.get_isomorphisms_list() == [[0, 1, 2], [2, 1, 0]]


def test_a_node_id_that_is_no_int_names_the_component(topology):
    topology(path_graph(3))
    p = pool_with_symbols("COC")
    p.generate_connectivity(0)
    kept = p.get_connectivity()
    topology(nx.Graph([("a", 1), (1, 2)]))
    with pytest.raises(RuntimeError, match=cast_error(list)):
        p.generate_connectivity(0)
    assert p.get_connectivity() is kept


def test_trivial_mode():
    empty = Confpool()
    assert empty.generate_isomorphisms(trivial=True) == 1
    assert empty.get_isomorphisms_list(raw=True) == [[]]
    p = pool_with_symbols("COC")
    assert p.generate_isomorphisms(True) == 1
    assert p.get_isomorphisms_list() == [[0, 1, 2]] and p.simple_reorder == [0, 1, 2]


def test_missing_graph_and_missing_automorphisms():
    p = pool_with_symbols("COC")
    with pytest.raises(RuntimeError, match=r"^No connectivity graph has been generated\. Use "
                       r"``generate_connectivity`` first\. To override this error and ignore "
                       r"symmetry altogether, pass trivial=True\.$"):
        p.generate_isomorphisms()
    p.generate_isomorphisms(trivial=True)
    p.drop_isomorphisms()
    p.drop_isomorphisms()
    not_generated = ("^No isomorphisms were generated yet. Run generate_connectivity and "
                     "generate_isomorphisms$")
    with pytest.raises(RuntimeError, match=not_generated):
        p.get_isomorphisms_list()
    with pytest.raises(RuntimeError, match=not_generated):
        p.simple_reorder
    with pytest.raises(RuntimeError, match="^Molgraph isomorphisms haven't yet been generated$"):
        p.get_num_isomorphisms()


def test_charges(topology, tmp_path):
    p = pool_with_symbols("COC")
    p.set_charges([0, 0, 1])
    with pytest.raises(RuntimeError, match=re_escape(
            "Size mismatch between provided charge list ([0, 1]) and the current number of "
            "atoms (3)")):
        p.set_charges([0, 1])
    with pytest.raises(TypeError):
        p.set_charges([0, 1.5, 0])
    # Before the atom count is known any length is taken, and kept for the atoms to come.
    open_count = Confpool()
    assert open_count.set_charges([1, 2, 3, 4]) is None
    open_count.atom_symbols = list("CCCC")
    open_count.include_from_xyz(np.zeros((4, 3)), "zeros")
    topology(path_graph(4))
    open_count.generate_connectivity(0)
    open_count.save_sdf(str(tmp_path / "charged.sdf"))
    assert "M  CHG  4   1   1   2   2   3   3   4   4" in (tmp_path / "charged.sdf").read_text()


def re_escape(text):
    import re
    return "^" + re.escape(text) + "$"


def without_carbon_hydrogens(graph):
    keep = [n for n in graph.nodes if not (
        graph.nodes[n]["symbol"] == "H"
        and all(graph.nodes[m]["symbol"] == "C" for m in graph[n]))]
    return graph.subgraph(keep).copy()


@pytest.mark.parametrize("name, heavy_only", [
    ("ibuprofen", False),
    ("ibuprofen", True),
    ("tbutylphenoxy_dma", True),
])
def test_automorphisms_agree_with_networkx(data_dir, topology, name, heavy_only):
    graph = bundled_bond_graph(name)
    if heavy_only:
        graph = without_carbon_hydrogens(graph)
    topology(graph)
    p = Confpool()
    p.include_from_file(str(data_dir / f"{name}.xyz"))
    p.generate_connectivity(0)
    count = p.generate_isomorphisms()

    matcher = GraphMatcher(graph, graph, node_match=lambda a, b: a["symbol"] == b["symbol"])
    expected = {tuple(m[a] if a in m else a for a in range(p.natoms))
                for m in matcher.isomorphisms_iter()}
    found = [tuple(iso) for iso in p.get_isomorphisms_list()]
    assert count == len(found) == len(expected)
    assert set(found) == expected
    assert found[0] == tuple(range(p.natoms))  # the identity comes first


def chain_script(natoms, stack_size):
    """A child script: automorphisms of an O-C-...-C-O chain, on a thread with the given stack
    (None: the main thread); prints the count and the second automorphism's first entries."""
    return f"""
        import threading
        import networkx as nx
        import numpy as np
        import molvex.pyutils.moltopology as moltopology
        from molvex import Confpool

        n, stack_size = {natoms}, {stack_size!r}
        moltopology.generate_connectivity = lambda pool, index, options: nx.path_graph(n)
        p = Confpool()
        p.atom_symbols = ["O"] + ["C"] * (n - 2) + ["O"]
        p.include_from_xyz(np.zeros((n, 3)), "chain")
        p.generate_connectivity(0)
        results = []
        if stack_size is None:
            results.append(p.generate_isomorphisms())
        else:
            threading.stack_size(stack_size)
            worker = threading.Thread(target=lambda: results.append(p.generate_isomorphisms()))
            worker.start()
            worker.join()
        print(results, p.get_isomorphisms_list(raw=True)[1][:3])
    """


# The search used to recurse once per atom and died with SIGSEGV on these chains.
@pytest.mark.parametrize("natoms, stack_size", [
    (15000, 2 * 1024 * 1024),
    (60000, None),
])
def test_long_chains_do_not_overflow_the_stack(natoms, stack_size):
    from isolated import run_python
    done = run_python(chain_script(natoms, stack_size))
    assert done.returncode == 0, done.stderr
    # The identity and the reversal, which maps atom 0 to the far end.
    assert done.stdout.split() == ["[2]", f"[{natoms - 1},", f"{natoms - 2},", f"{natoms - 3}]"]


INTERRUPT_SCRIPT = """
    import signal
    # Ctrl-C as an interactive session delivers it, whatever this process inherited: a
    # background job starts with SIGINT ignored, and a parent may leave it blocked. Set first,
    # so that any thread started later has it unblocked too.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})

    import numpy as np
    from molvex import Confpool

    # Icosane with every hydrogen: 2 * 36 * 2**18 automorphisms, far more than a second's work.
    symbols, bonds = ["C"] * 20, [[c, c + 1] for c in range(19)]
    for c in range(20):
        for _ in range(3 if c in (0, 19) else 2):
            bonds.append([c, len(symbols)])
            symbols.append("H")
    p = Confpool()
    p.atom_symbols = symbols
    p.include_from_xyz(np.arange(len(symbols) * 3.0).reshape(-1, 3) * 10, "far apart")
    p.generate_connectivity(0, add_bonds=bonds)
    p.generate_isomorphisms(trivial=True)
    print("ready", flush=True)
    try:
        p.generate_isomorphisms()
        print("finished", p.get_num_isomorphisms(), flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    # The trivial automorphism stays: nothing was half replaced.
    print(p.get_num_isomorphisms(), p.simple_reorder == list(range(p.natoms)), flush=True)
"""


def test_ctrl_c_stops_generate_isomorphisms_and_keeps_the_old_lists():
    import signal
    import subprocess
    import time

    from isolated import address_space_limit, child_environment, python_command

    # Should the search ignore the signal, it ends in MemoryError at 3 GiB.
    child = subprocess.Popen(python_command(INTERRUPT_SCRIPT), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=address_space_limit(3 << 30),
                             env=child_environment(OPENBLAS_NUM_THREADS="1"))
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        outcome = child.stdout.readline()
        reaction = time.monotonic() - sent
        rest = child.stdout.read()
        child.wait(timeout=60)
    finally:
        child.kill()
    assert outcome == "interrupted\n", (outcome, rest, child.stderr.read())
    assert reaction < 1.0
    assert rest == "1 True\n"
    assert child.returncode == 0
