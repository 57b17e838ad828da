"""Duplicate removal by symmetry-aware RMSD: the keep rule against a numpy brute force over the
networkx automorphisms, equal results for every thread count, the energy window, precomputed
matrices, the copy form, errors and the state they leave, progress lines, Ctrl-C, and thread
counts beyond what the machine or its process limit allows."""
import os
import threading
import time

import numpy as np
import pytest

import molvex.pyutils.utils as utils
from conftest import DATA_DIR, alarm_handler, pool_of
from kabsch_reference import brute_force_matrix
from molvex import Confpool

THREADS = [1, 2, 3, 8]
NO_ISOMORPHISMS = ("No isomorphisms were generated yet. Run generate_connectivity and "
                   "generate_isomorphisms")
STATS_KEYS = ["DelCount", "TimeElapsed", "NRMSDCalcs", "NEnergySkipped"]


def keep_rule(matrix, cutoff, energies=None, window=0.0):
    """The filter's decisions from its definition: a structure goes when it is closer than the
    cutoff to any earlier one inside the energy window. Returns (keep, calcs, skipped)."""
    n = len(matrix)
    keep, calcs, skipped = [True] * n, 0, 0
    for r in range(n):
        for c in range(r):
            if energies is not None and abs(energies[r] - energies[c]) > window:
                skipped += 1
                continue
            calcs += 1
            if matrix[r][c] < cutoff:
                keep[r] = False
    return keep, calcs, skipped


def load(name, count, ignore_elements=("HCarbon",)):
    p = Confpool()
    p.include_from_file(str(DATA_DIR / f"{name}.xyz"))
    p = p.clone_subset(list(range(count)))
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0, ignore_elements=list(ignore_elements))
    p.generate_isomorphisms()
    return p


def sorted_as_the_filter_sorts(p, matrix):
    """The ensemble and its matrix in the order the energy window's sort leaves (ties of equal
    energies keep their order)."""
    q = p.sort("Energy", inplace=False)
    order = [p.descr.index(d) for d in q.descr]
    return q, np.asarray(matrix)[np.ix_(order, order)]


def stats_of(result):
    return {key: result[key] for key in ("DelCount", "NRMSDCalcs", "NEnergySkipped")}


@pytest.fixture(scope="module")
def ensembles():
    """Bundled subsets with their brute-force matrices (sorted by energy, as the window needs)."""
    cases = {}
    for name in ("ibuprofen", "tbutylphenoxy_dma"):
        p = load(name, 120)
        p.sort("Energy")
        cases[name] = (p, brute_force_matrix(p))
    return cases


def random_ensemble(seed, n=70):
    """Bundled structures, each repeated a few times relabelled by a random automorphism,
    rotated, moved and jittered, in random order with random energies."""
    rng = np.random.default_rng(seed)
    source = load("tbutylphenoxy_dma", 300)
    automorphisms = source.get_isomorphisms_list()
    p = Confpool()
    p.atom_symbols = source.atom_symbols
    for k in range(n):
        xyz = source[int(rng.integers(0, 12))].xyz
        xyz = xyz[automorphisms[int(rng.integers(0, len(automorphisms)))]]
        q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
        jitter = rng.choice([0.0, 0.05, 0.3]) if k else 0.0  # the graph comes from the first
        p.include_from_xyz(xyz @ q + rng.normal(size=3) + jitter * rng.normal(size=xyz.shape),
                           f"r{k}")
    p["Energy"] = lambda m: float(rng.integers(0, 8)) * 0.5
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    return p


