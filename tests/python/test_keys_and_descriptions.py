"""Float keys and descriptions: setting, parsing, cutoffs, filters, counts, sorting, tables."""
import math
import re

import numpy as np
import pytest

import molvex.pyutils.utils
from molvex import Confpool

from conftest import base_xyz, cast_error

NUMBER = r"[-+]?(?:\d*\.\d+|\d+)"
UNSIGNED = r"^\d+$"
BAD_CAST = "bad lexical cast: source type value could not be interpreted as target"
MAP_LOOKUP = "_Map_base::at"


def exact(text):
    return "^" + re.escape(text) + "$"


def nth_number(text, n):
    """The n-th number of a description that carries a sign or a decimal point, or None."""
    qualifying = [t for t in re.findall(NUMBER, text) if not re.search(UNSIGNED, t)]
    return float(qualifying[n - 1]) if len(qualifying) >= n else None


def cutoff_oracle(values, cutoff, upper):
    """The values kept by an energy window cut, and the number removed."""
    if not values:
        return [], 0
    reference = values[0]
    for value in values:
        if (value < reference) if upper else (value > reference):
            reference = value
    kept = [v for v in values if not ((v - reference if upper else reference - v) > cutoff)]
    return kept, len(values) - len(kept)


def same_values(a, b):
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y))
                                    for x, y in zip(a, b))


def origin(m):
    """The index a structure of make_pool had when it was made ('s7' -> 7)."""
    return int(m.descr[1:])


class Stop(Exception):
    pass


# Confpool.__setitem__

def test_setitem_calls_the_function_for_every_structure(make_pool):
    p = make_pool(3)
    p["E"] = lambda m: m.idx * 1.5
    assert p["E"] == [0.0, 1.5, 3.0]
    p["E"] = lambda m: -m.idx
    assert p["E"] == [0.0, -1.0, -2.0] and all(type(v) is float for v in p["E"])


class Number:
    def __float__(self):
        return 2.75


class Index:
    def __index__(self):
        return 4


@pytest.mark.parametrize("result, stored", [(7, 7.0), (True, 1.0), (np.float32(0.5), 0.5),
                                            (np.int64(-3), -3.0), (Number(), 2.75),
                                            (Index(), 4.0), (float("inf"), math.inf)])
def test_setitem_converts_results_to_float(make_pool, result, stored):
    p = make_pool(2)
    p["E"] = lambda m: result
    assert p["E"] == [stored, stored]


@pytest.mark.parametrize("bad", ["1.0", None, [1.0], object()])
def test_setitem_result_that_is_no_number_keeps_earlier_values(make_pool, bad):
    p = make_pool(3, keys={"E": [5.0, 6.0, 7.0]})
    message = cast_error(type(bad)) + "'double'$"
    with pytest.raises(RuntimeError, match=message):
        p["E"] = lambda m: bad if m.idx == 1 else 10.0 + m.idx
    assert p["E"] == [10.0, 6.0, 7.0]
    with pytest.raises(RuntimeError, match=message):
        p["New"] = lambda m: bad
    assert p["New"] == [0.0, 0.0, 0.0]


def test_setitem_error_of_the_function_propagates_unchanged(make_pool):
    p = make_pool(3)
    error = Stop("from the callable")

    def failing(m):
        if m.idx == 2:
            raise error
        return 1.0

    with pytest.raises(Stop) as raised:
        p["E"] = failing
    assert raised.value is error
    assert p["E"] == [1.0, 1.0, 0.0]


@pytest.mark.parametrize("key", [5, None, b"E", 1.5])
def test_setitem_key_must_be_a_str(make_pool, key):
    p = make_pool(2)
    with pytest.raises(RuntimeError, match=exact(f"Expected str as key. Got a {key!r}")):
        p[key] = lambda m: 1.0
    assert p.as_table() == {}


@pytest.mark.parametrize("value", [3.0, "text", None, [1.0]])
def test_setitem_value_must_be_callable(make_pool, value):
    p = make_pool(2)
    message = f"Expected a function for keyvalue modification. Got a {value!r}"
    with pytest.raises(RuntimeError, match=exact(message)):
        p["E"] = value
    assert p.as_table() == {}


