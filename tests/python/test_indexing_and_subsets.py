"""Indexing, deletion, subsets, copies, appending from arrays and the atom symbols."""
import copy
import re
import threading

import numpy as np
import pytest

import molvex.pyutils.utils
from molvex import Confpool, MolProxy

from conftest import base_xyz, cast_error

BAD_INDEX = "Index {} is invalid. Size of the pool is {}"
BAD_GET_KEY = "Expected either an integer (conformer index) or a string (a key). Got a {}"
BAD_DEL_KEY = "Expected either keyname or structure index for deletion. Got {}"
OUT_OF_RANGE = "Index {} is out of range. Confpool has {} conformations."
NATOMS_DIFFER = "Ensembles are incompatible in terms of number of atoms: this={}, other={}"
SYMBOLS_DIFFER = "Ensembles are incompatible in terms of element symbols: this={}, other={}"
NOTICE = "The object is initialized with {} atoms and empty element symbols."
DIMENSIONS = "Expected dimensions ({}, {}). Got ({}, {})"
SYMBOL_COUNT = "Mismatch between natoms and symbols.size()"
MAP_LOOKUP = "_Map_base::at"


def exact(text):
    return "^" + re.escape(text) + "$"


def state(p):
    """Everything a user sees of an ensemble's structures, for before/after comparisons."""
    return (len(p), p.natoms, p.atom_symbols, p.descr, p.as_table(),
            [m.xyz.tolist() for m in p])


class Text(str):
    pass


# Indexing

@pytest.mark.parametrize("key", [0, 1, 2, True, False])
def test_getitem_by_index_hands_out_that_structure(make_pool, key):
    p = make_pool(3)
    m = p[key]
    assert type(m) is MolProxy
    assert m.idx == int(key) and m.descr == f"s{int(key)}"


@pytest.mark.parametrize("key", [3, 4, -1, -3, 2**31 - 1, -2**31])
def test_getitem_rejects_indices_outside_the_ensemble(make_pool, key):
    with pytest.raises(RuntimeError, match=exact(BAD_INDEX.format(key, 3))):
        make_pool(3)[key]


@pytest.mark.parametrize("key", [2**31, -2**31 - 1, 2**70])
def test_integer_keys_beyond_32_bits_raise_the_cast_error(make_pool, key):
    p = make_pool(3)
    for operation in (p.__getitem__, p.__delitem__):
        with pytest.raises(RuntimeError, match=cast_error(int) + "'int'$"):
            operation(key)
    assert len(p) == 3


@pytest.mark.parametrize("key", [1.5, None, np.int64(1), [0], (0,), b"E", 1j, {"E": 1}])
def test_getitem_rejects_other_key_types(make_pool, key):
    with pytest.raises(RuntimeError, match=exact(BAD_GET_KEY.format(repr(key)))):
        make_pool(3, keys={"E": [1.0, 2.0, 3.0]})[key]


def test_getitem_by_name_gives_a_new_list_of_values(make_pool):
    p = make_pool(3, keys={"E": [1.5, -2.0, 3.25]})
    values = p["E"]
    assert values == [1.5, -2.0, 3.25] and all(type(v) is float for v in values)
    values.append(9.0)
    assert p["E"] == [1.5, -2.0, 3.25]
    assert p[Text("E")] == [1.5, -2.0, 3.25]


@pytest.mark.parametrize("name", ["X", "e", "E ", ""])
def test_getitem_of_a_name_not_held_raises_index_error(make_pool, name):
    with pytest.raises(IndexError, match=exact(MAP_LOOKUP)):
        make_pool(2, keys={"E": [1.0, 2.0]})[name]


def test_getitem_by_name_on_an_empty_ensemble(make_pool):
    p = make_pool(0)
    p["Energy"] = lambda m: 1.0
    assert p["Energy"] == []


def test_getitem_by_slice_keeps_the_slice_and_parent(make_pool):
    p = make_pool(4)
    view = p[1:3]
    assert view._expose_parent() is p
    assert view._get_index_list() == [1, 2]


def test_special_methods_are_positional_only(make_pool):
    p = make_pool(2)
    for call in (lambda: p.__getitem__(key=0), lambda: p.__delitem__(key=0),
                 lambda: p.__setitem__(key="E", value=lambda m: 1.0),
                 lambda: p.__deepcopy__(memo={})):
        with pytest.raises(TypeError):
            call()
    assert p[0].idx == 0


