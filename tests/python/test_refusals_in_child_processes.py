"""Refusals that must change nothing, and the standard protocols around them: a description that
cannot be stored as UTF-8, a graph edited into bonds that no atom block holds, pickle protocols
that cannot reduce an instance; and the reductions and copies that keep working. Each case runs
in a child interpreter, since the faults it looks for end the process."""
import pytest

CHILD = """
import copy, copyreg, os, pickle, sys
import networkx as nx
import numpy as np
import molvex
from molvex import Confpool

data_file, out_dir, case = sys.argv[1:]

def refusal(action):
    try:
        action()
    except Exception as error:
        return type(error).__name__ + ": " + str(error).split("\\n")[0]
    return "accepted"

def saved_xyz(pool):
    path = os.path.join(out_dir, "saved.xyz")
    pool.save_xyz(path)
    with open(path) as text:
        return text.read()

def two_structures(pool):
    pool.include_from_xyz(np.zeros((2, 3)), "b")
    pool.include_from_xyz(np.ones((2, 3)), "a")
    return pool

def description_refused(fresh):
    pool = Confpool()
    if not fresh:
        pool.atom_symbols = ["H", "H"]
        two_structures(pool)
    bad = "caf\\udce9"  # a lone surrogate, as surrogateescape decoding gives
    print(refusal(lambda: pool.include_from_xyz(np.full((2, 3), 2.0), bad)))
    print(len(pool), pool.natoms, list(pool.descr))
    if fresh:
        pool.atom_symbols = ["H", "H"]
        two_structures(pool)
    twin = Confpool()
    twin.atom_symbols = ["H", "H"]
    two_structures(twin)
    print("same text" if saved_xyz(pool) == saved_xyz(twin) else "other text")
    pool["X"] = lambda m: m.xyz[0, 0]
    pool.sort("X", ascending=False)
    print(list(pool.descr), [m.xyz[0, 0] for m in pool])
    del pool[0]
    print(list(pool.descr), len(pool))

def sdf_pool():
    pool = Confpool()
    pool.include_from_file(data_file)
    pool = pool.clone_subset([0, 1])
    pool.generate_connectivity(0)
    return pool

class ListedEdges(nx.Graph):
    # Lists edges the graph does not hold, so that only the graph's lookup can refuse them.
    listed = []

    def edges(self, *args, **kwargs):
        return list(self.listed)

class OwnLookup(ListedEdges):
    def __getitem__(self, node):
        if node not in self:
            raise LookupError(f"no node {node} in this graph")
        return super().__getitem__(node)

def list_edges(graph, kind, edges):
    graph.__dict__.pop("edges", None)  # the edge view, cached once read
    graph.__class__ = kind
    graph.listed = edges

def graph_edit_refused(edit):
    pool = sdf_pool()
    path = os.path.join(out_dir, "saved.sdf")
    pool.save_sdf(path)
    with open(path, "rb") as text:
        before = text.read()
    graph = pool.get_connectivity()
    {"bond to a node past the atoms": lambda: (graph.remove_node(32), graph.add_node(1000),
                                               graph.add_edge(0, 1000)),
     "bond to a negative node": lambda: (graph.remove_node(32), graph.add_edge(0, -1)),
     "bond from an atom to itself": lambda: graph.add_edge(3, 3),
     "bond listed to a missing node past the atoms":
         lambda: list_edges(graph, ListedEdges, [(0, 1000)]),
     "bond listed to a missing negative node": lambda: list_edges(graph, ListedEdges, [(0, -1)]),
     "bond looked up by the graph's own item access":
         lambda: list_edges(graph, OwnLookup, [(1000, 0)])}[edit]()
    print(refusal(lambda: pool.save_sdf(path)))
    with open(path, "rb") as text:
        print("file unchanged" if text.read() == before else "file changed")

class Plain(Confpool):
    pass

class Stated(Confpool):
    # Enough to round-trip an ensemble through its XYZ text.
    def __getstate__(self):
        path = os.path.join(out_dir, "state.xyz")
        self.save_xyz(path)
        with open(path) as text:
            return text.read()

    def __setstate__(self, state):
        Confpool.__init__(self)
        path = os.path.join(out_dir, "state.xyz")
        with open(path, "w") as text:
            text.write(state)
        self.include_from_file(path)

class Reduced(Confpool):
    def __reduce__(self):
        return (Reduced, ())

def every_kind():
    pool = Confpool()
    pool.include_from_file(data_file)
    return {
        "Confpool": pool,
        "MolProxy": pool[1],
        "ConfpoolSlice": pool[1:3],
        "ConfpoolIterator": iter(pool),
        "Confpool made by __new__": Confpool.__new__(Confpool),
        "MolProxy made by __new__": molvex.MolProxy.__new__(molvex.MolProxy),
        "subclass": Plain(),
        "subclass with __getstate__": Stated(),
    }

def old_protocols():
    for label, obj in every_kind().items():
        for protocol in (0, 1):
            print(label, protocol, refusal(lambda: pickle.dumps(obj, protocol)),
                  refusal(lambda: obj.__reduce_ex__(protocol)), sep=" | ")

def new_protocols():
    for label, obj in every_kind().items():
        if label != "subclass with __getstate__":
            print(label, *{refusal(lambda: pickle.dumps(obj, p)) for p in range(2, 6)}, sep=" | ")

def own_state():
    pool = Stated()
    pool.include_from_file(data_file)
    for protocol in range(2, 6):
        back = pickle.loads(pickle.dumps(pool, protocol))
        print(protocol, type(back).__name__, len(back), back[7].descr == pool[7].descr,
              np.array_equal(back[7].xyz, pool[7].xyz))

def own_reduce():
    for protocol in range(0, 6):
        back = pickle.loads(pickle.dumps(Reduced(), protocol))
        print(protocol, type(back).__name__, len(back))

def registered():
    copyreg.pickle(Confpool, lambda pool: (Confpool, ()))
    for protocol in range(0, 6):
        print(protocol, type(pickle.loads(pickle.dumps(Confpool(), protocol))).__name__)
    pool = Confpool()
    pool.include_from_file(data_file)
    print(type(copy.copy(pool)).__name__, len(copy.copy(pool)))  # __copy__ comes first

def copies():
    pool = Confpool()
    pool.include_from_file(data_file)
    for made in (copy.copy(pool), copy.deepcopy(pool)):
        print(type(made).__name__, made is not pool, len(made), made[5].descr == pool[5].descr)

if case.startswith("description refused"):
    description_refused(case.endswith("new ensemble"))
elif case.startswith("bond"):
    graph_edit_refused(case)
else:
    {"protocols 0 and 1": old_protocols, "protocols 2 to 5": new_protocols,
     "own __getstate__": own_state, "own __reduce__": own_reduce,
     "copyreg registration": registered, "copy and deepcopy": copies}[case]()
print("done")
"""

