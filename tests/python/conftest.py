"""Shared fixtures: the bundled ensembles and small XYZ files written for one test."""
import contextlib
import importlib.machinery
import os
import pathlib
import signal
import sys

import pytest

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA_DIR = REPO_ROOT / "tests" / "data"

# Let a plain `pytest` find the package and the module built into build/. A module that
# PYTHONPATH already provides wins: the sanitizer runs point it at their own instrumented
# build, and build/ next to it must not shadow that one.
if str(REPO_ROOT) not in sys.path:
    sys.path.insert(0, str(REPO_ROOT))
python_path = [entry for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep) if entry]
if importlib.machinery.PathFinder.find_spec("molvex_base", python_path) is None:
    if str(REPO_ROOT / "build" / "python") not in sys.path:
        sys.path.insert(0, str(REPO_ROOT / "build" / "python"))


def pytest_configure(config):
    """A run that names the folder its module must come from (the sanitizer runs do) stops
    at once when another one is imported: its checks would silently cover nothing."""
    expected = os.environ.get("MOLVEX_EXPECT_MODULE_DIR")
    if not expected:
        return
    import molvex_base

    found = pathlib.Path(molvex_base.__file__).resolve()
    if not found.is_relative_to(pathlib.Path(expected).resolve()):
        raise pytest.UsageError(f"molvex_base was imported from {found}, not from {expected}")


@pytest.fixture
def data_dir():
    return DATA_DIR


@pytest.fixture
def write_xyz(tmp_path):
    """Write XYZ text to a fresh file and return its path as str."""
    counter = iter(range(1000))

    def write(text, name=None):
        path = tmp_path / (name or f"input_{next(counter)}.xyz")
        path.write_bytes(text.encode() if isinstance(text, str) else text)
        return str(path)

    return write


@pytest.fixture
def make_pool():
    """Build a small ensemble from arrays.

    Structure i of n has the coordinates ``base_xyz(natoms) + 10 * i`` and the description
    ``f"s{i}"`` unless descriptions are given; keys maps names to per-structure values.
    """
    from molvex import Confpool

    def make(n, natoms=2, keys=None, descriptions=None):
        pool = Confpool()
        pool.atom_symbols = [("H", "C", "O", "N")[a % 4] for a in range(natoms)]
        for i in range(n):
            text = descriptions[i] if descriptions is not None else f"s{i}"
            pool.include_from_xyz(base_xyz(natoms) + 10 * i, text)
        for name, values in (keys or {}).items():
            values = list(values)
            pool[name] = lambda m, values=values: values[m.idx]
        return pool

    return make


def base_xyz(natoms):
    """Distinct coordinates of one structure: 0, 1, 2, ... row by row."""
    import numpy as np

    return np.arange(natoms * 3, dtype=float).reshape(natoms, 3)


@pytest.fixture
def bundled(data_dir):
    """Load one of the bundled 300-structure ensembles by name."""
    from molvex import Confpool

    def load(name):
        pool = Confpool()
        pool.include_from_file(str(data_dir / f"{name}.xyz"))
        return pool

    return load


@pytest.fixture
def topology(monkeypatch):
    """Make the topology module return the graph a test chooses, and record its calls."""
    import molvex.pyutils.moltopology as moltopology

    calls = []

    def use(graph):
        def generate(pool, index, options):
            calls.append((pool, index, options))
            return graph
        monkeypatch.setattr(moltopology, "generate_connectivity", generate, raising=False)
        return calls
    return use


@contextlib.contextmanager
def alarm_handler(handler):
    """Run ``handler(signum, frame)`` at SIGALRM for the duration, as a signal that arrives
    while a compiled call holds the interpreter; yields the function that arms the timer for
    a number of seconds. SIGALRM is unblocked meanwhile, since the run may have inherited it
    blocked; the timer, the mask and the old handler are restored at the end."""
    previous = signal.signal(signal.SIGALRM, handler)
    mask = signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGALRM})
    try:
        yield lambda seconds: signal.setitimer(signal.ITIMER_REAL, seconds)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        signal.signal(signal.SIGALRM, previous)


def cast_error(python_type):
    """A pattern for the binding library's cast error, which names the Python type it could
    not convert (and the C++ type it wanted)."""
    import re

    return "^" + re.escape(f"Unable to cast Python instance of type {python_type} to C++ type ")


def pool_of(*structures):
    """An ensemble of carbon atoms, one structure per coordinate list, described s0, s1..."""
    import numpy as np
    from molvex import Confpool

    p = Confpool()
    p.atom_symbols = ["C"] * len(structures[0])
    for k, xyz in enumerate(structures):
        p.include_from_xyz(np.asarray(xyz, dtype=float), f"s{k}")
    return p


def bundled_bond_graph(name):
    """The bundled molecule's RDKit bonds as a networkx graph with element symbols."""
    import json

    import networkx as nx

    record = json.loads((DATA_DIR / f"{name}_bonds.json").read_text())
    graph = nx.Graph()
    for index, symbol in enumerate(record["symbols"]):
        graph.add_node(index, symbol=symbol)
    graph.add_edges_from(tuple(bond["atoms"]) for bond in record["bonds"])
    return graph


def with_mirror_image(name):
    """A chiral structure with its graph and automorphisms and, after it, its mirror image
    through the yz plane: structure 5 of ibuprofen (all atoms), or 1-bromo-1-chloroethane,
    whose best renumbering onto its mirror image is a reflection that has to be turned into
    the best proper rotation."""
    import numpy as np
    from molvex import Confpool

    if name == "ibuprofen":
        p = Confpool()
        p.include_from_file(str(DATA_DIR / "ibuprofen.xyz"))
        p = p.clone_subset([5])
    else:
        # Tetrahedral bonds: CHClBr, then the methyl group on the opposite tetrahedron.
        d = np.array([[1, 1, 1], [1, -1, -1], [-1, 1, -1], [-1, -1, 1]]) / np.sqrt(3.0)
        methyl = 1.52 * d[0]
        p = Confpool()
        p.atom_symbols = ["C", "C", "H", "Cl", "Br", "H", "H", "H"]
        p.include_from_xyz(np.array([[0.0, 0.0, 0.0], methyl, 1.09 * d[1], 1.77 * d[2],
                                     1.94 * d[3], methyl - 1.09 * d[1], methyl - 1.09 * d[2],
                                     methyl - 1.09 * d[3]]), "1-bromo-1-chloroethane")
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    p.include_from_xyz(p[0].xyz * np.array([-1.0, 1.0, 1.0]), "mirror image")
    return p