def test_setitem_on_an_empty_ensemble_creates_an_empty_key(make_pool):
    p = make_pool(0)
    calls = []
    p["Energy"] = lambda m: calls.append(m) or 1.0
    assert calls == [] and p.as_table() == {"Energy": []}


def test_setitem_reads_the_size_before_every_step(make_pool):
    p = make_pool(3)

    def shrinking(m):
        if m.idx == 0:
            del p[len(p) - 1]
        return 1.0 + m.idx

    p["E"] = shrinking
    assert p["E"] == [1.0, 2.0] and p.descr == ["s0", "s1"]


def test_key_names_are_compared_byte_for_byte(make_pool):
    p = make_pool(2)
    p["Energy"] = lambda m: 1.0
    p["energy"] = lambda m: 2.0
    p["Énergie"] = lambda m: 3.0
    assert p.as_table() == {"Energy": [1.0, 1.0], "energy": [2.0, 2.0], "Énergie": [3.0, 3.0]}


# MolProxy.__getitem__ and __setitem__

def test_proxy_reads_and_writes_one_value(make_pool):
    p = make_pool(3, keys={"E": [1.0, 2.0, 3.0]})
    assert [m["E"] for m in p] == [1.0, 2.0, 3.0]
    p[1]["E"] = -4.5
    p[2]["E"] = np.float64(0.25)
    assert p["E"] == [1.0, -4.5, 0.25]
    assert type(p[0]["E"]) is float


def test_proxy_setitem_creates_a_zero_filled_key(make_pool):
    p = make_pool(3)
    p[1]["New"] = 1.0
    assert p["New"] == [0.0, 1.0, 0.0]


@pytest.mark.parametrize("key", [5, None, b"E"])
def test_proxy_key_must_be_a_str(make_pool, key):
    m = make_pool(1, keys={"E": [1.0]})[0]
    message = exact(f"Expected string as a key. Got {key!r}")
    with pytest.raises(RuntimeError, match=message):
        m[key]
    with pytest.raises(RuntimeError, match=message):
        m[key] = 1.0


@pytest.mark.parametrize("value", [1, True, "1.0", None, np.float32(1.0)])
def test_proxy_value_must_be_a_float(make_pool, value):
    p = make_pool(2)
    with pytest.raises(RuntimeError, match=exact(f"Keys must refer to floats. Got {value!r}")):
        p[0]["E"] = value
    assert p.as_table() == {}


def test_proxy_of_an_unknown_key(make_pool):
    with pytest.raises(RuntimeError, match=exact("Unknown key 'X'")):
        make_pool(1, keys={"E": [1.0]})[0]["X"]


def test_stale_proxy_key_access_raises_index_error(make_pool):
    p = make_pool(3, keys={"E": [1.0, 2.0, 3.0]})
    m = p[2]
    del p[0]
    del p[0]
    with pytest.raises(IndexError):
        m["E"]
    with pytest.raises(IndexError):
        m["E"] = 5.0
    with pytest.raises(IndexError):
        m["Fresh"] = 5.0
    assert p.as_table() == {"E": [3.0], "Fresh": [0.0]}


# float_from_descr

DESCRIPTIONS = ["        -46.56750309", "Energy=-1.23", "Step 12: E = -3.5", "E 12 -46.5 3.0",
                "1e-5", "no numbers at all", "12 34 007", "+7 units", ".5 and -.25",
                "a-1.2.3", "Energy = 24.060226 kcal/mol conf 0", "-0 +0 x"]


@pytest.mark.parametrize("n", [1, 2, 3])
def test_float_from_descr_takes_the_nth_signed_or_decimal_number(make_pool, n):
    p = make_pool(len(DESCRIPTIONS), descriptions=DESCRIPTIONS)
    p.float_from_descr("Energy", n)
    expected = [nth_number(text, n) for text in DESCRIPTIONS]
    assert same_values(p["Energy"], [NAN if value is None else value for value in expected])