@pytest.mark.parametrize("name", ["ibuprofen", "tbutylphenoxy_dma"])
@pytest.mark.parametrize("cutoff, window", [(0.3, 0.0), (0.5, 1.0), (0.15, 3.0)])
def test_bundled_removals_match_the_brute_force_for_every_thread_count(
        ensembles, name, cutoff, window):
    p, matrix = ensembles[name]
    q, matrix = sorted_as_the_filter_sorts(p, matrix) if window else (p, matrix)
    energies = q["Energy"] if window else None
    keep, calcs, skipped = keep_rule(matrix, cutoff, energies, window)
    expected_descr = [d for d, kept in zip(q.descr, keep) if kept]
    assert 0 < keep.count(False) < len(keep) - 1
    window_args = {"energy_threshold": window, "energy_key": "Energy"} if window else {}
    for threads in THREADS:
        result = p.rmsd_filter(cutoff, inplace=False, num_threads=threads, **window_args)
        assert stats_of(result) == {"DelCount": keep.count(False), "NRMSDCalcs": calcs,
                                    "NEnergySkipped": skipped}, threads
        assert result["Object"].descr == expected_descr


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_removals_match_the_brute_force_and_the_own_matrix(seed):
    p = random_ensemble(seed)
    p.sort("Energy")
    reference = brute_force_matrix(p)
    own = p.get_rmsd_matrix()
    np.testing.assert_allclose(own, reference, atol=1e-9)
    for window in (0.0, 1.0):
        q, matrix = sorted_as_the_filter_sorts(p, reference) if window else (p, reference)
        energies = q["Energy"] if window else None
        keep, calcs, skipped = keep_rule(matrix, 0.25, energies, window)
        assert 0 < keep.count(False) < len(keep) - 1
        window_args = {"energy_threshold": window, "energy_key": "Energy"} if window else {}
        expected = [d for d, kept in zip(q.descr, keep) if kept]
        outcomes = []
        for threads in THREADS:
            computed = p.rmsd_filter(0.25, inplace=False, num_threads=threads, **window_args)
            given = p.rmsd_filter(0.25, inplace=False, num_threads=threads,
                                  rmsd_matrix=sorted_as_the_filter_sorts(p, own)[1] if window
                                  else own, **window_args)
            assert computed["Object"].descr == given["Object"].descr == expected
            assert stats_of(given) == {"DelCount": keep.count(False), "NRMSDCalcs": 0,
                                       "NEnergySkipped": skipped}
            outcomes.append(stats_of(computed))
        assert outcomes == [{"DelCount": keep.count(False), "NRMSDCalcs": calcs,
                             "NEnergySkipped": skipped}] * len(THREADS)


def test_whole_bundled_ensembles_give_the_same_result_on_every_thread_count():
    for name in ("ibuprofen", "tbutylphenoxy_dma"):
        p = load(name, 300)
        results = [p.rmsd_filter(0.2, inplace=False, num_threads=t, energy_threshold=2.0,
                                 energy_key="Energy") for t in THREADS]
        assert len({tuple(r["Object"].descr) for r in results}) == 1
        assert len({tuple(stats_of(r).items()) for r in results}) == 1
        assert results[0]["DelCount"] > 100


def matrix_pool(n, energies=None):
    """n one-atom structures with the trivial automorphism, for filtering by a given matrix."""
    p = pool_of(*[[[float(k), 0.0, 0.0]] for k in range(n)]) if n else Confpool()
    if energies is not None:
        p["E"] = lambda m: energies[m.idx]
    p.generate_isomorphisms(trivial=True)
    return p


@pytest.mark.parametrize("threads", [1, 4])
def test_a_structure_similar_to_a_removed_one_goes_too(threads):
    p = matrix_pool(3)
    matrix = np.array([[0, 9, 9], [0.1, 0, 9], [5.0, 0.1, 0]])
    result = p.rmsd_filter(0.2, rmsd_matrix=matrix, num_threads=threads)
    assert result["DelCount"] == 2 and p.descr == ["s0"]


@pytest.mark.parametrize("threads", [1, 4])
def test_of_equal_energy_duplicates_the_first_in_the_current_order_stays(threads):
    # Thirty copies of one structure at one energy, in an order other than the order of making:
    # an unstable energy sort would put any of them first.
    tetrahedron = [[0, 0, 0], [1.5, 0, 0], [0, 1.2, 0], [0, 0, 0.9]]
    p = pool_of(*[tetrahedron] * 30)
    p["E"] = lambda m: 1.0
    p["Turn"] = lambda m: float((7 * m.idx) % 30)
    p.sort("Turn", ascending=False)
    first = p.descr[0]
    p.generate_isomorphisms(trivial=True)
    result = p.rmsd_filter(0.1, energy_threshold=0.5, energy_key="E", num_threads=threads)
    assert result["DelCount"] == 29 and p.descr == [first]


