"""Structures seen one at a time: MolProxy properties, slices, iterators and their classes."""
import itertools
import re

import numpy as np
import pytest

import molvex_base
from molvex import Confpool, MolProxy

from conftest import base_xyz

ConfpoolIterator = molvex_base.ConfpoolIterator
ConfpoolSlice = molvex_base.ConfpoolSlice

SIZE_CHANGED = "Confpool size has changed during iteration to {} (expected size is {})"


def test_classes_are_registered_in_order_with_their_docstrings():
    names = [name for name in vars(molvex_base)
             if isinstance(getattr(molvex_base, name), type)]
    assert names == ["Confpool", "MolProxy", "ConfpoolIterator", "ConfpoolSlice"]
    for cls in (ConfpoolIterator, ConfpoolSlice):
        assert cls.__module__ == "molvex_base"
    assert ConfpoolIterator.__doc__.startswith(
        "The class responsible for iteration over Confpool objects and their slices.")
    assert "zip(p, p[1:])" in ConfpoolIterator.__doc__
    assert ConfpoolSlice.__doc__.startswith("The class responsible for slicing Confpool objects")
    assert "p[-1::-1]" in ConfpoolSlice.__doc__
    assert ".. code-block:: python" in ConfpoolIterator.__doc__
    assert ".. code-block:: python" in ConfpoolSlice.__doc__


@pytest.mark.parametrize("cls", [ConfpoolIterator, ConfpoolSlice])
def test_iterator_and_slice_have_no_constructor(cls):
    with pytest.raises(TypeError, match=re.escape(f"molvex_base.{cls.__name__}: "
                                                  "No constructor defined!")):
        cls()


@pytest.mark.parametrize("function, first_line", [
    (Confpool.__iter__, "__iter__(self: molvex_base.Confpool) -> molvex::ConfpoolIterator"),
    (Confpool.__getitem__, "__getitem__(self: molvex_base.Confpool, arg0: object) -> object"),
    (MolProxy.__getitem__, "__getitem__(self: molvex_base.MolProxy, arg0: object) -> float"),
    (MolProxy.__setitem__,
     "__setitem__(self: molvex_base.MolProxy, arg0: object, arg1: object) -> None"),
    (ConfpoolIterator.__iter__,
     "__iter__(self: molvex_base.ConfpoolIterator) -> molvex_base.ConfpoolIterator"),
    (ConfpoolIterator.__next__,
     "__next__(self: molvex_base.ConfpoolIterator) -> molvex_base.MolProxy"),
    (ConfpoolSlice.__repr__, "__repr__(self: molvex_base.ConfpoolSlice) -> str"),
    (ConfpoolSlice.__iter__,
     "__iter__(self: molvex_base.ConfpoolSlice) -> molvex_base.ConfpoolIterator"),
    (ConfpoolSlice._get_index_list, "_get_index_list(self: molvex_base.ConfpoolSlice) -> list"),
    (ConfpoolSlice._expose_parent,
     "_expose_parent(self: molvex_base.ConfpoolSlice) -> object"),
    (MolProxy.xyz.fget, "(arg0: molvex_base.MolProxy) -> numpy.ndarray[numpy.float64]"),
    (MolProxy.xyz.fset,
     "(arg0: molvex_base.MolProxy, arg1: numpy.ndarray[numpy.float64]) -> None"),
    (MolProxy.descr.fset, "(arg0: molvex_base.MolProxy, arg1: str) -> None"),
    (MolProxy.idx.fget, "(arg0: molvex_base.MolProxy) -> int"),
    (MolProxy.natoms.fget, "(arg0: molvex_base.MolProxy) -> int"),
    (MolProxy.molgraph.fget, "(arg0: molvex_base.MolProxy) -> object"),
])
def test_signature_lines(function, first_line):
    assert function.__doc__.split("\n")[0] == first_line


@pytest.mark.parametrize("function", [ConfpoolIterator.__iter__, ConfpoolIterator.__next__,
                                      ConfpoolSlice.__repr__, ConfpoolSlice.__iter__,
                                      ConfpoolSlice._get_index_list, ConfpoolSlice._expose_parent])
def test_iterator_and_slice_rows_carry_no_docstring(function):
    assert function.__doc__.rstrip("\n").count("\n") == 0