def test_float_from_descr_examples(make_pool):
    p = make_pool(5, descriptions=["        -46.56750309", "Energy=-1.23", "Step 12: E = -3.5",
                                   "E 12 -46.5 3.0", "1e-5"])
    p.float_from_descr("Energy", 1)
    assert p["Energy"] == [-46.56750309, -1.23, -3.5, -46.5, -5.0]
    p.float_from_descr("Second", 2)
    assert p["Second"][3] == 3.0


def test_float_from_descr_stores_nan_where_numbers_are_missing(make_pool):
    # Earlier values, a key's zero fill included, never stand in for a missing number.
    p = make_pool(4, keys={"E": [9.0, 8.0, 7.0, 6.0]},
                  descriptions=["E=-1.5", "nothing", "only 12", "E=2.5 F=+3.5"])
    p.float_from_descr("E", 1)
    assert same_values(p["E"], [-1.5, NAN, NAN, 2.5])
    p.float_from_descr("E", 2)
    assert same_values(p["E"], [NAN, NAN, NAN, 3.5])
    p.float_from_descr("E", 40)
    assert all(math.isnan(v) for v in p["E"])
    p.float_from_descr("New", 1)
    assert same_values(p["New"], [-1.5, NAN, NAN, 2.5])


def test_missing_energies_are_never_cut_and_sort_last(make_pool):
    # A structure without an energy used to read 0.0, which an energy window then kept while
    # it deleted the real energies around -46.
    descriptions = ["E=-46.56", "E=-46.50", "no energy here", "E=-46.55", "E=-40.0"]
    p = make_pool(len(descriptions), descriptions=descriptions)
    p.float_from_descr("E", 1)
    p.sort("E")
    assert p.descr == ["E=-46.56", "E=-46.55", "E=-46.50", "E=-40.0", "no energy here"]
    assert p.upper_cutoff("E", 0.03) == 2
    assert p.descr == ["E=-46.56", "E=-46.55", "no energy here"]
    assert p.lower_cutoff("E", 0.005) == 1
    assert p.descr == ["E=-46.55", "no energy here"]
    p.sort("E", ascending=False)
    assert p.descr == ["E=-46.55", "no energy here"]


@pytest.mark.parametrize("index", [0, -1, -2**31])
def test_float_from_descr_index_below_one(make_pool, index):
    p = make_pool(2, descriptions=["E=-1.5", "E=-2.5"])
    message = f"Index must be 1 or greater. {index} was given."
    with pytest.raises(RuntimeError, match=exact(message)):
        p.float_from_descr("Energy", index)
    assert p.as_table() == {"Energy": [0.0, 0.0]}


@pytest.mark.parametrize("index, error, message", [
    (1.0, TypeError, None), ("1", TypeError, None),
    (2**31, RuntimeError, cast_error(int) + "'int'$"),
    (-2**40, RuntimeError, cast_error(int) + "'int'$")])
def test_float_from_descr_index_type_and_range(make_pool, index, error, message):
    p = make_pool(1, descriptions=["E=-1.5"])
    with pytest.raises(error, match=message):
        p.float_from_descr("E", index)
    assert p.as_table() == ({} if error is TypeError else {"E": [0.0]})


def test_float_from_descr_asks_the_support_module_afresh(make_pool, monkeypatch):
    descriptions = ["E 12 -46.5 3.0", "x", "007 -1 +2 .3", "5 6"]
    calls = []
    original = molvex.pyutils.utils.get_matches

    def recording(pattern, text):
        calls.append((pattern, text))
        return iter(original(pattern, text))

    p = make_pool(len(descriptions), descriptions=descriptions)
    monkeypatch.setattr(molvex.pyutils.utils, "get_matches", recording)
    p.float_from_descr("E", 2)
    expected = []
    for text in descriptions:
        expected.append((NUMBER, text))
        found = 0
        for token in re.findall(NUMBER, text):
            expected.append((UNSIGNED, token))
            if not re.search(UNSIGNED, token):
                if found == 1:
                    break
                found += 1
    assert calls == expected
    assert same_values(p["E"], [3.0, NAN, 2.0, NAN])


