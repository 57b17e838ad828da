"""The RMSD matrix of all pairs: equal to a numpy brute force over the networkx automorphisms,
exactly symmetric, progress and statistics lines, errors, memory exhaustion and Ctrl-C."""
import re
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import molvex.pyutils.utils as utils
from conftest import DATA_DIR, alarm_handler, pool_of
from kabsch_reference import brute_force_matrix
from molvex import Confpool

NO_ISOMORPHISMS = ("No isomorphisms were generated yet. Run generate_connectivity and "
                   "generate_isomorphisms")


def load(name, count, ignore_elements=("HCarbon",)):
    p = Confpool()
    p.include_from_file(str(DATA_DIR / f"{name}.xyz"))
    p = p.clone_subset(list(range(count)))
    p.generate_connectivity(0, ignore_elements=list(ignore_elements))
    p.generate_isomorphisms()
    return p


@pytest.mark.parametrize("name, count, ignore_elements", [
    ("ibuprofen", 40, ("HCarbon",)), ("tbutylphenoxy_dma", 40, ("HCarbon",)),
    ("ibuprofen", 12, ())])
@pytest.mark.parametrize("mirror_match", [True, False])
def test_matrix_matches_the_brute_force(name, count, ignore_elements, mirror_match):
    p = load(name, count, ignore_elements)
    matrix = p.get_rmsd_matrix(mirror_match)
    assert matrix.shape == (count, count) and matrix.dtype == np.float64
    assert matrix.flags.c_contiguous and matrix.strides == (8 * count, 8)
    np.testing.assert_allclose(matrix, brute_force_matrix(p, mirror_match), atol=1e-9)
    assert np.array_equal(matrix, matrix.T)  # bit for bit
    assert np.all(np.abs(np.diag(matrix)) < 1e-6)


def test_a_changed_result_leaves_the_ensemble_and_other_results_alone():
    p = load("ibuprofen", 5)
    before = [m.xyz.tolist() for m in p]
    first = p.get_rmsd_matrix()
    first[:] = -1.0
    second = p.get_rmsd_matrix()
    assert np.all(second >= 0.0)
    assert [m.xyz.tolist() for m in p] == before


def test_empty_and_single_structure_ensembles():
    empty = Confpool()
    empty.generate_isomorphisms(trivial=True)
    assert empty.get_rmsd_matrix().shape == (0, 0)
    single = pool_of([[0, 0, 0], [1.2, 0.3, 0], [0, 1, 0.7]])
    single.generate_isomorphisms(trivial=True)
    matrix = single.get_rmsd_matrix()
    assert matrix.shape == (1, 1) and abs(matrix[0, 0]) < 1e-12


def test_no_automorphisms_is_an_error():
    p = pool_of([[0, 0, 0]], [[1, 0, 0]])
    with pytest.raises(RuntimeError) as raised:
        p.get_rmsd_matrix()
    assert str(raised.value) == NO_ISOMORPHISMS


def test_every_automorphism_is_bounded_even_when_another_is_good():
    # C-O-C with one end far away: swapping the ends gives an RMSD of hundreds of A, the
    # identity 0. The matrix tries every automorphism and fails; the filter stops at the
    # identity's 0, below its cutoff.
    xyz = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [900.0, 300.0, 7.0]])
    p = Confpool()
    p.atom_symbols = ["C", "O", "C"]
    p.include_from_xyz(xyz, "a")
    p.include_from_xyz(xyz, "b")
    p.generate_connectivity(0, add_bonds=[[0, 1], [1, 2]])
    assert p.generate_isomorphisms() == 2
    with pytest.raises(RuntimeError, match=r"^Unreasonably high RMSD encountered: \S+ A$"):
        p.get_rmsd_matrix()
    assert p.rmsd_filter(0.1)["DelCount"] == 1


@pytest.fixture
def printed(monkeypatch):
    lines = []
    monkeypatch.setattr(utils, "py_print", lines.append)
    return lines


