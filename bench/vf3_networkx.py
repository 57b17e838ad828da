"""Counts the automorphisms of the graphs written by vf3_bench with networkx's GraphMatcher.

Prints one line per graph: the count, the mean seconds of one full enumeration that only counts,
the mean seconds of one that collects every mapping in a list, and the name.
"""
import sys
import time

import networkx as nx
from networkx.algorithms.isomorphism import GraphMatcher


def read_graphs(path):
    with open(path) as f:
        lines = [line.rstrip("\n") for line in f]
    i = 0
    while i < len(lines):
        name = lines[i]
        labels = [int(x) for x in lines[i + 1].split()]
        g = nx.Graph()
        for node, label in enumerate(labels):
            g.add_node(node, label=label)
        i += 2
        while lines[i] != "end":
            a, b = lines[i].split()
            g.add_edge(int(a), int(b))
            i += 1
        i += 1
        yield name, g


def same_element(a, b):
    return a["label"] == b["label"]


def count_automorphisms(g):
    return sum(1 for _ in GraphMatcher(g, g, node_match=same_element).isomorphisms_iter())


def collect_automorphisms(g):
    return len(list(GraphMatcher(g, g, node_match=same_element).isomorphisms_iter()))


def seconds_per_run(enumerate_once, g):
    """Mean over repeated runs: at least 0.5 s, or at least three runs and 0.1 s."""
    runs = 0
    start = time.perf_counter()
    while True:
        count = enumerate_once(g)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= 0.5 or (runs >= 3 and elapsed >= 0.1) or (runs >= 1 and elapsed >= 2.0):
            return count, elapsed / runs


def main():
    for name, g in read_graphs(sys.argv[1]):
        count, counting = seconds_per_run(count_automorphisms, g)
        collected, collecting = seconds_per_run(collect_automorphisms, g)
        assert collected == count
        print(count, counting, collecting, name, flush=True)


if __name__ == "__main__":
    main()
