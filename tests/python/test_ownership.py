"""Who keeps an ensemble alive: proxies, slices, iterators, copies, and no leaked references."""
import copy
import gc
import sys
import weakref

import numpy as np
import pytest

from molvex import Confpool

from conftest import alarm_handler, base_xyz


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


class SelfIndex:
    """A slice bound that stores what it is put into: it makes a cycle through a selector."""
    def __index__(self):
        return 1


class SubPool(Confpool):
    pass


def store_in_graph(graph, name, value):
    graph.graph[name] = value


def store_on_node(graph, name, value):
    graph.nodes[0][name] = value


def store_in_own_selector(pool):
    bound = SelfIndex()
    bound.held = pool[bound:]
    return bound


CYCLES = {
    "structure in the graph": lambda p, g: store_in_graph(g, "first", p[0]),
    "ensemble in the graph": lambda p, g: store_in_graph(g, "pool", p),
    "slice on a node": lambda p, g: store_on_node(g, "slice", p[1:]),
    "iterator in the graph": lambda p, g: store_in_graph(g, "iterator", iter(p)),
    "slice in its own selector": lambda p, g: store_in_graph(g, "bound",
                                                             store_in_own_selector(p)),
    "structure yielded by an iterator": lambda p, g: store_on_node(g, "yielded",
                                                                   next(iter(p[::-1]))),
}


@pytest.mark.parametrize("pool_type", [Confpool, SubPool])
@pytest.mark.parametrize("close_cycle", CYCLES.values(), ids=CYCLES.keys())
def test_an_ensemble_kept_only_by_a_cycle_through_its_graph_is_freed(data_dir, pool_type,
                                                                     close_cycle):
    p = pool_type()
    p.include_from_file(str(data_dir / "ibuprofen.xyz"))
    p.generate_connectivity(0)
    graph = p.get_connectivity()
    close_cycle(p, graph)
    refs = [weakref.ref(p), weakref.ref(graph)]
    del p, graph
    assert all(freed(ref) for ref in refs)


def test_every_class_is_tracked_by_the_cycle_collector(make_pool):
    p = make_pool(2)
    for obj in (p, p[0], p[1:], iter(p), iter(p[1:]), copy.copy(p), p.clone_subset([1])):
        assert gc.is_tracked(obj), type(obj).__name__


def test_an_ensemble_moved_to_a_class_without_instances_is_collected_making_no_objects(data_dir):
    # The binding layer lists a class on its first use and makes a weak reference to it as it
    # does; a collection must make no Python objects, so it reads the instance without the list.
    fresh = type("Fresh", (Confpool,), {"__slots__": ()})
    p = Confpool()
    p.include_from_file(str(data_dir / "ibuprofen.xyz"))
    p.generate_connectivity(0)
    store_in_graph(p.get_connectivity(), "pool", p)
    p.__class__ = fresh
    weak_references = weakref.getweakrefcount(fresh)
    gc.collect()
    assert weakref.getweakrefcount(fresh) == weak_references
    ref = weakref.ref(p)
    del p
    assert freed(ref)


FREED_WHILE_COLLECTING = """
import gc, sys, weakref
from molvex import Confpool

class CollectsWhenFreed:
    def __del__(self):
        gc.collect()

LAST_HOLDERS = {
    "ensemble": lambda p: p,
    "structure": lambda p: p[0],
    "slice": lambda p: p[1:],
    "iterator": lambda p: iter(p),
}
p = Confpool()
p.include_from_file(sys.argv[1])
p.generate_connectivity(0)
p.get_connectivity().graph["trigger"] = CollectsWhenFreed()
holder = LAST_HOLDERS[sys.argv[2]](p)
ref = weakref.ref(p)
del p
del holder  # the graph goes with the ensemble, and its attribute runs a collection
print("freed" if ref() is None else "alive")
"""


@pytest.mark.parametrize("last_holder", ["ensemble", "structure", "slice", "iterator"])
def test_a_collection_while_an_ensemble_is_freed_leaves_it_alone(data_dir, last_holder):
    # The collector must not meet an object whose destructor is running: it would free it again.
    from isolated import run_python

    done = run_python(FREED_WHILE_COLLECTING, str(data_dir / "ibuprofen.xyz"), last_holder,
                      timeout=60)
    assert (done.returncode, done.stdout.strip()) == (0, "freed"), done.stderr[-2000:]


def test_instances_without_init_are_collected_and_still_refused():
    # A subclass instance has a __dict__ of its own, through which it can hold itself.
    bare = [Confpool.__new__(Confpool), SubPool.__new__(SubPool)]
    bare[1].itself = bare[1]
    refs = [weakref.ref(obj) for obj in bare]
    gc.collect()
    for obj in bare:
        with pytest.raises(TypeError, match=r"object is not initialized: it was made by "):
            len(obj)
    del bare, obj
    assert all(freed(ref) for ref in refs)


def ensemble_state(pool):
    """What a collection must leave alone: structures, keys, atoms, graph and automorphisms.
    Objects are recorded by identity, so that the record keeps none of them alive."""
    graph = pool.get_connectivity()
    return {
        "descr": pool.descr, "keys": pool.as_table(), "xyz": [m.xyz.tolist() for m in pool],
        "atoms": (pool.natoms, pool.atom_symbols), "graph": id(graph),
        "bonds": sorted(graph.edges(data=True)),
        "stored": {name: id(value) for name, value in graph.graph.items()},
        "on node 0": {name: id(value) for name, value in graph.nodes[0].items()},
        "automorphisms": pool.get_isomorphisms_list(), "reorder": pool.simple_reorder,
    }


def collect_once(pool_ref, states):
    """A hook that runs a full collection the first time it sees structure 0, then records the
    state of the ensemble, which by then only its cycle and the running call hold."""
    def collect_then_record(m):
        if m.idx == 0 and not states:
            gc.collect()
            states.append(ensemble_state(pool_ref()))
        return m
    return collect_then_record


def interrupt_with_a_collection(pool, hook):
    def stop(signum, frame):
        hook(pool[0])
        raise KeyboardInterrupt

    with alarm_handler(stop) as alarm_in:
        alarm_in(0.1)
        with pytest.raises(KeyboardInterrupt):
            pool.get_rmsd_matrix()  # 1728 automorphisms per pair: minutes without the stop


CALLS_THAT_RUN_PYTHON = {
    "filter": lambda p, hook: p.filter(lambda m: hook(m) is m),
    "count": lambda p, hook: p.count(lambda m: hook(m) is m),
    "setitem": lambda p, hook: p.__setitem__("Energy", lambda m: hook(m)["Energy"]),
    "descr setter": lambda p, hook: setattr(p, "descr", lambda m: hook(m).descr),
    "signal handler": interrupt_with_a_collection,
}


@pytest.mark.parametrize("call", CALLS_THAT_RUN_PYTHON.values(), ids=CALLS_THAT_RUN_PYTHON.keys())
def test_an_ensemble_in_use_survives_collections_intact(bundled, call):
    p = bundled("ibuprofen")
    p.float_from_descr("Energy", 1)
    p.generate_connectivity(0)
    p.generate_isomorphisms()
    graph = p.get_connectivity()
    for close_cycle in CYCLES.values():
        close_cycle(p, graph)
    before = ensemble_state(p)
    gc.collect()
    assert ensemble_state(p) == before
    # From here on only the cycles and the call itself hold the ensemble.
    ref, held = weakref.ref(p), [p]
    del p, graph
    states = []
    call(held.pop(), collect_once(ref, states))
    assert states == [before]
    assert freed(ref)
