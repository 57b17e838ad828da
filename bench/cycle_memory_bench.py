"""Memory of ensembles that users drop while their graph still refers to them, in one run.

Each case, in a fresh interpreter, builds and drops 300 ensembles of the 300 ibuprofen
conformers with their molecular graph, and prints how far the resident size grew (after ten
warm-up rounds and a final collection). The baseline stores nothing in the graph; each other
case closes one cycle through it: the ensemble, a structure handle, a slice on a node, an
iterator. Aim: every case within 10 MB, as the baseline is.
Run: bash bench/run_cycle_memory_bench.sh
"""
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
ROUNDS, WARM_UP = 300, 10

CHILD = """
import gc, sys
from molvex import Confpool
path, close_cycle, rounds, warm_up = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
CYCLES = {
    "none": lambda p, g: None,
    "ensemble in the graph": lambda p, g: g.graph.__setitem__("pool", p),
    "structure in the graph": lambda p, g: g.graph.__setitem__("first", p[0]),
    "slice on a node": lambda p, g: g.nodes[0].__setitem__("slice", p[1:]),
    "iterator in the graph": lambda p, g: g.graph.__setitem__("iterator", iter(p)),
}

def rss_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096 / 2**20

def build_and_drop():
    p = Confpool()
    p.include_from_file(path)
    p.generate_connectivity(0)
    CYCLES[close_cycle](p, p.get_connectivity())

for _ in range(warm_up):
    build_and_drop()
gc.collect()
before = rss_mib()
for _ in range(rounds):
    build_and_drop()
gc.collect()
print(rss_mib() - before)
"""

CASES = ["none", "ensemble in the graph", "structure in the graph", "slice on a node",
         "iterator in the graph"]


def growth_mib(case):
    done = subprocess.run([sys.executable, "-c", CHILD, str(root / "tests/data/ibuprofen.xyz"),
                           case, str(ROUNDS), str(WARM_UP)],
                          capture_output=True, text=True, check=True)
    return float(done.stdout)


print(f"{ROUNDS} ensembles of 300 structures built and dropped: growth of the resident size")
for case in CASES:
    growth = growth_mib(case)
    verdict = "ok" if growth < 10.0 else "ABOVE the 10 MB aim"
    print(f"  {case:<24} {growth:8.1f} MB   {verdict}")