@pytest.mark.parametrize("name", ["__copy__", "__deepcopy__", "__getitem__", "__setitem__",
                                  "__delitem__", "__iter__"])
def test_special_methods_carry_no_docstring(name):
    assert getattr(Confpool, name).__doc__.rstrip("\n").count("\n") == 0


def test_clone_subset_docstring():
    assert ("Construct a (shallow) copy of Confpool that contains only conformations with given "
            "indices in required order.") in Confpool.clone_subset.__doc__


# Deletion

@pytest.mark.parametrize("index", [0, 1, 3, True])
def test_delete_structure_removes_it_everywhere(make_pool, index):
    values = {"A": [1.0, 2.0, 3.0, 4.0], "B": [-1.0, -2.0, -3.0, -4.0]}
    p = make_pool(4, keys=values)
    descriptions = p.descr
    coordinates = [m.xyz.tolist() for m in p]
    del p[index]
    for column in [descriptions, coordinates, values["A"], values["B"]]:
        del column[index]
    assert p.descr == descriptions
    assert [m.xyz.tolist() for m in p] == coordinates
    assert p.as_table() == values
    assert [m.idx for m in p] == [0, 1, 2]
    assert p[2].descr == descriptions[2]


@pytest.mark.parametrize("index", [4, 5, -1, -4])
def test_delete_rejects_indices_outside_the_ensemble(make_pool, index):
    p = make_pool(4, keys={"A": [1.0, 2.0, 3.0, 4.0]})
    before = state(p)
    with pytest.raises(RuntimeError, match=exact(BAD_INDEX.format(index, 4))):
        del p[index]
    assert state(p) == before


def test_delete_by_name_removes_the_key(make_pool):
    p = make_pool(2, keys={"A": [1.0, 2.0], "B": [3.0, 4.0]})
    del p[Text("A")]
    assert p.as_table() == {"B": [3.0, 4.0]}
    with pytest.raises(IndexError):
        p["A"]
    del p["not held"]
    assert p.as_table() == {"B": [3.0, 4.0]} and len(p) == 2


@pytest.mark.parametrize("key", [1.0, None, slice(0, 1), b"A", [0]])
def test_delete_rejects_other_key_types(make_pool, key):
    p = make_pool(2, keys={"A": [1.0, 2.0]})
    before = state(p)
    with pytest.raises(RuntimeError, match=exact(BAD_DEL_KEY.format(repr(key)))):
        del p[key]
    assert state(p) == before


def test_deleting_every_structure_keeps_keys_atoms_and_symbols(make_pool):
    p = make_pool(2, natoms=3, keys={"A": [1.0, 2.0]})
    del p[1]
    del p[0]
    assert len(p) == 0 and list(p) == []
    assert p.as_table() == {"A": []}
    assert p.natoms == 3 and p.atom_symbols == ["H", "C", "O"]
    with pytest.raises(RuntimeError, match=exact(DIMENSIONS.format(3, 3, 2, 3))):
        p.include_from_xyz(base_xyz(2), "x")


# include_subset

SUBSETS = [[0, 0], [2, 0, 1], [], (1,), range(3), [1, 1, 1], [2]]


@pytest.mark.parametrize("indices", SUBSETS)
def test_include_subset_appends_the_chosen_structures(make_pool, indices):
    p1 = make_pool(3, keys={"A": [1.0, 2.0, 3.0]}, descriptions=["a0", "a1", "a2"])
    p2 = make_pool(3, keys={"B": [7.0, 8.0, 9.0]}, descriptions=["b0", "b1", "b2"])
    for m in p2:
        m.xyz = m.xyz * -1
    source_xyz = [m.xyz.tolist() for m in p2]
    own_xyz = [m.xyz.tolist() for m in p1]
    before = state(p2)
    chosen = list(indices)
    assert p1.include_subset(p2, indices) is None
    assert p1.descr == ["a0", "a1", "a2"] + [f"b{i}" for i in chosen]
    assert [m.xyz.tolist() for m in p1] == own_xyz + [source_xyz[i] for i in chosen]
    assert p1.as_table() == {"A": [1.0, 2.0, 3.0] + [0.0] * len(chosen),
                             "B": [0.0] * 3 + [[7.0, 8.0, 9.0][i] for i in chosen]}
    assert [m.idx for m in p1] == list(range(3 + len(chosen)))
    assert state(p2) == before