def test_molproxy_property_docstrings():
    assert MolProxy.natoms.__doc__ == ("Read-only. Get the number of atoms in a single stored "
                                       "conformer. Equivalent to ``p.natoms``.")
    assert "This is equivalent to calling ``p.get_connectivity()``." in MolProxy.molgraph.__doc__
    assert "p[0].idx" in MolProxy.idx.__doc__


@pytest.mark.parametrize("name", ["idx", "natoms", "molgraph", "anything"])
def test_molproxy_readonly_and_unknown_attributes(make_pool, name):
    with pytest.raises(AttributeError):
        setattr(make_pool(1)[0], name, 1)


@pytest.mark.parametrize("handout", [lambda p: p[:], lambda p: iter(p)])
def test_slice_and_iterator_take_no_attributes(make_pool, handout):
    with pytest.raises(AttributeError):
        handout(make_pool(1)).anything = 1


def test_molproxy_special_methods_are_positional_only(make_pool):
    m = make_pool(1, keys={"E": [1.0]})[0]
    assert m["E"] == 1.0
    with pytest.raises(TypeError):
        m.__getitem__(key="E")
    with pytest.raises(TypeError):
        m.__setitem__("E", value=2.0)


@pytest.mark.parametrize("n", [0, 1, 4])
def test_iteration_yields_one_proxy_per_structure_in_order(make_pool, n):
    p = make_pool(n)
    proxies = list(p)
    assert all(type(m) is MolProxy for m in proxies)
    assert [m.idx for m in proxies] == list(range(n))
    assert [m.descr for m in proxies] == [f"s{i}" for i in range(n)]


SLICES = [slice(*bounds) for bounds in itertools.product(
    [None, 0, 1, 3, -1, -2, -7, 9], [None, 0, 2, 5, -1, -3, -8, 12], [None, 1, 2, 3, -1, -2, -4])]


@pytest.mark.parametrize("n", [0, 1, 2, 5])
def test_slices_follow_python_list_slicing(make_pool, n):
    p = make_pool(n)
    for selector in SLICES:
        expected = list(range(n))[selector]
        view = p[selector]
        assert type(view) is ConfpoolSlice
        assert view._get_index_list() == expected, selector
        assert [m.idx for m in view] == expected, selector


@pytest.mark.parametrize("selector", [slice(1, 5), slice(None), slice(-1, None, -1),
                                      slice(None, None, 0), slice("a", 2.5, None)])
def test_slice_repr_shows_the_stored_slice(make_pool, selector):
    assert repr(make_pool(2)[selector]) == f"ConfpoolSlice<{selector!r}>"


def test_slice_repr_example(make_pool):
    assert repr(make_pool(3)[1:5]) == "ConfpoolSlice<slice(1, 5, None)>"


def test_zero_step_fails_only_when_evaluated(make_pool):
    p = make_pool(3)
    view = p[::0]
    with pytest.raises(ValueError) as expected:
        list(range(3))[::0]
    with pytest.raises(ValueError, match=re.escape(str(expected.value))):
        view._get_index_list()
    with pytest.raises(ValueError, match=re.escape(str(expected.value))):
        iter(view)
    assert [m.idx for m in p] == [0, 1, 2]


def test_slice_of_wrong_bound_types_raises_python_error(make_pool):
    view = make_pool(3)["a":2]
    with pytest.raises(TypeError):
        view._get_index_list()


def test_slice_is_evaluated_against_the_current_size(make_pool):
    p = make_pool(5)
    tail = p[2:]
    del p[0]
    assert tail._get_index_list() == [2, 3]
    p.include_from_xyz(base_xyz(2), "new")
    assert [m.descr for m in tail] == ["s3", "s4", "new"]


def test_neighbouring_pairs_with_zip(make_pool):
    p = make_pool(4)
    assert [(a.idx, b.idx) for a, b in zip(p, p[1:])] == [(0, 1), (1, 2), (2, 3)]
    assert [(a.descr, b.descr) for a, b in zip(p, p[1:])] == [("s0", "s1"), ("s1", "s2"),
                                                               ("s2", "s3")]


def test_expose_parent_is_the_ensemble_itself(make_pool):
    p = make_pool(2)
    assert p[::-1]._expose_parent() is p


