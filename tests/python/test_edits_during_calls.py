"""Python code that an operation runs half-way (a progress hook, another Python thread, numpy's
conversion of an argument, a user callable, a method of the graph) and that edits the
ensemble: the operation refuses to act on structures that moved under it, removes nothing and
leaves the ensemble as the edit left it; edits that cannot mislead it are served."""
import pathlib
import re
import threading

import networkx as nx
import numpy as np
import pytest

import molvex.pyutils.utils as utils
from conftest import DATA_DIR, pool_of
from molvex import Confpool


def changed(operation):
    return "^" + re.escape(f"The ensemble changed during the call to {operation}") + "$"


@pytest.fixture(scope="module")
def ensemble():
    p = Confpool()
    p.include_from_file(str(DATA_DIR / "ibuprofen.xyz"))
    p = p.clone_subset(list(range(24)))
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    return p


def state_of(p):
    return p.descr, p.as_table(), [m.xyz for m in p]


def assert_state(p, state):
    descr, table, coordinates = state
    assert p.descr == descr and p.as_table() == table
    for m, xyz in zip(p, coordinates):
        np.testing.assert_array_equal(m.xyz, xyz)


EDITS = {
    "sort": lambda p: p.sort("Energy", ascending=False),
    "delete": lambda p: p.__delitem__(3),
    "set coordinates": lambda p: setattr(p[2], "xyz", p[2].xyz + 0.5),
    "set a key": lambda p: p[1].__setitem__("Energy", 0.0),
}
FILTER_OPTIONS = {"no window": {}, "energy window": {"energy_key": "Energy",
                                                      "energy_threshold": 3.0}}


def edit_once(p, edit, states):
    """Runs the edit the first time only, and records the state it leaves."""
    if not states:
        edit(p)
        states.append(state_of(p))


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("options", FILTER_OPTIONS.values(), ids=FILTER_OPTIONS)
@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS)
def test_an_edit_from_the_progress_hook_stops_rmsd_filter(ensemble, monkeypatch, edit, options,
                                                          threads):
    p = ensemble.__copy__()
    states = []
    monkeypatch.setattr(utils, "py_print", lambda text: edit_once(p, edit, states))
    with pytest.raises(RuntimeError, match=changed("rmsd_filter")):
        p.rmsd_filter(1.0, print_status=True, num_threads=threads, **options)
    assert_state(p, states[0])


def test_an_edit_of_the_ensemble_does_not_disturb_the_filtering_of_its_copy(ensemble,
                                                                            monkeypatch):
    p = ensemble.__copy__()
    expected = p.rmsd_filter(1.0, inplace=False)["Object"].descr
    states = []
    monkeypatch.setattr(utils, "py_print", lambda text: edit_once(p, EDITS["sort"], states))
    result = p.rmsd_filter(1.0, inplace=False, print_status=True, num_threads=4)
    assert result["Object"].descr == expected
    assert_state(p, states[0])


@pytest.mark.parametrize("threads", [1, 4])
def test_an_edit_from_another_python_thread_stops_rmsd_filter(ensemble, monkeypatch, threads):
    p = ensemble.__copy__()
    edit_requested, edited = threading.Event(), threading.Event()
    states = []

    def hand_over(text):
        # The first progress line lets the other thread run until it has sorted the ensemble.
        if not edit_requested.is_set():
            edit_requested.set()
            assert edited.wait(30)

    def other_thread():
        if edit_requested.wait(30):
            edit_once(p, EDITS["sort"], states)
        edited.set()

    monkeypatch.setattr(utils, "py_print", hand_over)
    worker = threading.Thread(target=other_thread)
    worker.start()
    try:
        with pytest.raises(RuntimeError, match=changed("rmsd_filter")):
            p.rmsd_filter(1.0, print_status=True, num_threads=threads)
    finally:
        edit_requested.set()
        worker.join()
    assert_state(p, states[0])