def test_progress_lines_of_four_structures(printed):
    p = load("ibuprofen", 4)
    p.get_rmsd_matrix(print_status=True)
    assert printed == ["Progress  0.00%, step = 0/4", "Progress 10.00%, step = 1/4",
                       "Progress 30.00%, step = 2/4", "Progress 60.00%, step = 3/4"]


def test_statistics_lines(printed):
    p = load("ibuprofen", 3)
    p.get_rmsd_matrix(print_stats=True)
    (text,) = printed
    match = re.fullmatch(r"RMSD matrix statistics:\nTime elapsed = (\S+) ms\n"
                         r"Per RMSD calc = (\S+) ms", text)
    assert match and float(match[2]) == pytest.approx(float(match[1]) / 6)


def test_nothing_is_printed_by_default(printed):
    load("ibuprofen", 3).get_rmsd_matrix()
    assert printed == []


def test_a_matrix_too_large_for_memory_raises_memory_error():
    from isolated import child_environment

    # 20 000 structures need a 3.2 GB matrix; with the address space limited to 1 GB the
    # allocation fails before anything is computed. A child process keeps the limit to itself.
    script = textwrap.dedent("""
        import resource
        import numpy as np
        from molvex import Confpool
        p = Confpool()
        p.atom_symbols = ["C"]
        for k in range(20000):
            p.include_from_xyz(np.array([[float(k), 0.0, 0.0]]), "")
        p.generate_isomorphisms(trivial=True)
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, resource.RLIM_INFINITY))
        try:
            p.get_rmsd_matrix()
        except MemoryError:
            print("MemoryError", len(p))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=child_environment(), timeout=120)
    assert done.stdout.strip() == "MemoryError 20000", done.stderr


def test_ctrl_c_stops_the_matrix(monkeypatch):
    def on_alarm(signum, frame):
        raise KeyboardInterrupt

    with alarm_handler(on_alarm) as alarm_in:
        # 1728 automorphisms for each of 45 150 cells: minutes of work without the check.
        p = load("ibuprofen", 300, ignore_elements=())
        alarm_in(0.3)
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            p.get_rmsd_matrix()
        assert time.monotonic() - start < 5.0


def test_a_signal_handler_that_drops_the_automorphisms_cannot_break_the_matrix():
    p = load("ibuprofen", 300, ignore_elements=())
    with alarm_handler(lambda signum, frame: p.drop_isomorphisms()) as alarm_in:
        alarm_in(0.2)
        with pytest.raises(RuntimeError, match="^Automorphisms of the ensemble changed while "
                                               "the RMSD matrix was computed$"):
            p.get_rmsd_matrix()


def test_registration_signatures_and_positional_mirror_match():
    names = list(Confpool.__dict__)
    start = names.index("get_isomorphisms_list")
    assert names[start:start + 4] == ["get_isomorphisms_list", "rmsd_filter", "get_rmsd_matrix",
                                      "get_connectivity"]
    assert Confpool.rmsd_filter.__doc__.splitlines()[0] == (
        "rmsd_filter(self: molvex_base.Confpool, rmsd_cutoff: float, inplace: bool = True, "
        "energy_threshold: float = 0.0, energy_key: str = '', mirror_match: bool = True, "
        "print_status: bool = False, num_threads: int = 1, **kwargs) -> dict")
    assert Confpool.get_rmsd_matrix.__doc__.splitlines()[0] == (
        "get_rmsd_matrix(self: molvex_base.Confpool, mirror_match: bool = True, "
        "print_status: bool = False, print_stats: bool = False) -> numpy.ndarray[numpy.float64]")
    tetrahedron = np.array([[0, 0, 0], [1.5, 0, 0], [0, 1.2, 0], [0, 0, 0.9]])
    p = pool_of(tetrahedron, tetrahedron * [-1, 1, 1])
    p.generate_isomorphisms(trivial=True)
    assert p.get_rmsd_matrix()[1, 0] < 1e-9 < 0.1 < p.get_rmsd_matrix(False)[1, 0]