@pytest.mark.parametrize("make_iterator", [iter, lambda p: iter(p[::-1]), lambda p: iter(p[5:])])
def test_iter_of_iterator_is_itself_and_exhaustion_repeats(make_pool, make_iterator):
    it = make_iterator(make_pool(3))
    assert type(it) is ConfpoolIterator
    assert iter(it) is it
    list(it)
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)


@pytest.mark.parametrize("change, new_size", [
    (lambda p: p.__delitem__(0), 2),
    (lambda p: p.include_from_xyz(base_xyz(2), "added"), 4),
    (lambda p: p.filter(lambda m: m.idx != 2), 2),
])
def test_size_change_during_iteration_raises(make_pool, change, new_size):
    p = make_pool(3)
    it = iter(p)
    assert next(it).idx == 0
    change(p)
    message = re.escape(SIZE_CHANGED.format(new_size, 3))
    with pytest.raises(RuntimeError, match=message):
        next(it)
    with pytest.raises(RuntimeError, match=message):
        next(it)


def test_size_change_is_detected_inside_a_for_loop(make_pool):
    p = make_pool(3)
    with pytest.raises(RuntimeError, match=re.escape(SIZE_CHANGED.format(2, 3))):
        for m in p:
            del p[m.idx]


def test_size_change_after_exhaustion_raises_the_size_error(make_pool):
    p = make_pool(2)
    it = iter(p[::-1])
    list(it)
    del p[0]
    with pytest.raises(RuntimeError, match=re.escape(SIZE_CHANGED.format(1, 2))):
        next(it)


def test_changes_that_keep_the_size_do_not_disturb_iteration(make_pool):
    p = make_pool(3, keys={"E": [3.0, 1.0, 2.0]})
    seen = []
    for m in p:
        if m.idx == 0:
            p.sort("E")
            p["F"] = lambda x: 1.0
        seen.append((m.idx, m.descr))
    assert seen == [(0, "s1"), (1, "s2"), (2, "s0")]


def test_two_iterators_are_independent(make_pool):
    p = make_pool(3)
    a, b = iter(p), iter(p)
    assert next(a).idx == 0 and next(a).idx == 1
    assert next(b).idx == 0
    assert next(a).idx == 2 and next(b).idx == 1


def test_proxy_properties(make_pool):
    p = make_pool(3, natoms=4)
    m = p[2]
    assert m.idx == 2 and m.natoms == 4 == p.natoms
    assert m.descr == "s2"
    np.testing.assert_array_equal(m.xyz, base_xyz(4) + 20)


def test_descr_setter_replaces_one_description(make_pool):
    p = make_pool(3)
    p[1].descr = "middle"
    assert p.descr == ["s0", "middle", "s2"]
    p[0].descr = b"raw bytes"
    assert p[0].descr == "raw bytes"


def test_descr_getter_of_invalid_utf8_raises_decode_error(make_pool):
    p = make_pool(2)
    p[1].descr = b"\xff\xfe"
    assert p[0].descr == "s0"
    with pytest.raises(UnicodeDecodeError):
        p[1].descr


def test_xyz_getter_returns_a_fresh_capsule_owned_copy(make_pool):
    p = make_pool(2, natoms=3)
    first, second = p[1].xyz, p[1].xyz
    assert first is not second
    for array in (first, second):
        assert array.dtype == np.float64 and array.shape == (3, 3)
        assert array.strides == (24, 8)
        assert array.flags["C_CONTIGUOUS"] and array.flags["WRITEABLE"]
        assert type(array.base).__name__ == "PyCapsule"
    assert not np.shares_memory(first, second)
    first[:] = -1.0
    np.testing.assert_array_equal(p[1].xyz, base_xyz(3) + 10)
    p[1].xyz = first
    np.testing.assert_array_equal(p[1].xyz, -np.ones((3, 3)))


def test_xyz_array_outlives_its_ensemble(make_pool):
    p = make_pool(1, natoms=2)
    array = p[0].xyz
    view = array[::-1]
    del p, array
    np.testing.assert_array_equal(view, base_xyz(2)[::-1])