class EditingMatrix:
    """A matrix argument whose conversion by numpy edits the ensemble first."""

    def __init__(self, pool, matrix, edit):
        self.pool, self.matrix, self.edit = pool, matrix, edit

    def __array__(self, dtype=None, copy=None):
        self.edit(self.pool)
        return np.asarray(self.matrix, dtype=dtype)


@pytest.mark.parametrize("edit", EDITS.values(), ids=EDITS)
def test_a_matrix_argument_whose_conversion_edits_the_ensemble_is_refused(ensemble, edit):
    p = ensemble.__copy__()
    matrix = p.get_rmsd_matrix()
    expected = p.__copy__()
    edit(expected)
    with pytest.raises(RuntimeError, match=changed("rmsd_filter")):
        p.rmsd_filter(1.0, rmsd_matrix=EditingMatrix(p, matrix, edit))
    assert_state(p, state_of(expected))


@pytest.mark.parametrize("option", ["print_status", "print_stats"])
def test_a_sort_while_the_matrix_is_computed_is_refused(ensemble, monkeypatch, option):
    p = ensemble.clone_subset(list(range(6)))
    states = []
    monkeypatch.setattr(utils, "py_print", lambda text: edit_once(p, EDITS["sort"], states))
    with pytest.raises(RuntimeError, match=changed("get_rmsd_matrix")):
        p.get_rmsd_matrix(**{option: True})
    assert_state(p, states[0])


def sort_once(p, done):
    if not done:
        done.append(True)
        p.sort("E", ascending=False)


# Each call with a callable that sorts the ensemble the first time it runs, the operation's
# name, and what the call leaves besides the sort.
CALLABLE_CALLS = {
    "filter": (lambda p, done: p.filter(lambda m: sort_once(p, done) or False), "filter", {}),
    "count": (lambda p, done: p.count(lambda m: sort_once(p, done) or True), "count", {}),
    "key setter": (lambda p, done: p.__setitem__("X", lambda m: sort_once(p, done) or 1.0),
                   "__setitem__", {"X": [0.0] * 5}),
    "descr setter": (lambda p, done: setattr(p, "descr", lambda m: sort_once(p, done) or "new"),
                     "descr", {}),
}


@pytest.mark.parametrize("call, operation, new_keys", CALLABLE_CALLS.values(),
                         ids=CALLABLE_CALLS)
def test_a_callable_that_moves_structures_is_refused(make_pool, call, operation, new_keys):
    p = make_pool(5, keys={"E": range(5)})
    with pytest.raises(RuntimeError, match=changed(operation)):
        call(p, [])
    assert p.descr == ["s4", "s3", "s2", "s1", "s0"]
    assert p.as_table() == {"E": [4.0, 3.0, 2.0, 1.0, 0.0], **new_keys}


def test_float_from_descr_refuses_a_support_module_that_moves_structures(make_pool,
                                                                        monkeypatch):
    p = make_pool(5, keys={"E": range(5)}, descriptions=[f"E={-i}.5" for i in range(5)])
    done = []
    matches = utils.get_matches
    monkeypatch.setattr(utils, "get_matches",
                        lambda pattern, text: sort_once(p, done) or matches(pattern, text))
    with pytest.raises(RuntimeError, match=changed("float_from_descr")):
        p.float_from_descr("F", 1)
    assert p.descr == [f"E={-i}.5" for i in (4, 3, 2, 1, 0)]
    assert p.as_table() == {"E": [4.0, 3.0, 2.0, 1.0, 0.0], "F": [0.0] * 5}


def test_callables_that_edit_without_moving_structures_are_served(make_pool):
    p = make_pool(5, keys={"E": range(5)})

    def mark_and_keep_even(m):
        m["Seen"] = 1.0
        m.xyz = m.xyz + 1.0
        p.sort("E")  # already in order: nothing moves
        return m.idx % 2 == 0

    assert p.filter(mark_and_keep_even) == 2
    assert p.descr == ["s0", "s2", "s4"] and p["Seen"] == [1.0, 1.0, 1.0]
    p["Twice"] = lambda m: 2.0 * m["E"] + (p.sort("E") or 0.0)
    assert p["Twice"] == [0.0, 4.0, 8.0]