def test_float_from_descr_token_that_is_no_number(make_pool, monkeypatch):
    original = molvex.pyutils.utils.get_matches

    def odd(pattern, text):
        return ["1.2.3"] if text == "bad" and pattern == NUMBER else original(pattern, text)

    p = make_pool(3, descriptions=["E=-1.5", "bad", "E=-2.5"])
    monkeypatch.setattr(molvex.pyutils.utils, "get_matches", odd)
    with pytest.raises(RuntimeError, match=exact(BAD_CAST)):
        p.float_from_descr("E", 1)
    assert p["E"] == [-1.5, 0.0, 0.0]


def test_float_from_descr_support_module_error_propagates(make_pool, monkeypatch):
    original = molvex.pyutils.utils.get_matches

    def failing(pattern, text):
        if text == "s2":
            raise Stop(text)
        return original(pattern, text)

    p = make_pool(3, descriptions=["-1.5", "-2.5", "s2"])
    monkeypatch.setattr(molvex.pyutils.utils, "get_matches", failing)
    with pytest.raises(Stop):
        p.float_from_descr("E", 1)
    assert p["E"] == [-1.5, -2.5, 0.0]


def test_float_from_descr_on_the_bundled_ensemble(bundled):
    p = bundled("ibuprofen")
    descriptions = p.descr
    p.float_from_descr("Energy", 1)
    energies = [float(text.split()[2]) for text in descriptions]
    assert p["Energy"] == energies
    # One number per description: a second one is missing everywhere.
    p.float_from_descr("Second", 2)
    assert len(p["Second"]) == 300 and all(math.isnan(v) for v in p["Second"])
    p.float_from_descr("Energy", 2)
    assert all(math.isnan(v) for v in p["Energy"])
    p.float_from_descr("Energy", 1)
    assert p["Energy"] == energies


# upper_cutoff and lower_cutoff

NAN, INF = float("nan"), float("inf")
WINDOWS = [
    ([-46.5675, -46.5431, -46.5600], 0.02),
    ([0.0, 0.5], 0.5),
    ([0.0, 0.5, 1.0, 0.25, 1.5], 0.5),
    ([NAN, 0.0, 5.0], 1.0),
    ([0.0, NAN, 5.0, -1.0], 1.0),
    ([2.0, 2.0, 2.0], 1e-9),
    ([INF, 0.0, 1.0], 2.0),
    ([-INF, 0.0], 2.0),
    ([3.0], 0.1),
]


@pytest.mark.parametrize("upper", [True, False], ids=["upper", "lower"])
@pytest.mark.parametrize("values, cutoff", WINDOWS)
def test_cutoffs_follow_the_window_rule(make_pool, values, cutoff, upper):
    p = make_pool(len(values), keys={"E": values, "Id": range(len(values))})
    cut = p.upper_cutoff if upper else p.lower_cutoff
    kept, removed = cutoff_oracle(values, cutoff, upper)
    assert cut("E", cutoff) == removed
    assert same_values(p["E"], kept)
    assert p.descr == [f"s{int(i)}" for i in p["Id"]]
    assert [m.idx for m in p] == list(range(len(kept)))


def test_cutoff_examples(make_pool):
    energies = [-46.5675, -46.5431, -46.5600]
    p = make_pool(3, keys={"E": energies})
    assert p.upper_cutoff("E", 0.02) == 1 and p.descr == ["s0", "s2"]
    q = make_pool(3, keys={"E": energies})
    assert q.lower_cutoff("E", 0.02) == 1 and q.descr == ["s1", "s2"]
    r = make_pool(2, keys={"E": [0.0, 0.5]})
    assert r.upper_cutoff("E", 0.5) == 0 and len(r) == 2


@pytest.mark.parametrize("cutoff, text", [(0.0, "0"), (-1.0, "-1"), (-1.5, "-1.5"),
                                          (NAN, "nan"), (-0.0, "-0"), (-INF, "-inf"),
                                          (-1e-300, "-1e-300")])
