"""Counts the automorphisms of the graphs written by vf3_bench with networkx's GraphMatcher.

Prints one line per graph: count, mean seconds per full enumeration, name.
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


def main():
    for name, g in read_graphs(sys.argv[1]):
        runs = 0
        start = time.perf_counter()
        while True:
            count = count_automorphisms(g)
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed >= 0.5 or runs >= 3 and elapsed >= 0.1:
                break
        print(count, elapsed / runs, name, flush=True)


if __name__ == "__main__":
    main()