CAST = ("RuntimeError: Unable to cast Python instance of type <class 'str'>")
KINDS = {"Confpool": "molvex_base.Confpool", "MolProxy": "molvex_base.MolProxy",
         "ConfpoolSlice": "molvex_base.ConfpoolSlice",
         "ConfpoolIterator": "molvex_base.ConfpoolIterator",
         "Confpool made by __new__": "molvex_base.Confpool",
         "MolProxy made by __new__": "molvex_base.MolProxy",
         "subclass": "Plain", "subclass with __getstate__": "Stated"}


def bond_refused(a, b):
    return [f"RuntimeError: The bond between atoms {a} and {b} (atoms counted from 0) does not "
            "join two different atoms of the 33 atoms of the ensemble", "file unchanged"]


def refused_at(label, protocol):
    message = f"TypeError: cannot pickle '{KINDS[label]}' object"
    return f"{label} | {protocol} | {message} | {message}"


CASES = {
    "description refused": [CAST, "2 2 ['b', 'a']", "same text", "['a', 'b'] [1.0, 0.0]",
                            "['b'] 1"],
    # A new ensemble keeps the atom count it took from the array, and no structure.
    "description refused on a new ensemble": [
        "The object is initialized with 2 atoms and empty element symbols.", CAST, "0 2 []",
        "same text", "['a', 'b'] [1.0, 0.0]", "['b'] 1"],
    "bond to a node past the atoms": bond_refused(0, 1000),
    "bond to a negative node": bond_refused(0, -1),
    "bond from an atom to itself": bond_refused(3, 3),
    # An edge the graph does not hold fails with the graph's own error, however it was listed.
    "bond listed to a missing node past the atoms": ["KeyError: 1000", "file unchanged"],
    "bond listed to a missing negative node": ["KeyError: -1", "file unchanged"],
    "bond looked up by the graph's own item access": [
        "LookupError: no node 1000 in this graph", "file unchanged"],
    "protocols 0 and 1": [refused_at(label, p) for label in KINDS for p in (0, 1)],
    "protocols 2 to 5": [f"{label} | TypeError: cannot pickle '{KINDS[label]}' object"
                         for label in KINDS if label != "subclass with __getstate__"],
    "own __getstate__": [f"{p} Stated 300 True True" for p in range(2, 6)],
    "own __reduce__": [f"{p} Reduced 0" for p in range(0, 6)],
    "copyreg registration": [f"{p} Confpool" for p in range(0, 6)] + ["Confpool 300"],
    "copy and deepcopy": ["Confpool True 300 True"] * 2,
}


@pytest.mark.parametrize("case", CASES.keys())
def test_refusals_change_nothing_and_kept_protocols_work(data_dir, tmp_path, case):
    from isolated import run_python

    done = run_python(CHILD, str(data_dir / "ibuprofen.xyz"), str(tmp_path), case)
    assert done.returncode == 0, done.stderr[-2000:]
    lines = [line.split(" to C++")[0] for line in done.stdout.splitlines()]
    assert lines == CASES[case] + ["done"], done.stderr[-2000:]