@pytest.mark.parametrize("inplace", [True, False])
def test_cutoff_must_be_positive(make_pool, cutoff, text, inplace):
    p = make_pool(2, keys={"E": [0.0, 5.0]})
    for cut in (p.upper_cutoff, p.lower_cutoff):
        with pytest.raises(RuntimeError, match=exact(f"Cutoff value must be > 0. {text} given.")):
            cut("E", cutoff, inplace)
    assert p["E"] == [0.0, 5.0]


@pytest.mark.parametrize("cutoff", [0, 1, True, "1.0", None])
def test_cutoff_must_be_a_python_float(make_pool, cutoff):
    p = make_pool(2, keys={"E": [0.0, 5.0]})
    with pytest.raises(TypeError):
        p.upper_cutoff("E", cutoff)
    with pytest.raises(TypeError):
        p.lower_cutoff("E", cutoff)
    assert len(p) == 2


def test_cutoff_accepts_float_subclasses(make_pool):
    p = make_pool(3, keys={"E": [0.0, 0.5, 2.0]})
    assert p.upper_cutoff("E", np.float64(1.0)) == 1


@pytest.mark.parametrize("inplace", [True, False])
def test_cutoff_of_a_key_not_held(make_pool, inplace):
    p = make_pool(2, keys={"E": [0.0, 5.0]})
    for cut in (p.upper_cutoff, p.lower_cutoff):
        with pytest.raises(IndexError, match=exact(MAP_LOOKUP)):
            cut("X", 1.0, inplace)
    with pytest.raises(IndexError, match=exact(MAP_LOOKUP)):
        make_pool(0).upper_cutoff("E", 1.0)
    assert len(p) == 2


def test_cutoff_on_an_empty_ensemble_with_the_key(make_pool):
    p = make_pool(0)
    p["E"] = lambda m: 0.0
    assert p.upper_cutoff("E", 1.0) == 0 and p.lower_cutoff("E", 1.0) == 0
    assert p.upper_cutoff("E", 1.0, False)["DelCount"] == 0


@pytest.mark.parametrize("upper", [True, False], ids=["upper", "lower"])
def test_cutoff_not_in_place_filters_a_copy(make_pool, upper):
    values = [0.0, 3.0, 1.0, 2.5]
    p = make_pool(4, keys={"E": values})
    result = (p.upper_cutoff if upper else p.lower_cutoff)("E", 1.5, False)
    kept, removed = cutoff_oracle(values, 1.5, upper)
    assert list(result) == ["DelCount", "Object"]
    assert result["DelCount"] == removed
    assert type(result["Object"]) is Confpool and result["Object"]["E"] == kept
    assert p["E"] == values and len(p) == 4


@pytest.mark.parametrize("name", ["ibuprofen", "tbutylphenoxy_dma"])
@pytest.mark.parametrize("cutoff", [0.5, 3.0])
def test_cutoffs_on_the_bundled_ensembles(bundled, name, cutoff):
    for upper in (True, False):
        p = bundled(name)
        p.float_from_descr("Energy", 1)
        energies = p["Energy"]
        kept, removed = cutoff_oracle(energies, cutoff, upper)
        descriptions = [d for d, e in zip(p.descr, energies) if e in kept]
        assert (p.upper_cutoff if upper else p.lower_cutoff)("Energy", cutoff) == removed
        assert p["Energy"] == kept and p.descr == descriptions


# filter and count

def test_filter_visits_from_last_to_first(make_pool):
    p = make_pool(5)
    seen = []

    def even(m):
        seen.append((m.idx, m.descr, len(p)))
        return m.idx % 2 == 0

    assert p.filter(even) == 2
    assert seen == [(4, "s4", 5), (3, "s3", 5), (2, "s2", 4), (1, "s1", 4), (0, "s0", 3)]
    assert p.descr == ["s0", "s2", "s4"] and [m.idx for m in p] == [0, 1, 2]


