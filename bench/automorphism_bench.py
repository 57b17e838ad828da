"""Speed of generate_isomorphisms next to networkx's GraphMatcher on the same graphs.

For the bundled ensembles and a highly symmetric molecule (neopentane, hydrogens
included), times the whole generate_isomorphisms call and networkx's count of the
element-preserving automorphisms of the same graph, in one run, and prints the ratio
(aim: at least 50 times faster).
Run: bash bench/run_automorphism_bench.sh
"""
import pathlib
import time

import numpy as np
from networkx.algorithms.isomorphism import GraphMatcher

from molvex import Confpool

DATA = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data"


def from_file(name):
    pool = Confpool()
    pool.include_from_file(str(DATA / f"{name}.xyz"))
    return pool


def from_bonds(symbols, bonds):
    """An ensemble whose atoms lie far apart, so its graph holds exactly the given bonds."""
    pool = Confpool()
    pool.atom_symbols = symbols
    pool.include_from_xyz(np.arange(len(symbols) * 3, dtype=float).reshape(-1, 3) * 10.0, "")
    return pool, {"add_bonds": bonds}


def neopentane():
    symbols, bonds = ["C"], []
    for methyl in range(4):
        carbon = len(symbols)
        symbols.append("C")
        bonds.append([0, carbon])
        for _ in range(3):
            bonds.append([carbon, len(symbols)])
            symbols.append("H")
    return from_bonds(symbols, bonds)


def networkx_count(graph):
    matcher = GraphMatcher(graph, graph, node_match=lambda a, b: a["symbol"] == b["symbol"])
    return sum(1 for _ in matcher.isomorphisms_iter())


def best_of(action, repeats):
    times, result = [], None
    for _ in range(repeats):
        start = time.perf_counter()
        result = action()
        times.append(time.perf_counter() - start)
    return result, min(times)


def main():
    cases = [
        ("ibuprofen (all H)", from_file("ibuprofen"), {}),
        ("tbutylphenoxy_dma (H on C left out)", from_file("tbutylphenoxy_dma"),
         {"ignore_elements": ["HCarbon"]}),
        ("neopentane (all H)", *neopentane()),
    ]
    print(f"{'graph':38} {'automorphisms':>13} {'molvex s':>10} {'networkx s':>11} {'ratio':>8}")
    for label, pool, options in cases:
        pool.generate_connectivity(0, **options)
        count, ours = best_of(pool.generate_isomorphisms, 5)
        reference, theirs = best_of(lambda: networkx_count(pool.get_connectivity()), 1)
        assert count == reference, (label, count, reference)
        print(f"{label:38} {count:13d} {ours:10.4f} {theirs:11.3f} {theirs / ours:7.0f}x")


if __name__ == "__main__":
    main()