def test_include_subset_into_itself_uses_the_structures_as_they_were(make_pool):
    p = make_pool(3, keys={"A": [1.0, 2.0, 3.0]})
    descriptions = p.descr
    coordinates = [m.xyz.tolist() for m in p]
    p.include_subset(p, range(len(p)))
    assert p.descr == descriptions * 2
    assert [m.xyz.tolist() for m in p] == coordinates * 2
    assert p["A"] == [1.0, 2.0, 3.0] * 2
    p.include_subset(p, [4, 0])
    assert p.descr[-2:] == ["s1", "s0"]


@pytest.mark.parametrize("indices, bad", [([3], 3), ([0, -1], -1), ([1, 7, -2], 7),
                                          ([2, 0, 2**31 - 1], 2**31 - 1)])
def test_include_subset_rejects_indices_outside_the_other(make_pool, indices, bad):
    p1 = make_pool(2, keys={"A": [1.0, 2.0]})
    p2 = make_pool(3, keys={"B": [1.0, 2.0, 3.0]})
    before = state(p1)
    with pytest.raises(RuntimeError, match=exact(OUT_OF_RANGE.format(bad, 3))):
        p1.include_subset(p2, indices)
    assert state(p1) == before


def test_include_subset_rejects_another_atom_count(make_pool):
    p1, p2 = make_pool(1, natoms=2), make_pool(1, natoms=3)
    before = state(p1)
    with pytest.raises(RuntimeError, match=exact(NATOMS_DIFFER.format(2, 3))):
        p1.include_subset(p2, [0])
    assert state(p1) == before


@pytest.mark.parametrize("this, other", [(["C", "H"], ["H", "C"]), (["H", "H"], ["H", "h"])])
def test_include_subset_rejects_other_symbols(make_pool, this, other):
    p1, p2 = make_pool(1), make_pool(2)
    p1.atom_symbols, p2.atom_symbols = this, other
    before = state(p1)
    with pytest.raises(RuntimeError,
                       match=exact(SYMBOLS_DIFFER.format(repr(this), repr(other)))):
        p1.include_subset(p2, [0])
    assert state(p1) == before


def test_include_subset_checks_symbols_once_the_count_is_fixed_by_symbols(make_pool):
    p1 = Confpool()
    p1.atom_symbols = ["O", "O"]
    with pytest.raises(RuntimeError,
                       match=exact(SYMBOLS_DIFFER.format("['O', 'O']", "['H', 'C']"))):
        p1.include_subset(make_pool(1), [0])
    assert len(p1) == 0 and p1.as_table() == {}


def test_include_subset_into_a_new_ensemble_adopts_atoms_and_keys(make_pool):
    p2 = make_pool(3, natoms=3, keys={"B": [7.0, 8.0, 9.0]})
    p1 = Confpool()
    p1.include_subset(p2, [2, 1])
    assert p1.natoms == 3 and p1.atom_symbols == ["H", "C", "O"]
    assert p1.descr == ["s2", "s1"] and p1.as_table() == {"B": [9.0, 8.0]}
    empty = Confpool()
    empty.include_subset(p2, [])
    assert empty.natoms == 3 and len(empty) == 0 and empty.as_table() == {"B": []}


@pytest.mark.parametrize("call", [
    lambda p, q: p.include_subset(q, [0.5]),
    lambda p, q: p.include_subset(q, "01"),
    lambda p, q: p.include_subset(q, [None]),
    lambda p, q: p.include_subset(q, [2**31]),
    lambda p, q: p.include_subset(q),
    lambda p, q: p.include_subset([0], q),
])
def test_include_subset_argument_mismatch_raises_type_error(make_pool, call):
    p, q = make_pool(1), make_pool(2)
    with pytest.raises(TypeError):
        call(p, q)
    assert len(p) == 1


def test_include_subset_from_none_is_a_cast_error(make_pool):
    p = make_pool(1)
    with pytest.raises(RuntimeError, match="Unable to cast None"):
        p.include_subset(None, [0])
    assert len(p) == 1