def test_count_visits_from_last_to_first_and_changes_nothing(make_pool):
    p = make_pool(5, keys={"E": range(5)})
    seen = []
    assert p.count(lambda m: seen.append(m.idx) or m.idx % 2 == 0) == 3
    assert seen == [4, 3, 2, 1, 0]
    assert p.descr == [f"s{i}" for i in range(5)] and p["E"] == [0.0, 1.0, 2.0, 3.0, 4.0]
    assert p.count(accept_function=lambda m: True) == 5
    with pytest.raises(TypeError):
        p.count(lambda m: True, True)


@pytest.mark.parametrize("result, truth", [(True, True), (False, False), (None, False),
                                           (0, False), (3, True), (0.0, False), (-0.5, True),
                                           (np.bool_(False), False), (np.bool_(True), True),
                                           (np.float64(0.0), False)])
def test_predicate_results_convert_to_truth(make_pool, result, truth):
    p = make_pool(3)
    assert p.count(lambda m: result) == (3 if truth else 0)
    assert p.filter(lambda m: result) == (0 if truth else 3)
    assert len(p) == (3 if truth else 0)


@pytest.mark.parametrize("bad", [[], [1], "yes", (1,), {}, object()])
def test_predicate_result_without_numeric_truth_keeps_earlier_removals(make_pool, bad):
    p = make_pool(5, keys={"E": range(5)})
    message = cast_error(type(bad)) + "'bool'$"
    with pytest.raises(RuntimeError, match=message):
        p.filter(lambda m: False if m.idx == 4 else bad)
    assert p.descr == ["s0", "s1", "s2", "s3"] and p["E"] == [0.0, 1.0, 2.0, 3.0]
    assert [m.idx for m in p] == [0, 1, 2, 3] and p[3].descr == "s3"
    with pytest.raises(RuntimeError, match=message):
        p.count(lambda m: bad)


def test_filter_error_of_the_predicate_propagates_unchanged(make_pool):
    p = make_pool(4)
    error = Stop("predicate")

    def failing(m):
        if m.idx == 1:
            raise error
        return m.idx != 3

    with pytest.raises(Stop) as raised:
        p.filter(failing)
    assert raised.value is error
    assert p.descr == ["s0", "s1", "s2"]
    p.include_from_xyz(base_xyz(2), "after")
    assert [m.idx for m in p] == [0, 1, 2, 3]


def test_filter_not_in_place_works_on_a_copy(make_pool):
    p = make_pool(5, keys={"E": range(5)})

    def mark_and_keep_odd(m):
        m.descr = "seen"
        return m.idx % 2 == 1

    result = p.filter(mark_and_keep_odd, False)
    assert list(result) == ["DelCount", "Object"] and result["DelCount"] == 3
    assert result["Object"].descr == ["seen", "seen"] and result["Object"]["E"] == [1.0, 3.0]
    assert p.descr == [f"s{i}" for i in range(5)] and len(p) == 5
    again = p.filter(filter_function=lambda m: False, inplace=False)
    assert again["DelCount"] == 5 and len(again["Object"]) == 0 and len(p) == 5
    with pytest.raises(TypeError):
        p.filter(lambda m: True, False, 1)


@pytest.mark.parametrize("change, new_size", [
    (lambda p: p.__delitem__(len(p) - 1), 4),
    (lambda p: p.__delitem__(0), 4),
    (lambda p: p.include_from_xyz(base_xyz(2), "added"), 6),
])
@pytest.mark.parametrize("keep", [True, False])
def test_predicate_that_changes_the_size_is_refused(make_pool, change, new_size, keep):
    message = exact(f"Confpool size has changed during filtering to {new_size} "
                    "(expected size is 5)")
    for run in (lambda p, f: p.filter(f), lambda p, f: p.count(f)):
        p = make_pool(5, keys={"E": range(5)})
        with pytest.raises(RuntimeError, match=message):
            run(p, lambda m: change(p) or keep)
        assert len(p) == new_size == len(p.descr) == len(p["E"])
        assert [m.idx for m in p] == list(range(new_size))


def test_filter_of_an_empty_ensemble(make_pool):
    p = make_pool(0)
    assert p.filter(lambda m: False) == 0 and p.count(lambda m: True) == 0


