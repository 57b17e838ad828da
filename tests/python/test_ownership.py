"""Who keeps an ensemble alive: proxies, slices, iterators, copies, and no leaked references."""
import copy
import gc
import sys
import weakref

import numpy as np
import pytest

from molvex import Confpool

from conftest import base_xyz


def freed(ref):
    gc.collect()
    return ref() is None


HANDOUTS = {
    "index": lambda p: p[1],
    "slice": lambda p: p[::-1],
    "iterator": lambda p: iter(p),
    "slice iterator": lambda p: iter(p[1:]),
    "yielded proxy": lambda p: next(iter(p)),
    "proxy from a slice loop": lambda p: list(p[::2])[-1],
    "exhausted iterator": lambda p: (lambda it: (list(it), it)[1])(iter(p)),
}


@pytest.mark.parametrize("handout", HANDOUTS.values(), ids=HANDOUTS.keys())
def test_anything_handed_out_keeps_the_ensemble_alive(make_pool, handout):
    p = make_pool(3)
    ref = weakref.ref(p)
    held = handout(p)
    del p
    assert not freed(ref)
    assert len(ref()) == 3
    del held
    assert freed(ref)


STASHED = {
    "filter": lambda p, keep: p.filter(lambda m: keep.append(m) or True),
    "count": lambda p, keep: p.count(lambda m: keep.append(m) or True),
    "setitem": lambda p, keep: p.__setitem__("E", lambda m: keep.append(m) or 1.0),
    "descr setter": lambda p, keep: setattr(p, "descr", lambda m: keep.append(m) or "x"),
}


@pytest.mark.parametrize("operation", STASHED.values(), ids=STASHED.keys())
def test_proxies_given_to_callables_keep_the_ensemble_alive(make_pool, operation):
    p = make_pool(3)
    ref = weakref.ref(p)
    kept = []
    operation(p, kept)
    assert sorted(m.idx for m in kept) == [0, 1, 2]
    del p
    assert not freed(ref)
    kept[0].descr = "through the proxy"
    assert ref().descr[kept[0].idx] == "through the proxy"
    del kept
    assert freed(ref)


def test_each_handout_holds_one_reference_to_the_ensemble(make_pool):
    p = make_pool(3)
    base = sys.getrefcount(p)
    held = [p[0], p[1:], iter(p), next(iter(p))]
    assert sys.getrefcount(p) == base + len(held)
    del held
    gc.collect()
    assert sys.getrefcount(p) == base


def test_handouts_refer_to_the_ensemble_the_user_holds(make_pool):
    p = make_pool(2)
    assert p[:]._expose_parent() is p
    p[0].descr = "via index"
    next(iter(p[1:])).descr = "via slice"
    assert p.descr == ["via index", "via slice"]


COPIES = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    "clone_subset": lambda p: p.clone_subset([2, 0]),
    "filter": lambda p: p.filter(lambda m: m.idx > 0, False)["Object"],
    "upper_cutoff": lambda p: p.upper_cutoff("E", 1.5, False)["Object"],
    "lower_cutoff": lambda p: p.lower_cutoff("E", 1.5, False)["Object"],
    "sort": lambda p: p.sort("E", False, False),
}


@pytest.mark.parametrize("make_copy", COPIES.values(), ids=COPIES.keys())
def test_new_ensembles_are_owned_by_the_returned_object(make_pool, make_copy):
    p = make_pool(3, keys={"E": [0.0, 1.0, 3.0]})
    base = sys.getrefcount(p)
    result = make_copy(p)
    assert type(result) is Confpool and result is not p
    assert sys.getrefcount(p) == base
    assert result[0:1]._expose_parent() is result
    proxy = result[0]
    proxy.descr = "copy only"
    assert "copy only" not in p.descr and result.descr[0] == "copy only"
    ref, source_ref = weakref.ref(result), weakref.ref(p)
    del result
    assert not freed(ref)
    del proxy
    assert freed(ref)
    del p
    assert freed(source_ref)


def test_callables_of_operations_on_copies_receive_proxies_of_the_copy(make_pool):
    p = make_pool(3)
    kept = []
    copied = p.filter(lambda m: kept.append(m) or True, False)["Object"]
    assert p.descr == copied.descr
    for m in kept:
        m.descr = "touched"
    assert copied.descr == ["touched"] * 3 and p.descr == ["s0", "s1", "s2"]
    ref = weakref.ref(copied)
    del copied
    assert not freed(ref)
    del kept, m
    assert freed(ref)


def test_deep_copy_in_memo_is_owned_by_its_object(make_pool):
    p = make_pool(2)
    memo = {}
    result = p.__deepcopy__(memo)
    ref = weakref.ref(result)
    del result
    assert not freed(ref)
    memo.clear()
    assert freed(ref)


def test_ensemble_with_structures_is_freed_when_dropped(bundled):
    p = bundled("ibuprofen")
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0)
    graph_ref = weakref.ref(p.get_connectivity())
    ref = weakref.ref(p)
    for m in p[::7]:
        m["Energy"]
        assert m.molgraph is graph_ref()
    del p, m
    assert freed(ref)
    assert freed(graph_ref)


def test_copies_share_the_graph_and_release_it(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    graph = p.get_connectivity()
    base = sys.getrefcount(graph)
    copies = [copy.copy(p), p.clone_subset([0]), p.filter(lambda m: True, False)["Object"]]
    assert sys.getrefcount(graph) == base + len(copies)
    del copies
    gc.collect()
    assert sys.getrefcount(graph) == base


def test_no_references_leak_over_many_ensembles():
    def energy(m):
        return -float(m.idx)

    def keep(m):
        return m.idx % 3 != 0

    key = "Energy-" + str(12345)
    description = "structure " + str(6789)
    xyz = base_xyz(3)
    held = Confpool()
    held.atom_symbols = ["H", "C", "O"]
    held.include_from_xyz(xyz, description)
    watched = [energy, keep, key, description, xyz, held]
    before = [sys.getrefcount(obj) for obj in watched]
    refs = []
    for _ in range(2000):
        p = Confpool()
        p.atom_symbols = ["H", "C", "O"]
        for i in range(4):
            p.include_from_xyz(xyz, description)
        p[key] = energy
        p.include_subset(held, [0])
        p[1][key] = 2.5
        p[0].xyz = xyz
        assert p[key][1] == 2.5
        assert [m.idx for m in p[::-1]] == [4, 3, 2, 1, 0]
        assert p.count(keep) == 3
        p.filter(keep)
        p.upper_cutoff(key, 10.0)
        p.sort(key)
        duplicate = p.clone_subset([0, 0])
        duplicate.include_subset(held, [0])
        q = copy.deepcopy(duplicate).filter(keep, False)["Object"]
        assert len(q) == 2 and p[key] == sorted(p[key])
        del p[0]
        held[0].descr
        held[0]
        list(held)
        refs.extend(weakref.ref(pool) for pool in (p, duplicate, q))
        del p, duplicate, q
    gc.collect()
    assert [sys.getrefcount(obj) for obj in watched] == before
    assert all(ref() is None for ref in refs)
    assert held.descr == [description] and len(held) == 1