@pytest.mark.parametrize("threads", [1, 3])
def test_cutoff_and_energy_window_bounds_are_exclusive_and_inclusive(threads):
    # 0.25 is exact in binary: a value equal to the cutoff is not similar, and two energies
    # exactly one window apart are compared.
    p = matrix_pool(3, energies=[0.0, 0.5, 2.0])
    matrix = np.array([[0, 0, 0], [0.25, 0, 0], [0.1, 0.1, 0]])
    result = p.rmsd_filter(0.25, energy_threshold=0.5, energy_key="E", rmsd_matrix=matrix,
                           num_threads=threads)
    assert stats_of(result) == {"DelCount": 0, "NRMSDCalcs": 0, "NEnergySkipped": 2}
    assert p.descr == ["s0", "s1", "s2"]


@pytest.mark.parametrize("threads", [1, 2])
def test_precomputed_matrix_is_read_only_below_the_diagonal_and_used_as_given(threads):
    # The diagonal and upper triangle would remove everything if read; 300 and more and NaN
    # are accepted, NaN never similar; only (3, 0) is similar.
    lower = np.array([[0, 0, 0, 0], [500.0, 0, 0, 0], [np.nan, 1e308, 0, 0],
                      [0.05, np.nan, 300.0, 0]])
    matrix = lower + np.triu(np.full((4, 4), -1.0))
    p = matrix_pool(4)
    result = p.rmsd_filter(0.1, rmsd_matrix=matrix, num_threads=threads)
    assert result["DelCount"] == 1 and p.descr == ["s0", "s1", "s2"]


@pytest.mark.parametrize("form", ["fortran", "nested_list", "int_array", "strided_view"])
def test_precomputed_matrix_is_converted_and_read_through_its_strides(form):
    logical = np.array([[0, 5, 5], [0, 0, 5], [5, 0, 0]])  # (1, 0) and (2, 1) similar
    given = {"fortran": np.asfortranarray(logical.astype(float)),
             "nested_list": logical.tolist(),
             "int_array": logical.astype(np.int32),
             "strided_view": np.repeat(np.repeat(logical, 2, axis=0), 3, axis=1)[::2, ::3]}[form]
    p = matrix_pool(3)
    assert p.rmsd_filter(0.5, rmsd_matrix=given)["DelCount"] == 2


def test_other_keyword_arguments_are_ignored():
    p = matrix_pool(3)
    result = p.rmsd_filter(0.5, unknown=1, rmsd_matrix=np.zeros((3, 3)), another="x")
    assert result["DelCount"] == 2


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("n", [0, 1])
def test_no_pair_no_count(n, threads):
    p = matrix_pool(n)
    result = p.rmsd_filter(0.5, num_threads=threads)
    assert list(result) == STATS_KEYS
    assert stats_of(result) == {"DelCount": 0, "NRMSDCalcs": 0, "NEnergySkipped": 0}
    assert len(p) == n