def test_include_subset_by_keyword(make_pool):
    p, q = make_pool(1), make_pool(2)
    p.include_subset(other=q, indices=[1])
    assert p.descr == ["s0", "s1"]


def test_include_subset_of_bundled_ensembles(bundled):
    ibuprofen, other = bundled("ibuprofen"), bundled("tbutylphenoxy_dma")
    with pytest.raises(RuntimeError, match=exact(NATOMS_DIFFER.format(33, 38))):
        ibuprofen.include_subset(other, [0])
    chosen = list(range(299, -1, -3))
    ibuprofen.include_subset(ibuprofen, chosen)
    descriptions = ibuprofen.descr
    assert len(ibuprofen) == 300 + len(chosen)
    assert descriptions[300:] == [descriptions[i] for i in chosen]
    for position, i in [(300, 299), (len(ibuprofen) - 1, chosen[-1])]:
        np.testing.assert_array_equal(ibuprofen[position].xyz, ibuprofen[i].xyz)


# clone_subset

def test_clone_subset_takes_the_chosen_structures_in_order(make_pool):
    p = make_pool(3, natoms=3, keys={"E": [1.0, 2.0, 3.0], "F": [0.5, 0.25, 0.125]})
    before = state(p)
    clone = p.clone_subset([2, 0])
    assert type(clone) is Confpool and clone is not p
    assert clone.as_table() == {"E": [3.0, 1.0], "F": [0.125, 0.5]}
    assert clone.descr == ["s2", "s0"]
    assert [m.xyz.tolist() for m in clone] == [before[5][2], before[5][0]]
    assert clone.natoms == 3 and clone.atom_symbols == ["H", "C", "O"]
    assert [m.idx for m in clone] == [0, 1]
    assert state(p) == before
    clone[0].descr = "changed"
    clone[0]["E"] = -1.0
    assert state(p) == before


@pytest.mark.parametrize("indices", [[], [1, 1, 1], range(3), (2, 1, 0, 2)])
def test_clone_subset_table(make_pool, indices):
    p = make_pool(3, keys={"E": [1.0, 2.0, 3.0]})
    clone = p.clone_subset(indices)
    assert clone.descr == [f"s{i}" for i in indices]
    assert clone.as_table() == {"E": [[1.0, 2.0, 3.0][i] for i in indices]}
    assert clone.natoms == 2 and clone.atom_symbols == ["H", "C"]


@pytest.mark.parametrize("indices, bad", [([3], 3), ([0, -1], -1), ([1, 9, 5], 9)])
def test_clone_subset_rejects_indices_outside_the_ensemble(make_pool, indices, bad):
    with pytest.raises(RuntimeError, match=exact(OUT_OF_RANGE.format(bad, 3))):
        make_pool(3).clone_subset(indices)


def test_clone_subset_shares_the_graph(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    clone = p.clone_subset([5, 3])
    assert clone.get_connectivity() is p.get_connectivity()
    assert clone[1].molgraph is p.get_connectivity()
    assert clone.descr == [p.descr[5], p.descr[3]]
    np.testing.assert_array_equal(clone[0].xyz, p[5].xyz)


# include_from_xyz

def test_include_from_xyz_initialises_a_new_ensemble(capsys):
    p = Confpool()
    p.include_from_xyz(np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]), "first")
    assert capsys.readouterr().out == NOTICE.format(2) + "\n"
    assert p.natoms == 2 and p.atom_symbols == ["", ""] and p.descr == ["first"]
    with pytest.raises(RuntimeError, match=exact(DIMENSIONS.format(2, 3, 3, 3))):
        p.include_from_xyz(np.zeros((3, 3)), "second")
    assert len(p) == 1 and capsys.readouterr().out == ""
    p.atom_symbols = ["H", "C"]
    p.include_from_xyz(np.ones((2, 3)), "second")
    assert p.descr == ["first", "second"] and p.atom_symbols == ["H", "C"]
    assert capsys.readouterr().out == ""


def test_include_from_xyz_with_a_wrong_shape_still_fixes_the_atom_count(capsys):
    p = Confpool()
    with pytest.raises(RuntimeError, match=exact(DIMENSIONS.format(2, 3, 2, 4))):
        p.include_from_xyz(np.zeros((2, 4)), "x")
    assert capsys.readouterr().out == NOTICE.format(2) + "\n"
    assert p.natoms == 2 and p.atom_symbols == ["", ""] and len(p) == 0