LAYOUTS = {
    "transposed": lambda a: np.ascontiguousarray(a.T).T,
    "reversed rows": lambda a: np.ascontiguousarray(a[::-1])[::-1],
    "reversed columns": lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],
    "strided slice": lambda a: np.repeat(np.hstack([a, a + 100]), 2, axis=0)[::2, :3],
    "fortran": np.asfortranarray,
    "int64": lambda a: (a * 2).astype(np.int64),
    "int32 transposed": lambda a: np.ascontiguousarray((a * 3).astype(np.int32).T).T,
    "float32": lambda a: (a / 4).astype(np.float32),
    "nested list": lambda a: (a + 0.5).tolist(),
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_xyz_setter_reads_logical_values_of_any_layout(make_pool, layout):
    p = make_pool(2, natoms=4)
    wanted = np.random.default_rng(7).integers(-50, 50, size=(4, 3)).astype(float)
    value = layout(wanted)
    p[1].xyz = value
    np.testing.assert_array_equal(p[1].xyz, np.asarray(value, dtype=float))
    np.testing.assert_array_equal(p[0].xyz, base_xyz(4))


@pytest.mark.parametrize("value, error, message", [
    (1.5, IndexError, "invalid axis"),
    (np.zeros(3), RuntimeError, "numpy.ndarray dims must be 2! Got 1"),
    (np.zeros((2, 3, 1)), RuntimeError, "numpy.ndarray dims must be 2! Got 3"),
    (np.zeros((2, 4)), RuntimeError, "Second dimension of the matrix is 4. Expected 3"),
    (np.zeros((3, 3)), RuntimeError, "Expected dimensions (2, 3). Got (3, 3)"),
    (np.zeros((1, 3)), RuntimeError, "Expected dimensions (2, 3). Got (1, 3)"),
    (np.zeros((0, 3)), RuntimeError, "Expected dimensions (2, 3). Got (0, 3)"),
])
def test_xyz_setter_errors_leave_the_structure_unchanged(make_pool, value, error, message):
    p = make_pool(2)
    with pytest.raises(error) as raised:
        p[1].xyz = value
    if error is IndexError:
        assert str(raised.value).startswith(message)
    else:
        assert str(raised.value) == message
    np.testing.assert_array_equal(p[1].xyz, base_xyz(2) + 10)


@pytest.mark.parametrize("value", ["text", [["a", "b", "c"]] * 2, {"x": 1}])
def test_xyz_setter_rejects_values_that_are_not_numeric_arrays(make_pool, value):
    p = make_pool(1)
    with pytest.raises(TypeError):
        p[0].xyz = value
    np.testing.assert_array_equal(p[0].xyz, base_xyz(2))


@pytest.mark.parametrize("value", [5, None, 1.5])
def test_descr_setter_rejects_values_that_are_not_strings(make_pool, value):
    p = make_pool(1)
    with pytest.raises(TypeError):
        p[0].descr = value
    assert p.descr == ["s0"]


@pytest.mark.parametrize("access", [
    lambda m: m.descr,
    lambda m: setattr(m, "descr", "x"),
    lambda m: m.xyz,
    lambda m: setattr(m, "xyz", base_xyz(2)),
])
def test_stale_proxy_raises_index_error_but_keeps_idx_and_natoms(make_pool, access):
    p = make_pool(3)
    m = p[2]
    del p[0]
    del p[0]
    with pytest.raises(IndexError):
        access(m)
    assert m.idx == 2 and m.natoms == 2
    assert p.descr == ["s2"]
    np.testing.assert_array_equal(p[0].xyz, base_xyz(2) + 20)


def test_proxy_follows_its_index_after_an_earlier_deletion(make_pool):
    p = make_pool(3)
    m = p[1]
    del p[0]
    assert m.descr == "s2"


def test_molgraph_before_connectivity(make_pool):
    with pytest.raises(RuntimeError, match="^Need to generate connectivity first$"):
        make_pool(1)[0].molgraph


def test_molgraph_is_the_ensemble_graph_itself(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    graph = p.get_connectivity()
    assert p[0].molgraph is graph and p[299].molgraph is graph
    p[5].molgraph.graph["tag"] = "seen"
    assert p.get_connectivity().graph["tag"] == "seen"


def test_bundled_ensemble_reverse_iteration_matches_descriptions(bundled):
    p = bundled("tbutylphenoxy_dma")
    descriptions = p.descr
    assert [m.descr for m in p[::-1]] == descriptions[::-1]
    assert [m.idx for m in p[-1:-300:-7]] == list(range(300))[-1:-300:-7]
    last = list(p)[-1]
    assert last.idx == 299 and last.natoms == 38
    assert last.descr == descriptions[299] and last.descr.endswith("conf 299")