@pytest.mark.parametrize("call", [lambda p: p.filter(5), lambda p: p.count("f"),
                                  lambda p: p.filter(None)])
def test_predicates_must_be_callable(make_pool, call):
    with pytest.raises(TypeError):
        call(make_pool(1))


def test_filter_on_the_bundled_ensemble(bundled):
    p = bundled("tbutylphenoxy_dma")
    p.float_from_descr("Energy", 1)
    energies, descriptions = p["Energy"], p.descr
    threshold = sorted(energies)[100]
    assert p.count(lambda m: m["Energy"] <= threshold) == sum(e <= threshold for e in energies)
    removed = p.filter(lambda m: m["Energy"] <= threshold)
    assert removed == sum(e > threshold for e in energies)
    assert p.descr == [d for d, e in zip(descriptions, energies) if e <= threshold]


# sort

def assert_rows_intact(p, values):
    """Each structure still carries its own description, coordinates and key values."""
    for m in p:
        i = origin(m)
        np.testing.assert_array_equal(m.xyz, base_xyz(p.natoms) + 10 * i)
        assert m["Id"] == i
        assert same_values([m["E"]], [values[i]])


ORDERS = [[3.0, 1.0, 2.0], [5.0, 4.0, 3.0, 2.0, 1.0], [2.0, 3.0, 4.0, 5.0, 6.0, 0.0, 1.0],
          [1.0, 0.0, 3.0, 2.0, 5.0, 4.0], [4.0, 7.0, 1.0, 6.0, 0.0, 2.0, 5.0, 3.0], [1.0],
          [-INF, INF, 0.0, -1e300]]


@pytest.mark.parametrize("ascending", [True, False])
@pytest.mark.parametrize("values", ORDERS)
def test_sort_by_distinct_values(make_pool, values, ascending):
    p = make_pool(len(values), natoms=3, keys={"E": values, "Id": range(len(values))})
    assert p.sort("E", ascending) is None
    expected = sorted(range(len(values)), key=values.__getitem__, reverse=not ascending)
    assert [origin(m) for m in p] == expected
    assert_rows_intact(p, values)
    assert [m.idx for m in p] == list(range(len(values)))


@pytest.mark.parametrize("values", [[2.0, 1.0, 2.0, 1.0, 2.0], [0.0] * 6,
                                    [NAN, 1.0, NAN, 0.0], [NAN, NAN], [3.0, NAN, 1.0, 2.0]])
@pytest.mark.parametrize("ascending", [True, False])
def test_sort_with_ties_and_nan_keeps_every_structure(make_pool, values, ascending):
    p = make_pool(len(values), keys={"E": values, "Id": range(len(values))})
    p.sort("E", ascending=ascending)
    assert sorted(origin(m) for m in p) == list(range(len(values)))
    assert_rows_intact(p, values)
    numbers = [v for v in p["E"] if not math.isnan(v)]
    assert numbers == sorted(numbers, reverse=not ascending)