def test_structures_without_atoms_fix_the_count_at_zero(capsys):
    p = Confpool()
    p.include_from_xyz(np.zeros((0, 3)), "empty")
    assert capsys.readouterr().out == NOTICE.format(0) + "\n"
    assert len(p) == 1 and p.natoms == 0 and p[0].xyz.shape == (0, 3)
    with pytest.raises(RuntimeError, match=exact(DIMENSIONS.format(0, 3, 2, 3))):
        p.include_from_xyz(np.zeros((2, 3)), "x")
    with pytest.raises(RuntimeError, match=exact(SYMBOL_COUNT)):
        p.atom_symbols = ["H", "C"]
    p.include_from_xyz(np.zeros((0, 3)), "again")
    assert p.descr == ["empty", "again"] and capsys.readouterr().out == ""


@pytest.mark.parametrize("value", [np.zeros(3), np.zeros((1, 2, 3)), np.float64(1.0), 2.0])
def test_include_from_xyz_needs_two_dimensions(capsys, value):
    p = Confpool()
    with pytest.raises(RuntimeError, match=exact("numpy.ndarray dims must be 2!")):
        p.include_from_xyz(value, "x")
    assert p.natoms == 0 and p.atom_symbols == [] and len(p) == 0
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("layout", [
    lambda a: np.ascontiguousarray(a.T).T,
    lambda a: np.ascontiguousarray(a[::-1])[::-1],
    lambda a: np.hstack([a, a])[:, 3:],
    lambda a: a.astype(np.int64),
    lambda a: a.astype(np.int32).T.copy().T,
    lambda a: a.tolist(),
])
def test_include_from_xyz_reads_logical_values(make_pool, layout):
    p = make_pool(0, natoms=3)
    wanted = np.array([[1.0, -2.0, 3.0], [4.0, 5.0, -6.0], [7.0, 8.0, 9.0]])
    p.include_from_xyz(layout(wanted), "x")
    np.testing.assert_array_equal(p[0].xyz, wanted)


def test_include_from_xyz_of_a_transposed_view_stores_its_rows(make_pool):
    memory = np.arange(6, dtype=np.float64).reshape(3, 2)
    p = make_pool(0)
    p.include_from_xyz(memory.T, "t")
    np.testing.assert_array_equal(p[0].xyz, [[0.0, 2.0, 4.0], [1.0, 3.0, 5.0]])


def test_include_from_xyz_notice_error_propagates(monkeypatch):
    class Refused(Exception):
        pass

    def refuse(text):
        raise Refused(text)

    monkeypatch.setattr(molvex.pyutils.utils, "py_print", refuse)
    p = Confpool()
    with pytest.raises(Refused, match=exact(NOTICE.format(2))):
        p.include_from_xyz(np.zeros((2, 3)), "x")
    assert p.natoms == 2 and p.atom_symbols == ["", ""] and len(p) == 0


def test_include_from_xyz_description_types(make_pool):
    p = make_pool(0)
    p.include_from_xyz(base_xyz(2), "Énergie = −1.5")
    assert p.descr == ["Énergie = −1.5"]
    with pytest.raises(TypeError):
        p.include_from_xyz(base_xyz(2), b"bytes")
    with pytest.raises(TypeError):
        p.include_from_xyz(np.array([["a", "b", "c"]] * 2), "x")
    assert len(p) == 1


def test_include_from_xyz_pads_existing_keys(make_pool):
    p = make_pool(2, keys={"E": [1.0, 2.0]})
    p.include_from_xyz(base_xyz(2), "new")
    assert p["E"] == [1.0, 2.0, 0.0] and [m.idx for m in p] == [0, 1, 2]


# atom_symbols

def test_atom_symbols_fix_the_atom_count():
    p = Confpool()
    p.atom_symbols = []
    assert p.natoms == 0
    p.atom_symbols = ["H", "C"]
    assert p.natoms == 2 and p.atom_symbols == ["H", "C"]
    with pytest.raises(RuntimeError, match=exact(SYMBOL_COUNT)):
        p.atom_symbols = ["H"]
    assert p.atom_symbols == ["H", "C"]
    p.atom_symbols = ["Xx", "anything"]
    assert p.atom_symbols == ["Xx", "anything"]


