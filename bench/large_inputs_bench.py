"""Large inputs: automorphisms of hexadecane and connectivity of long chains, in one run.

generate_isomorphisms on n-decane and hexadecane with all their hydrogens (18 432 and 1 179 648
automorphisms): time of the first call in a fresh interpreter and of the best of three, and
peak memory of the first, next to the VF3 search alone on the same graph (every solution only
counted), the engine keeping its solutions as node pairs, the size of the final list and the
time to write that much fresh memory once (aims: peak close to the list's size, time within
1.5x of the search). Then generate_connectivity on zigzag carbon chains of 5 000, 50 000 and 100 000 atoms,
with the all-pairs distance pass it replaced timed on the smallest.
Run: bash bench/run_large_inputs_bench.sh
"""
import json
import subprocess
import sys
import tempfile
import time

import numpy as np

CHILD = """
import json, resource, sys, time
import numpy as np
from molvex import Confpool
symbols, bonds = json.loads(sys.argv[1])
p = Confpool()
p.atom_symbols = symbols
p.include_from_xyz(np.arange(len(symbols) * 3.0).reshape(-1, 3) * 10.0, "far apart")
p.generate_connectivity(0, add_bonds=bonds)

def rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4

before = rss_kib()
start = time.perf_counter()
count = p.generate_isomorphisms()
first = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
kept = rss_kib() - before
best = first
for _ in range(2):
    start = time.perf_counter()
    p.generate_isomorphisms()
    best = min(best, time.perf_counter() - start)
print(count, first, peak - before, kept, best)
"""


def alkane(carbons):
    symbols, bonds = ["C"] * carbons, [[c, c + 1] for c in range(carbons - 1)]
    for c in range(carbons):
        for _ in range(3 if c in (0, carbons - 1) else 2):
            bonds.append([c, len(symbols)])
            symbols.append("H")
    return symbols, bonds


def list_size_mib(count, natoms):
    """The final automorphism list: one vector header and one heap block of natoms indices
    each (glibc rounds a block to 16 bytes with 8 of its own)."""
    block = max(32, (natoms * 4 + 8 + 15) // 16 * 16)
    return count * (24 + block) / 2**20


def first_write_seconds(helper, mib):
    """Seconds to write fresh memory of that size once: the floor for filling the list."""
    out = subprocess.run([helper, "--touch", str(mib)], capture_output=True, text=True,
                         check=True).stdout.split()
    return float(out[1])


def search_alone(helper, symbols, bonds, mode):
    with tempfile.NamedTemporaryFile("w", suffix=".graph") as graph:
        labels = {"C": 0, "H": 1}
        graph.write(" ".join(str(labels[s]) for s in symbols) + "\n")
        graph.write("".join(f"{a} {b}\n" for a, b in bonds))
        graph.flush()
        out = subprocess.run([helper, graph.name, mode], capture_output=True, text=True,
                             check=True).stdout.split()
    return int(out[0]), float(out[1]), int(out[2]) / 1024, float(out[3])


def generate_isomorphisms(symbols, bonds):
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([symbols, bonds])],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), float(out[1]), int(out[2]) / 1024, int(out[3]) / 1024, float(out[4])


def zigzag_chain(natoms):
    """Carbons 1.54 A apart at the tetrahedral angle: each bonds to its two neighbours only."""
    half = np.radians(109.5) / 2
    xyz = np.zeros((natoms, 3))
    xyz[:, 0] = np.arange(natoms) * 1.54 * np.sin(half)
    xyz[1::2, 1] = 1.54 * np.cos(half)
    return xyz


def all_pairs_bonds(xyz, reach, block=256):
    """The distance pass the cell search replaced: every pair, slab by slab."""
    count = 0
    for start in range(0, len(xyz), block):
        stop = min(start + block, len(xyz))
        delta = xyz[start:stop, None, :] - xyz[None, start:, :]
        cutoff = reach[start:stop, None] + reach[None, start:]
        rows, cols = np.nonzero(np.einsum("ijk,ijk->ij", delta, delta) < cutoff * cutoff)
        count += int(np.count_nonzero(rows < cols))
    return count


def main():
    from molvex import Confpool
    from molvex.pyutils.moltopology import DEFAULT_MULT

    helper = sys.argv[1]
    for name, carbons, expected in (("n-decane C10H22", 10, 18432),
                                    ("hexadecane C16H34", 16, 1179648)):
        symbols, bonds = alkane(carbons)
        print(f"{name}, {len(symbols)} atoms, every hydrogen in the graph; each row a fresh "
              "process")
        print(f"{'':44} {'automorphisms':>13} {'first s':>8} {'best s':>8} {'peak MiB':>9} "
              f"{'kept MiB':>9}")
        count, alone, _, alone_best = search_alone(helper, symbols, bonds, "count")
        print(f"{'VF3 search alone (solutions counted)':44} {count:13d} {alone:8.4f} "
              f"{alone_best:8.4f}")
        count_pairs, pairs, pairs_mib, pairs_best = search_alone(helper, symbols, bonds, "pairs")
        print(f"{'engine keeping its solutions as node pairs':44} {count_pairs:13d} "
              f"{pairs:8.4f} {pairs_best:8.4f} {pairs_mib:9.1f}")
        count_call, call, call_mib, kept_mib, call_best = generate_isomorphisms(symbols, bonds)
        print(f"{'generate_isomorphisms, the whole call':44} {count_call:13d} {call:8.4f} "
              f"{call_best:8.4f} {call_mib:9.1f} {kept_mib:9.1f}")
        assert count == count_pairs == count_call == expected
        size = list_size_mib(count_call, len(symbols))
        touch = first_write_seconds(helper, round(size))
        print(f"{'first write of that much fresh memory':44} {'':13} {touch:8.4f}")
        print(f"final list {size:.1f} MiB: first call's peak / list size {call_mib / size:.2f} "
              f"(aim: close to 1); best call / search alone {call_best / alone_best:.1f}x, "
              f"best call / engine keeping pairs {call_best / pairs_best:.2f}x (aim: 1.5x)\n")

    print(f"connectivity of zigzag carbon chains, default mult {DEFAULT_MULT}")
    print(f"{'atoms':>7} {'bonds':>7} {'seconds':>8}")
    for natoms in (5000, 50000, 100000):
        pool = Confpool()
        pool.atom_symbols = ["C"] * natoms
        pool.include_from_xyz(zigzag_chain(natoms), "chain")
        start = time.perf_counter()
        pool.generate_connectivity(0)
        seconds = time.perf_counter() - start
        found = pool.get_connectivity().number_of_edges()
        assert found == natoms - 1
        print(f"{natoms:7d} {found:7d} {seconds:8.3f}")
    xyz, reach = zigzag_chain(5000), np.full(5000, 0.76 * DEFAULT_MULT)
    start = time.perf_counter()
    assert all_pairs_bonds(xyz, reach) == 4999
    print(f"all-pairs distance pass alone on 5000 atoms (replaced): "
          f"{time.perf_counter() - start:.3f} s")


if __name__ == "__main__":
    main()