# Enough structures that an unstable sort moves equal values; NaN values rank after every number.
TIES = [[0.0] * 40, [float(i % 3) for i in range(40)], [float(i // 5) for i in range(40)],
        [NAN if i % 4 == 0 else float(i % 3) for i in range(40)]]


@pytest.mark.parametrize("ascending", [True, False])
@pytest.mark.parametrize("values", TIES)
def test_sort_keeps_the_current_order_of_equal_values(make_pool, values, ascending):
    n = len(values)
    # A current order other than the order of making, so that "current" is what is tested.
    p = make_pool(n, keys={"E": values, "Id": range(n), "Shuffle": [(7 * i) % n for i in range(n)]})
    p.sort("Shuffle")
    current = [origin(m) for m in p]
    assert current != list(range(n))

    def rank(i):
        value = values[i]
        return (math.isnan(value), 0.0 if math.isnan(value) else value if ascending else -value)

    p.sort("E", ascending=ascending)
    assert [origin(m) for m in p] == sorted(current, key=rank)
    assert_rows_intact(p, values)
    p.sort("E", ascending=ascending)
    assert [origin(m) for m in p] == sorted(current, key=rank)


def test_sort_examples(make_pool):
    p = make_pool(3, keys={"E": [3.0, 1.0, 2.0]})
    first = p[0]
    p.sort("E")
    assert p.descr == ["s1", "s2", "s0"] and first.descr == "s1"
    q = make_pool(3, keys={"E": [3.0, 1.0, 2.0]})
    q.sort("E", ascending=False)
    assert q.descr == ["s0", "s2", "s1"]


def test_sort_not_in_place_returns_a_sorted_copy(make_pool):
    p = make_pool(3, keys={"E": [3.0, 1.0, 2.0]})
    result = p.sort("E", inplace=False)
    assert type(result) is Confpool and result is not p
    assert result.descr == ["s1", "s2", "s0"] and result["E"] == [1.0, 2.0, 3.0]
    assert p.descr == ["s0", "s1", "s2"] and p["E"] == [3.0, 1.0, 2.0]


@pytest.mark.parametrize("inplace", [True, False])
def test_sort_by_a_key_not_held(make_pool, inplace):
    p = make_pool(2, keys={"E": [2.0, 1.0]})
    with pytest.raises(IndexError, match=exact(MAP_LOOKUP)):
        p.sort("X", inplace=inplace)
    assert p.descr == ["s0", "s1"]


def test_sort_of_the_bundled_ensemble(bundled):
    p = bundled("ibuprofen")
    p.float_from_descr("Energy", 1)
    energies = p["Energy"]
    coordinates = [m.xyz for m in p]
    p.sort("Energy", ascending=False)
    assert p["Energy"] == sorted(energies, reverse=True)
    seen = set()
    for m in p:
        conformer = int(m.descr.split()[-1])
        seen.add(conformer)
        assert m["Energy"] == energies[conformer]
        np.testing.assert_array_equal(m.xyz, coordinates[conformer])
    assert seen == set(range(300))


# as_table and descriptions

def test_as_table(make_pool):
    assert make_pool(2).as_table() == {}
    p = make_pool(2, keys={"A": [1.0, 2.0], "B": [3.0, 4.0], "C": [5.0, 6.0]})
    table = p.as_table()
    assert table == {"A": [1.0, 2.0], "B": [3.0, 4.0], "C": [5.0, 6.0]}
    table["A"].append(0.0)
    table["D"] = []
    assert p.as_table() == {"A": [1.0, 2.0], "B": [3.0, 4.0], "C": [5.0, 6.0]}


def test_descr_getter_and_setter(make_pool):
    p = make_pool(3, descriptions=["  one", "two ", " three"])
    assert p.descr == ["  one", "two ", " three"]
    p.descr = lambda m: f"New: {m.descr.lstrip()}"
    assert p.descr == ["New: one", "New: two ", "New: three"]
    p.descr = lambda m: b"raw" if m.idx == 0 else bytearray(b"array")
    assert p.descr == ["raw", "array", "array"]


@pytest.mark.parametrize("bad", [5, None, 1.5, ["x"]])
def test_descr_setter_result_that_is_no_string_keeps_earlier_ones(make_pool, bad):
    p = make_pool(3)
    with pytest.raises(RuntimeError, match=cast_error(type(bad))):
        p.descr = lambda m: bad if m.idx == 1 else "replaced"
    assert p.descr == ["replaced", "s1", "s2"]


def test_descr_setter_reads_the_size_before_every_step(make_pool):
    p = make_pool(4)

    def shrinking(m):
        del p[len(p) - 1]
        return f"kept {m.idx}"

    p.descr = shrinking
    assert p.descr == ["kept 0", "kept 1"]


def test_descr_setter_needs_a_callable(make_pool):
    p = make_pool(1)
    with pytest.raises(TypeError):
        p.descr = "x"
    assert p.descr == ["s0"]


def test_descr_getter_of_invalid_utf8(make_pool):
    p = make_pool(2)
    p.descr = lambda m: b"\xc3\x28"
    with pytest.raises(UnicodeDecodeError):
        p.descr