@pytest.mark.parametrize("value, error, message", [
    (("H", "C"), TypeError, None), ("HC", TypeError, None),
    # The cast converts the list as a whole, and names its type.
    (["H", 1], RuntimeError, cast_error(list)), ([None, "C"], RuntimeError, cast_error(list))])
def test_atom_symbols_setter_rejections_change_nothing(make_pool, value, error, message):
    p = make_pool(1)
    with pytest.raises(error, match=message):
        p.atom_symbols = value
    assert p.atom_symbols == ["H", "C"] and p.natoms == 2


def test_atom_symbols_accept_bytes_and_list_subclasses(make_pool):
    class Symbols(list):
        pass

    p = make_pool(1, natoms=3)
    p.atom_symbols = Symbols([b"N", bytearray(b"O"), "S"])
    assert p.atom_symbols == ["N", "O", "S"]
    symbols = p.atom_symbols
    symbols[0] = "changed"
    assert p.atom_symbols == ["N", "O", "S"]
    p.atom_symbols = [b"\xff", "C", "H"]
    with pytest.raises(UnicodeDecodeError):
        p.atom_symbols


def test_symbols_fill_in_after_arrays_without_symbols(capsys):
    p = Confpool()
    p.include_from_xyz(np.zeros((2, 3)), "x")
    p.atom_symbols = ["H", "C"]
    assert p.atom_symbols == ["H", "C"] and p.natoms == 2


# Copies

COPIES = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    "__copy__": lambda p: p.__copy__(),
    "__deepcopy__": lambda p: p.__deepcopy__({}),
}


@pytest.mark.parametrize("make_copy", COPIES.values(), ids=COPIES.keys())
def test_copies_are_independent(make_pool, make_copy):
    p = make_pool(3, keys={"E": [1.0, 2.0, 3.0]})
    before = state(p)
    duplicate = make_copy(p)
    assert type(duplicate) is Confpool and duplicate is not p
    assert state(duplicate) == before
    duplicate[0].descr = "changed"
    duplicate[1].xyz = np.zeros((2, 3))
    duplicate[2]["E"] = 9.0
    duplicate["F"] = lambda m: 1.0
    del duplicate[0]
    duplicate.atom_symbols = ["O", "N"]
    assert state(p) == before
    p[0].descr = "source"
    assert duplicate.descr == ["s1", "s2"]


@pytest.mark.parametrize("make_copy", COPIES.values(), ids=COPIES.keys())
def test_copies_without_a_graph_hold_none(make_pool, make_copy):
    duplicate = make_copy(make_pool(1))
    with pytest.raises(RuntimeError, match="^Need to generate connectivity first$"):
        duplicate[0].molgraph


def test_shallow_copy_shares_the_graph_and_deep_copy_copies_it(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    graph = p.get_connectivity()
    shallow, deep = copy.copy(p), copy.deepcopy(p)
    assert shallow.get_connectivity() is graph
    deep_graph = deep.get_connectivity()
    assert deep_graph is not graph
    assert sorted(deep_graph.nodes(data=True)) == sorted(graph.nodes(data=True))
    assert sorted(map(sorted, deep_graph.edges())) == sorted(map(sorted, graph.edges()))
    assert deep.descr == p.descr and len(deep) == 300


def test_deepcopy_memo(make_pool):
    p = make_pool(2)
    twice = copy.deepcopy([p, p])
    assert twice[0] is twice[1] and twice[0] is not p
    memo = {}
    duplicate = p.__deepcopy__(memo)
    assert memo[id(p)] is duplicate
    assert p.__deepcopy__(memo) is duplicate
    other = make_pool(1)
    assert p.__deepcopy__({id(p): other}) is other


@pytest.mark.parametrize("entry", [5, "text", None])
def test_deepcopy_memo_entry_that_is_not_an_ensemble(make_pool, entry):
    p = make_pool(1)
    with pytest.raises(RuntimeError, match=cast_error(type(entry)) + "'molvex::Confpool'$"):
        p.__deepcopy__({id(p): entry})


def test_failed_deepcopy_of_the_graph_stores_nothing_in_memo(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    p.get_connectivity().graph["lock"] = threading.Lock()
    memo = {}
    with pytest.raises(TypeError):
        p.__deepcopy__(memo)
    assert id(p) not in memo