@pytest.mark.parametrize("cutoff", [0.0, -1.0, float("nan")])
def test_cutoffs_that_nothing_is_below_remove_nothing(cutoff):
    p = pool_of([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                [[0, 0, 0], [1, 0, 0], [0, 1, 0]])
    p.generate_isomorphisms(trivial=True)
    result = p.rmsd_filter(cutoff, num_threads=2)
    assert stats_of(result) == {"DelCount": 0, "NRMSDCalcs": 3, "NEnergySkipped": 0}


def test_mirror_images_are_duplicates_only_with_mirror_match():
    tetrahedron = np.array([[0, 0, 0], [1.5, 0, 0], [0, 1.2, 0], [0, 0, 0.9]])
    p = pool_of(tetrahedron, tetrahedron * [-1, 1, 1])
    p.generate_isomorphisms(trivial=True)
    assert p.rmsd_filter(0.1, mirror_match=False, inplace=False)["DelCount"] == 0
    assert p.rmsd_filter(0.1, mirror_match=True, inplace=False)["DelCount"] == 1


def test_copy_form_filters_a_sorted_copy_and_leaves_the_ensemble_alone(ensembles):
    p, _ = ensembles["ibuprofen"]
    p = p.clone_subset(list(range(len(p)))[::-1])  # descending energies
    before = (p.descr, [m.xyz.tolist() for m in p])
    result = p.rmsd_filter(0.3, inplace=False, energy_threshold=1.0, energy_key="Energy",
                           num_threads=2)
    assert list(result) == STATS_KEYS + ["Object"]
    assert isinstance(result["TimeElapsed"], float) and result["TimeElapsed"] >= 0.0
    assert (p.descr, [m.xyz.tolist() for m in p]) == before
    copy = result["Object"]
    assert len(copy) == len(p) - result["DelCount"]
    assert copy["Energy"] == sorted(copy["Energy"])
    in_place = p.rmsd_filter(0.3, energy_threshold=1.0, energy_key="Energy", num_threads=2)
    assert list(in_place) == STATS_KEYS
    assert p.descr == copy.descr


def test_time_elapsed_is_the_run_in_seconds(monkeypatch):
    # The first and the last progress line are printed inside the timed part of the run; each
    # takes 0.05 s here, so the run lasts at least 0.1 s and at most as long as the whole call.
    monkeypatch.setattr(utils, "py_print", lambda text: time.sleep(0.05))
    p = matrix_pool(3)
    start = time.monotonic()
    result = p.rmsd_filter(0.5, print_status=True, rmsd_matrix=np.zeros((3, 3)))
    took = time.monotonic() - start
    assert 0.1 <= result["TimeElapsed"] <= took


ENERGY_ERRORS = [
    ({"energy_key": "E", "energy_threshold": -1.0}, RuntimeError, "Energy threshold cannot be negative"),
    ({"energy_key": "E", "energy_threshold": float("nan")}, RuntimeError, "Energy threshold cannot be negative"),
    ({"energy_key": "E"}, RuntimeError, "Either energy_key or energy_threshold not provided"),
    ({"energy_threshold": -0.5}, RuntimeError, "Energy threshold cannot be negative"),
    ({"energy_threshold": float("nan")}, RuntimeError, "Energy threshold cannot be negative"),
    ({"energy_threshold": 0.5}, RuntimeError, "Either energy_key or energy_threshold not provided"),
    ({"energy_key": "missing", "energy_threshold": 1.0}, IndexError, None),
    ({"num_threads": 0}, RuntimeError, "Number of threads must be 1 or greater. 0 was given."),
    ({"num_threads": -3, "energy_key": "E", "energy_threshold": 1.0}, RuntimeError,
     "Number of threads must be 1 or greater. -3 was given."),
]


@pytest.mark.parametrize("inplace", [True, False])
@pytest.mark.parametrize("arguments, error, message", ENERGY_ERRORS)
def test_argument_errors_change_nothing(arguments, error, message, inplace):
    p = matrix_pool(3, energies=[2.0, 1.0, 0.0])
    with pytest.raises(error) as raised:
        p.rmsd_filter(0.5, inplace=inplace, rmsd_matrix=np.zeros((3, 3)), **arguments)
    if message is not None:
        assert str(raised.value) == message
    assert p.descr == ["s0", "s1", "s2"]


WINDOW = {"energy_key": "E", "energy_threshold": 10.0}


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("matrix, error, message", [
    (np.zeros((3, 4)), RuntimeError, "Mismatch between dimensions of RMSD matrix 3x4 and Nstructures=3"),
    (np.zeros((4, 4)), RuntimeError, "Mismatch between dimensions of RMSD matrix 4x4 and Nstructures=3"),
    # A 3x2 matrix holds every pair below the diagonal, and a 2x2 one would be read past its
    # end: neither may be taken for three structures.
    (np.zeros((3, 2)), RuntimeError, "Mismatch between dimensions of RMSD matrix 3x2 and Nstructures=3"),
    (np.zeros((2, 2)), RuntimeError, "Mismatch between dimensions of RMSD matrix 2x2 and Nstructures=3"),
    (np.zeros(9), IndexError, None),
    (np.zeros((3, 3, 1)), IndexError, None),
    ([["a", "b", "c"]] * 3, ValueError, None),
])
def test_matrix_errors_leave_the_ensemble_sorted_but_unfiltered(matrix, error, message, threads):
    p = matrix_pool(3, energies=[2.0, 1.0, 0.0])
    with pytest.raises(error) as raised:
        p.rmsd_filter(0.5, rmsd_matrix=matrix, num_threads=threads, **WINDOW)
    if message is not None:
        assert str(raised.value) == message
    assert p.descr == ["s2", "s1", "s0"]


def test_missing_automorphisms_are_reported_after_the_sort():
    p = pool_of([[0, 0, 0]], [[1, 0, 0]], [[2, 0, 0]])
    p["E"] = lambda m: -m.idx
    for arguments in ({}, {"rmsd_matrix": np.zeros((3, 3))}, WINDOW):
        with pytest.raises(RuntimeError) as raised:
            p.rmsd_filter(0.5, **arguments)
        assert str(raised.value) == NO_ISOMORPHISMS
    assert p.descr == ["s2", "s1", "s0"]


def blown_up(p, index, scale):
    xyz = p[index].xyz
    p[index].xyz = (xyz - xyz.mean(axis=0)) * scale


@pytest.mark.parametrize("threads", [1, 2, 4])
def test_an_unreasonable_rmsd_fails_with_nothing_removed(ensembles, threads):
    p, _ = ensembles["ibuprofen"]
    p = p.clone_subset(list(range(30)))
    blown_up(p, 20, 500.0)
    before = p.descr
    with pytest.raises(RuntimeError, match=r"^Unreasonably high RMSD encountered: \S+ A$"):
        p.rmsd_filter(0.3, num_threads=threads)
    assert p.descr == before


def test_two_failing_blocks_raise_the_earlier_ones_error(ensembles):
    # 13 structures on 2 threads: blocks T(6, 6, 6, 6), R(6, 0, 6, 3), R(6, 3, 6, 3) meet
    # structure 11 after ten or more pairs, R(12, 0, 1, 12) meets structure 12 at once.
    p, _ = ensembles["tbutylphenoxy_dma"]
    p = p.clone_subset(list(range(13)))
    blown_up(p, 11, 400.0)
    blown_up(p, 12, 3000.0)
    with pytest.raises(RuntimeError) as expected:
        p[11].rmsd(p[6])  # the first pair of the first failing block
    for _ in range(10):
        with pytest.raises(RuntimeError) as raised:
            p.rmsd_filter(0.3, num_threads=2)
        assert str(raised.value) == str(expected.value)
    assert len(p) == 13


@pytest.fixture
def printed(monkeypatch):
    """Lines sent to py_print, with the thread that sent each."""
    lines = []
    monkeypatch.setattr(utils, "py_print", lambda text: lines.append((text, threading.get_ident())))
    return lines


@pytest.mark.parametrize("threads", [1, 2, 8])
def test_progress_lines_come_from_the_calling_thread_and_stay_few(ensembles, printed, threads):
    p, _ = ensembles["tbutylphenoxy_dma"]
    p.rmsd_filter(0.3, inplace=False, num_threads=threads, print_status=True)
    texts = [text for text, _ in printed]
    pairs = len(p) * (len(p) - 1) // 2
    assert texts[0] == f"Progress  0.00%, pairs = 0/{pairs}"
    assert texts[-1] == f"Progress 100.00%, pairs = {pairs}/{pairs}"
    assert 2 <= len(texts) <= 102
    assert {thread for _, thread in printed} == {threading.get_ident()}
    for text in texts:
        assert text.startswith("Progress ") and text.endswith(f"/{pairs}")


def test_nothing_is_printed_without_print_status(ensembles, printed):
    p, _ = ensembles["tbutylphenoxy_dma"]
    p.rmsd_filter(0.3, inplace=False, num_threads=4)
    assert printed == []


@pytest.fixture
def interrupt_after():
    """Raise KeyboardInterrupt in the main thread after the given delay, as Ctrl-C does; the
    signal arrives while the compiled call holds the interpreter."""
    def on_alarm(signum, frame):
        raise KeyboardInterrupt

    with alarm_handler(on_alarm) as alarm_in:
        yield alarm_in


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_the_filter_with_nothing_removed(interrupt_after, threads):
    # With every hydrogen the molecule has 1728 automorphisms, and a negative cutoff makes
    # every scan run to its end: the whole call would take a minute or more.
    p = load("ibuprofen", 300, ignore_elements=())
    before = p.descr
    interrupt_after(0.3)
    start = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        p.rmsd_filter(-1.0, num_threads=threads)
    assert time.monotonic() - start < 5.0
    assert p.descr == before


@pytest.mark.parametrize("threads", [1, 4])
def test_a_signal_handler_that_edits_the_ensemble_cannot_break_the_run(threads):
    # The run reads its own copy of the structures; the edit then stops it before any removal.
    p = load("ibuprofen", 60, ignore_elements=())
    before = p.descr

    def on_alarm(signum, frame):
        del p[0]
        p.drop_isomorphisms()

    with alarm_handler(on_alarm) as alarm_in:
        alarm_in(0.2)
        with pytest.raises(RuntimeError,
                           match=r"^The ensemble changed during the call to rmsd_filter$"):
            p.rmsd_filter(-1.0, num_threads=threads)
    assert p.descr == before[1:]


def task_count():
    """Threads of this process."""
    return len(os.listdir("/proc/self/task"))


def settled_task_count(expected):
    """Threads of this process once joined threads have left (they stay listed a moment)."""
    deadline = time.monotonic() + 2.0
    while task_count() > expected and time.monotonic() < deadline:
        time.sleep(0.01)
    return task_count()


def test_a_thread_count_beyond_the_machine_starts_only_the_workers_it_can_use(monkeypatch):
    # With every hydrogen (1728 automorphisms) the run lasts long enough for progress lines
    # while the workers run; 1000 requested threads split the pairs into many small blocks.
    p = load("ibuprofen", 40, ignore_elements=())
    during = []
    monkeypatch.setattr(utils, "py_print", lambda text: during.append((text, task_count())))
    before = task_count()
    many = p.rmsd_filter(0.5, inplace=False, num_threads=1000, print_status=True,
                         energy_threshold=0.5, energy_key="Energy")
    after = settled_task_count(before)
    one = p.rmsd_filter(0.5, inplace=False, num_threads=1, energy_threshold=0.5,
                        energy_key="Energy")
    assert stats_of(many) == stats_of(one)
    assert many["Object"].descr == one["Object"].descr
    assert one["DelCount"] > 0 and one["NEnergySkipped"] > 0
    running = [count for text, count in during[1:-1]]
    assert running, "no progress line while the workers ran"
    assert before < max(running) <= before + os.cpu_count()
    assert after == before


@pytest.mark.parametrize("name", ["ibuprofen", "tbutylphenoxy_dma"])
@pytest.mark.parametrize("window", [0.0, 1.0])
def test_huge_thread_counts_give_the_result_of_the_machines_count(ensembles, name, window):
    p, _ = ensembles[name]
    window_args = {"energy_threshold": window, "energy_key": "Energy"} if window else {}
    machine = p.rmsd_filter(0.3, inplace=False, num_threads=os.cpu_count(), **window_args)
    assert 0 < machine["DelCount"] < len(p) - 1
    for threads in (100000, 2**31 - 1):
        result = p.rmsd_filter(0.3, inplace=False, num_threads=threads, **window_args)
        assert stats_of(result) == stats_of(machine), threads
        assert result["Object"].descr == machine["Object"].descr, threads


HUGE_THREAD_COUNT_SCRIPT = """
    import json, os, resource
    import numpy as np
    from molvex import Confpool

    def peak_address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmPeak:"):
                    return int(line.split()[1]) * 1024

    n = 2000
    p = Confpool()
    p.atom_symbols = ["C"]
    for k in range(n):
        p.include_from_xyz(np.array([[float(k), 0.0, 0.0]]), f"s{k}")
    p.generate_isomorphisms(trivial=True)
    matrix = np.random.default_rng(7).uniform(0.0, 1.0, size=(n, n))

    def run(threads):
        try:
            result = p.rmsd_filter(0.002, inplace=False, rmsd_matrix=matrix, num_threads=threads)
        except (MemoryError, RuntimeError) as error:
            return {"error": f"{type(error).__name__}: {error}"}
        return {"stats": [result[key] for key in ("DelCount", "NRMSDCalcs", "NEnergySkipped")],
                "kept": result["Object"].descr}

    # At least two threads, so that this run starts its workers too.
    machine = run(max(os.cpu_count(), 2))
    # Room for no more than the run on the machine's count took, and a little.
    limit = peak_address_space() + (64 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    print(json.dumps({"machine": machine, "huge": run(2**31 - 1)}))
"""


def test_a_huge_thread_count_needs_no_more_memory_than_the_machines_count():
    # A split made for the asked count instead of the workers would give 2000 structures about
    # a million blocks, each with its own calculator and bit rows: hundreds of megabytes more.
    import json

    from isolated import run_python
    done = run_python(HUGE_THREAD_COUNT_SCRIPT, timeout=60)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    assert "error" not in report["machine"], report["machine"]
    assert 0 < report["machine"]["stats"][0] < 1999
    assert report["huge"] == report["machine"]


THREAD_LIMIT_SCRIPT = """
    import errno, json, os, resource, sys, threading, time
    from molvex import Confpool

    def tasks(settle_at=None):
        # Joined threads stay listed, and counted by the process limit, for a moment.
        deadline = time.monotonic() + 2.0
        while settle_at is not None and time.monotonic() < deadline:
            if len(os.listdir("/proc/self/task")) <= settle_at:
                break
            time.sleep(0.01)
        return len(os.listdir("/proc/self/task"))

    def user_tasks(uid):
        count = 0
        for task in os.scandir("/proc"):
            if not task.name.isdigit():
                continue
            try:
                for thread in os.scandir(f"/proc/{task.name}/task"):
                    with open(f"{thread.path}/status") as status:
                        for line in status:
                            if line.startswith("Uid:"):
                                count += int(line.split()[1]) == uid
            except OSError:
                pass  # the process has ended
        return count

    def startable(most):
        # How many more threads can start now; they are all joined again.
        release = threading.Event()
        started = []
        try:
            while len(started) < most:
                started.append(threading.Thread(target=release.wait))
                started[-1].start()
        except RuntimeError:
            started.pop()
        release.set()
        for thread in started:
            thread.join()
        tasks(settle_at=alone)
        return len(started)

    alone = tasks()
    p = Confpool()
    p.include_from_file(sys.argv[1])
    p = p.clone_subset(list(range(30)))
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0, ignore_elements=["HCarbon"])
    p.generate_isomorphisms()
    # What the ensemble must be after each failing call: as it was, then sorted by energy.
    expected = [p.clone_subset(list(range(len(p)))), p.sort("Energy", inplace=False)]
    try:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    except OSError as error:
        print(json.dumps({"skip": f"cannot drop privileges: {error}"}))
        sys.exit(0)
    # The process limit counts every thread of the user on the machine: aim it so that exactly
    # the wanted number of threads can start, and check that it does.
    wanted = int(sys.argv[2])
    hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
    limit = user_tasks(65534) + wanted
    for attempt in range(5):
        resource.setrlimit(resource.RLIMIT_NPROC, (limit, hard))
        can = startable(wanted + 2)
        if can == wanted:
            break
        limit += wanted - can
    else:
        print(json.dumps({"skip": f"could not aim the process limit at {wanted} threads"}))
        sys.exit(0)

    threads_before = tasks()
    outcomes = []
    windows = ({}, {"energy_key": "Energy", "energy_threshold": 1.0})
    for window, ensemble in zip(windows, expected):
        start = time.monotonic()
        try:
            p.rmsd_filter(0.3, num_threads=1000, **window)
            error = None
        except RuntimeError as raised:
            error = str(raised)
        seconds = time.monotonic() - start
        outcomes.append({"error": error, "seconds": seconds,
                         "threads": tasks(settle_at=threads_before),
                         "as_expected": p.descr == ensemble.descr and len(p) == 30 and all(
                             (m.xyz == e.xyz).all() for m, e in zip(p, ensemble))})
    print(json.dumps({"threads_before": threads_before, "outcomes": outcomes}))
"""


@pytest.mark.parametrize("can_start", [0, 1])
def test_threads_that_cannot_start_are_an_error_at_once_with_nothing_removed(can_start):
    import errno
    import json

    from isolated import run_python
    workers = os.cpu_count()
    if can_start >= workers:
        pytest.skip(f"a failure after {can_start} started workers needs more than {workers}")
    expected = (f"Could not start threads: 1000 were asked for, {can_start} of {workers} "
                f"workers started ({os.strerror(errno.EAGAIN)})")
    # The limit counts the user's threads machine-wide: a process of the same user that starts
    # or ends between aiming and the call shifts where the failure falls, so that is retried.
    for attempt in range(3):
        done = run_python(THREAD_LIMIT_SCRIPT, str(DATA_DIR / "ibuprofen.xyz"), str(can_start),
                          timeout=60)
        assert done.returncode == 0, done.stderr
        report = json.loads(done.stdout)
        if "skip" in report:
            pytest.skip(report["skip"])
        if all(outcome["error"] == expected for outcome in report["outcomes"]):
            break
    # Without an energy window the ensemble is as it was; with one it ends sorted, as after
    # any failure that follows the sort.
    assert len(report["outcomes"]) == 2
    for outcome in report["outcomes"]:
        assert outcome["error"] == expected
        assert outcome["seconds"] < 5.0
        assert outcome["threads"] == report["threads_before"]
        assert outcome["as_expected"]