class EditingGraph(nx.Graph):
    """A molecular graph whose next edge count or subgraph runs `edit` first."""
    edit = None

    @staticmethod
    def run_edit():
        edit, EditingGraph.edit = EditingGraph.edit, None
        if edit is not None:
            edit()

    def number_of_edges(self, u=None, v=None):
        self.run_edit()
        return super().number_of_edges(u, v)

    def subgraph(self, nodes):
        self.run_edit()
        return super().subgraph(nodes)


def chain_pool():
    """O-C-C-O, whose two ends are alike (two automorphisms), with an EditingGraph as graph."""
    import molvex.pyutils.moltopology as moltopology

    p = pool_of([[0, 0, 0], [1.4, 0, 0], [2.8, 0, 0], [4.2, 0, 0]])
    p.atom_symbols = ["O", "C", "C", "O"]
    graph = EditingGraph()
    graph.add_edges_from([(0, 1), (1, 2), (2, 3)])
    generate = moltopology.generate_connectivity
    moltopology.generate_connectivity = lambda pool, index, options: graph
    try:
        p.generate_connectivity(0)
    finally:
        moltopology.generate_connectivity = generate
    return p


@pytest.fixture
def chain():
    yield chain_pool()
    EditingGraph.edit = None


def test_automorphisms_of_atoms_changed_meanwhile_are_not_stored(chain):
    def edit():
        chain.atom_symbols = ["O", "C", "C", "N"]

    EditingGraph.edit = edit
    with pytest.raises(RuntimeError, match=changed("generate_isomorphisms")):
        chain.generate_isomorphisms()
    with pytest.raises(RuntimeError, match="^Molgraph isomorphisms haven't yet been generated$"):
        chain.get_num_isomorphisms()
    assert chain.generate_isomorphisms() == 1


# Before the check, the extraction read atoms beyond the end of the shrunk structures.
EXTRACTION_SCRIPT = """
    import sys
    sys.path.insert(0, sys.argv[1])
    from test_edits_during_calls import EditingGraph, chain_pool

    p = chain_pool()
    p.generate_isomorphisms()
    xyz = p[0].xyz
    EditingGraph.edit = lambda: p.extract_atoms([0, 1])
    try:
        p.extract_atoms([0, 1, 2])
    except RuntimeError as error:
        print(error)
    print(p.natoms, p.atom_symbols, bool((p[0].xyz == xyz[:2]).all()))
"""


def test_extraction_refuses_atoms_changed_by_the_graph_calls():
    from isolated import run_python

    done = run_python(EXTRACTION_SCRIPT, str(pathlib.Path(__file__).parent), timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["The ensemble changed during the call to extract_atoms",
                                        "2 ['O', 'C'] True"]


SDF_EDITS = dict(EDITS, **{"extract atoms": lambda p: p.extract_atoms(list(range(p.natoms - 1)))})


@pytest.mark.parametrize("edit", SDF_EDITS.values(), ids=SDF_EDITS)
def test_save_sdf_refuses_an_edit_made_by_the_symbol_lookup(ensemble, monkeypatch, tmp_path,
                                                            edit):
    # The lookup is the topology module's, reached through Python on every save.
    import molvex.pyutils.moltopology as moltopology

    p = ensemble.clone_subset([0, 1, 2, 3, 4])
    p.generate_connectivity(0)
    lookup, states = moltopology.element_symbol, []

    def editing_lookup(symbol):
        edit_once(p, edit, states)
        return lookup(symbol)

    monkeypatch.setattr(moltopology, "element_symbol", editing_lookup)
    target = tmp_path / "out.sdf"
    with pytest.raises(RuntimeError, match=changed("save_sdf")):
        p.save_sdf(str(target))
    assert not target.exists()
    assert_state(p, states[0])
